#include "about/about.h"
#include "app/arguments.h"
#include "editor/sdimain.h"
#include "scheme/recovery.h"
#include "toolkit/application.h"
#include "toolkit/inputpolicy.h"

#include <QApplication>
#include <QIcon>

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
{
    // A file-size limit then fails a save with "File too large", reported, instead of ending the
    // program and losing its edits.
    std::signal(SIGXFSZ, SIG_IGN);
    // The program takes one file and --help and --version, answered before anything of the
    // desktop is touched. Qt is given no arguments, so that none of its own options (-reverse,
    // -qwindowtitle, ...) changes the program; its environment variables act.
    StartRequest start;
    if (argc > 1) {
        start = readStartArguments(QList<QByteArray>(argv + 1, argv + argc));
        switch (start.kind) {
        case StartRequest::Kind::Window:
            break;
        case StartRequest::Kind::Help:
        case StartRequest::Kind::Version: {
            const QByteArray text =
                (start.kind == StartRequest::Kind::Help ? startHelp() : startVersion()).toUtf8();
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
            return std::fflush(stdout) == 0 ? 0 : 2;
        }
        case StartRequest::Kind::UsageError:
            std::fprintf(stderr,
                         "zarnock-scheme-editor: %s\n"
                         "Try 'zarnock-scheme-editor --help' for more information.\n",
                         start.error.toLocal8Bit().constData());
            return 2;
        }
    }
    int qtArgc = argc > 0 ? 1 : 0;
    TApplication app(qtArgc, argv);
    // Desktops match the window to its entry by this name (Wayland compositors, task bars), and
    // show the entry's icon until the window has its own.
    QGuiApplication::setDesktopFileName(QStringLiteral("zarnock-scheme-editor"));
    Application::setUp();
    Application::setTitle(QStringLiteral("Zarnock Scheme Editor"));

    // The About box is made when it is first asked for.
    TMainForm mainForm;
    MainForm = &mainForm;
    if (!start.file.isEmpty())
        mainForm.openAtStart(start.file);
    // A session brings the window back as it was; any other start offers what ended programs
    // kept, over the window.
    if (start.record.isEmpty() || !mainForm.restoreKept(start.record))
        Application::afterFirstPaint(&mainForm, [&mainForm] {
            Application::runCommand([&] { mainForm.offerKeptEdits(); });
        });

    // The window's own icon is the built-in one, without a look through the icon themes. Its
    // pictures are decoded once the window is on the screen: the first paint does not need them.
    Application::afterFirstPaint(
        &mainForm, [] { QApplication::setWindowIcon(ProgramIcon(WindowIconLargest)); });
    mainForm.show();
    return app.exec();
}
