#include "about.h"
#include "application.h"
#include "sdimain.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/zarnock-scheme-editor.png")));
    Application::setTitle(QStringLiteral("Zarnock Scheme Editor"));

    TMainForm mainForm;
    MainForm = &mainForm;
    TAboutBox aboutBox;
    AboutBox = &aboutBox;

    mainForm.show();
    return app.exec();
}
