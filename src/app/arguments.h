#pragma once

#include "scheme/filename.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What the editor's command line asks for: the window, with the template or with one file, or
// an answer on a stream before any window opens.
struct StartRequest
{
    enum class Kind
    {
        Window,
        Help,
        Version,
        UsageError
    };
    Kind kind = Kind::Window;
    FileName file; // the file the window opens; empty for the template
    QString error; // what is wrong, for a usage error
    // The recovery record a session restores into the window (--restore).
    QByteArray record;
};

// Reads the arguments (without the program's name), as given: "--" ends the options; every
// other word starting with "-" is an option, and only --help and --version are known.
StartRequest readStartArguments(const QList<QByteArray>& args);

QString startHelp();
QString startVersion();
