// The second baseline: the editor's form from stock Qt classes, shown, with nothing filled in.
#include "ui_plainform.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    Ui::TMainForm form;
    form.setupUi(&window);
    window.show();
    return app.exec();
}
