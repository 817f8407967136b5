/*
 * Turns the editor's command line into one StartRequest and holds the texts printed for --help and
 * --version. The words are sorted in a single pass into options, file names and a record's name,
 * and their combinations are judged after it. An error met during the pass returns at once, so
 * "--bad --help" is a usage error and not a request for help.
 */
#include "app/arguments.h"

#include "scheme/filename.h"
#include "scheme/recovery.h"

StartRequest readStartArguments(const QList<QByteArray>& args)
{
    StartRequest request;
    const auto usageError = [](const QString& error) {
        return StartRequest{StartRequest::Kind::UsageError, {}, error, {}};
    };
    bool optionsEnd = false, help = false, version = false;
    QList<QByteArray> files;
    QByteArray restore;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QByteArray& arg = args[i];
        // A lone "-" counts as a file name, and once the options have ended a second "--" does
        // too.
        if (optionsEnd || arg == "-" || !arg.startsWith('-'))
            files.append(arg);
        else if (arg == "--restore") {
            // The count is tested first, so a final --restore never reads past the end of the
            // list.
            if (i + 1 >= args.size() || !RecoveryStore::validId(args[i + 1]))
                return usageError(
                    QStringLiteral("'--restore' needs the name of a recovery record"));
            // Steps over the record's name, which the loop would otherwise take for a file. Given
            // twice, the last one stands.
            restore = args[++i];
        } else if (arg == "--")
            optionsEnd = true;
        else if (arg == "--help")
            help = true;
        else if (arg == "--version")
            version = true;
        else
            return usageError(QStringLiteral("unknown option '%1'").arg(shownName(arg)));
    }
    if (files.size() > 1)
        return usageError(QStringLiteral("one file at most; got %1").arg(files.size()));
    // Help wins when both are given. One file beside them is ignored, but two have already failed
    // above.
    if (help || version) {
        request.kind = help ? StartRequest::Kind::Help : StartRequest::Kind::Version;
        return request;
    }
    if (!restore.isEmpty() && !files.isEmpty())
        return usageError(QStringLiteral("--restore takes no file"));
    request.record = restore;
    if (files.isEmpty())
        return request;
    const QByteArray& name = files.first();
    if (name.isEmpty())
        return usageError(QStringLiteral("the file name is empty"));
    // As the system gave it: a name need not be valid UTF-8, and decoded it would name another
    // file.
    request.file = FileName::fromBytes(name);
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
        "  --restore ID\n"
        "             start with the edits that recovery record ID kept, as a session\n"
        "             manager restores the window\n"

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
