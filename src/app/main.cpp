#include "about/about.h"
#include "editor/sdimain.h"
#include "toolkit/application.h"

#include <QApplication>
#include <QIcon>

#include <csignal>

int main(int argc, char* argv[])
{
    // A file-size limit then fails a save with "File too large", reported, instead of ending the
    // program and losing its edits.
    std::signal(SIGXFSZ, SIG_IGN);
    // The program takes no arguments, and Qt is given none either, so that none of its own
    // options (-reverse, -qwindowtitle, ...) changes the program; its environment variables act.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    // Desktops match the window to its entry by this name (Wayland compositors, task bars), and
    // show the entry's icon until the window has its own.
    QGuiApplication::setDesktopFileName(QStringLiteral("zarnock-scheme-editor"));
    Application::setUp();
    Application::setTitle(QStringLiteral("Zarnock Scheme Editor"));

    // The About box is made when it is first asked for.
    TMainForm mainForm;
    MainForm = &mainForm;

    // The window's own icon is the built-in one, without a look through the icon themes. Its
    // pictures are decoded once the window is on the screen: the first paint does not need them.
    Application::afterFirstPaint(
        &mainForm, [] { QApplication::setWindowIcon(ProgramIcon(WindowIconLargest)); });
    mainForm.show();
    return app.exec();
}
