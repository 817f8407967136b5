#include "app/arguments.h"

#include <QFile>

StartRequest readStartArguments(const QList<QByteArray>& args)
{
    StartRequest request;
    const auto usageError = [](const QString& error) {
        return StartRequest{StartRequest::Kind::UsageError, {}, error};
    };
    bool optionsEnd = false, help = false, version = false;
    QList<QByteArray> files;
    for (const QByteArray& arg : args) {
        if (optionsEnd || arg == "-" || !arg.startsWith('-'))
            files.append(arg);
        else if (arg == "--")
            optionsEnd = true;
        else if (arg == "--help")
            help = true;
        else if (arg == "--version")
            version = true;
        else
            return usageError(QStringLiteral("unknown option '%1'").arg(QFile::decodeName(arg)));
    }
    if (files.size() > 1)
        return usageError(QStringLiteral("one file at most; got %1").arg(files.size()));
    if (help || version) {
        request.kind = help ? StartRequest::Kind::Help : StartRequest::Kind::Version;
        return request;
    }
    if (files.isEmpty())
        return request;
    const QByteArray& name = files.first();
    if (name.isEmpty())
        return usageError(QStringLiteral("the file name is empty"));
    // A name that does not survive decoding would open another file.
    request.file = QFile::decodeName(name);
    if (QFile::encodeName(request.file) != name)
        return usageError(QStringLiteral("the file name is not valid in the current encoding"));
    return request;
}

QString startHelp()
{
    return QStringLiteral(
        "Usage: zarnock-scheme-editor [FILE]\n"
        "Edits a Zarnock scheme file (.wsc) in a window. The window shows FILE, read as\n"
        "File > Open reads it, and Save writes to it; without FILE it shows the template.\n"
        "\n"
        "  --help     this help\n"
        "  --version  the version\n"
        "  --         the end of the options: a word after it is the file, even one that\n"
        "             begins with \"-\"\n"
        "\n"
        "Examples:\n"
        "  zarnock-scheme-editor match.wsc\n"
        "  zarnock-scheme-editor\n"
        "  zarnock-scheme-editor -- -odd.wsc\n"
        "  xvfb-run zarnock-scheme-editor match.wsc\n"
        "\n"
        "Exit status: 0 when the window was closed or the session ended, 1 when another\n"
        "program destroyed the window, 2 for a usage error.\n");
}

QString startVersion()
{
    return QStringLiteral("zarnock-scheme-editor " ZSE_VERSION "\n");
}
