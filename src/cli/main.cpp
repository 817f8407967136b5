// zarnock-scheme: reads, compares, checks and sets the fields of scheme files from a shell.
#include "scheme/fields.h"
#include "scheme/scheme.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ExitSame = 0;
constexpr int ExitDiffers = 1;
constexpr int ExitError = 2;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// The field that shows each offset, or none for the bytes no control edits (0..4 and 12).
const std::array<const SchemeField*, SchemeSize>& fieldAt()
{
    static const std::array<const SchemeField*, SchemeSize> table = [] {
        std::array<const SchemeField*, SchemeSize> t{};
        for (const SchemeField& f : SchemeFields())
            t[f.offset] = &f;
        return t;
    }();
    return table;
}

QString keyAt(int offset)
{
    const SchemeField* f = fieldAt()[offset];
    return f ? f->key : QStringLiteral("unused_%1").arg(offset);
}

QString valueAt(int offset, std::uint8_t byte)
{
    const SchemeField* f = fieldAt()[offset];
    if (!f)
        return QString::number(byte);
    const QString shown = FieldDisplay(*f, byte);
    return shown.isEmpty() ? QStringLiteral("(blank)") : shown;
}

// What the editor's next save does to this byte, in words; empty when it keeps it.
QString saveNote(int offset, std::uint8_t byte)
{
    const SchemeField* f = fieldAt()[offset];
    if (!f)
        return {};
    const auto saved = FieldSavedAs(*f, byte);
    if (!saved)
        return QStringLiteral("no entry: the editor cannot save until one is picked");
    if (*saved != byte)
        return QStringLiteral("the editor saves %1").arg(*saved);
    return {};
}

// A scheme as read from a file or a stream, or why it could not be.
struct Read
{
    TScheme scheme{};
    QString error;
};

// Reads one scheme: a regular file, or any stream ("-" is standard input), up to one byte more
// than a scheme so that a longer one is told apart. A FIFO is opened without waiting for a
// writer: one with none reads as empty at once, so that check over a folder never hangs.
Read readScheme(const QString& path)
{
    Read result;
    SafeFile::Contents contents;
    if (const FileResult read = SafeFile::read(path, SchemeSize + 1, contents, true); !read) {
        result.error = read.error;
        return result;
    }
    const qsizetype got = contents.bytes.size();
    if (got != SchemeSize) {
        const QString size = contents.regular    ? QString::number(contents.size)
                             : got > SchemeSize ? QStringLiteral("more than %1").arg(SchemeSize)
                                                : QString::number(got);
        result.error = QStringLiteral("%1 bytes; a scheme file has %2").arg(size).arg(SchemeSize);
        return result;
    }
    std::copy_n(contents.bytes.constData(), SchemeSize,
                reinterpret_cast<char*>(result.scheme.data()));
    return result;
}

// The options of one run.
struct Options
{
    bool json = false;
    bool dryRun = false;
    QString output; // set: where the result goes; empty for the file itself
};

Options options;

// Reports an error: on standard error as "zarnock-scheme: message", or as JSON with --json.
int error(const QString& message, const QString& file = {})
{
    if (options.json) {
        QJsonObject o{{"format", 1}, {"error", message}};
        if (!file.isEmpty())
            o.insert("file", file);
        err() << QJsonDocument(o).toJson(QJsonDocument::Compact) << Qt::flush;
    } else {
        err() << "zarnock-scheme: " << (file.isEmpty() ? QString() : file + ": ") << message
              << Qt::endl;
    }
    return ExitError;
}

// A byte as scripts read it. value: a number where the control shows a number, a word where it
// shows a word, null where it shows nothing (a list byte with no entry, a byte no control
// edits). savedAs: the byte the editor's next save writes, or null with refusedBySave when the
// save stops with the range error.
QJsonObject fieldJson(int offset, std::uint8_t byte)
{
    QJsonObject o{{"key", keyAt(offset)}, {"offset", offset}, {"raw", int(byte)}};
    const SchemeField* f = fieldAt()[offset];
    QJsonValue value = QJsonValue::Null;
    if (f) {
        const QString shown = FieldDisplay(*f, byte);
        bool number = false;
        const int n = shown.toInt(&number);
        if (!shown.isEmpty())
            value = number ? QJsonValue(n) : QJsonValue(shown);
    }
    o.insert("value", value);
    const auto saved = f ? FieldSavedAs(*f, byte) : std::optional<std::uint8_t>(byte);
    o.insert("savedAs", saved ? QJsonValue(int(*saved)) : QJsonValue(QJsonValue::Null));
    o.insert("refusedBySave", !saved);
    return o;
}

void printJson(QJsonObject o)
{
    o.insert("format", 1);
    out() << QJsonDocument(o).toJson(QJsonDocument::Indented);
}

int show(const QStringList& paths)
{
    QJsonArray files;
    int status = ExitSame;
    for (const QString& path : paths) {
        const Read read = readScheme(path);
        if (!read.error.isEmpty()) {
            status = error(read.error, path);
            continue;
        }
        const TScheme& s = read.scheme;
        if (options.json) {
            QJsonArray fields;
            for (int i = 0; i < SchemeSize; ++i)
                fields.append(fieldJson(i, s[i]));
            files.append(QJsonObject{{"file", path}, {"fields", fields}});
            continue;
        }
        if (path != paths.first())
            out() << "\n";
        out() << path << "\n"
              << QStringLiteral("%1  %2  %3 %4")
                     .arg("offset")
                     .arg("byte")
                     .arg("key", -26)
                     .arg("value")
              << "\n";
        for (int i = 0; i < SchemeSize; ++i) {
            QString line = QStringLiteral("%1  %2  %3 %4")
                               .arg(i, 6)
                               .arg(int(s[i]), 4)
                               .arg(keyAt(i), -26)
                               .arg(valueAt(i, s[i]));
            if (const QString note = saveNote(i, s[i]); !note.isEmpty())
                line += QStringLiteral("    ! ") + note;
            out() << line << "\n";
        }
    }
    if (options.json && status == ExitSame)
        printJson({{"files", files}});
    return status;
}

int diff(const QString& a, const QString& b)
{
    const Read ra = readScheme(a);
    if (!ra.error.isEmpty())
        return error(ra.error, a);
    const Read rb = readScheme(b);
    if (!rb.error.isEmpty())
        return error(rb.error, b);
    const TScheme &sa = ra.scheme, &sb = rb.scheme;
    QJsonArray differences;
    for (int i = 0; i < SchemeSize; ++i) {
        if (sa[i] == sb[i])
            continue;
        if (options.json) {
            differences.append(QJsonObject{{"key", keyAt(i)},
                                           {"offset", i},
                                           {"a", fieldJson(i, sa[i])},
                                           {"b", fieldJson(i, sb[i])}});
        } else {
            out() << QStringLiteral("%1 %2 [%3] -> %4 [%5]\n")
                         .arg(keyAt(i), -26)
                         .arg(valueAt(i, sa[i]))
                         .arg(sa[i])
                         .arg(valueAt(i, sb[i]))
                         .arg(sb[i]);
        }
    }
    if (options.json)
        printJson({{"a", a}, {"b", b}, {"equal", sa == sb}, {"differences", differences}});
    return sa == sb ? ExitSame : ExitDiffers;
}

// The edit distance between two keys, for suggestions.
int distance(const QString& a, const QString& b)
{
    QList<int> row(b.size() + 1);
    for (int j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (a[i - 1].toLower() == b[j - 1].toLower() ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "; did you mean 'x'?" (or 'x' or 'y'), from the names nearest to what was given; empty when
// none is near.
QString suggestion(const QString& given, const QStringList& names)
{
    int best = std::max<int>(2, int(given.size()) / 3) + 1;
    QStringList nearest;
    for (const QString& name : names) {
        const int d = distance(given, name);
        if (d < best) {
            best = d;
            nearest = {name};
        } else if (d == best && nearest.size() < 3) {
            nearest.append(name);
        }
    }
    if (nearest.isEmpty())
        return {};
    for (QString& name : nearest)
        name = u'\'' + name + u'\'';
    return QStringLiteral("; did you mean %1?").arg(nearest.join(QStringLiteral(" or ")));
}

int set(const QString& path, const QStringList& assignments)
{
    if (assignments.isEmpty())
        return error(QStringLiteral("set takes a file and at least one KEY=VALUE; got none"));
    QStringList keys;
    for (const SchemeField& f : SchemeFields())
        keys << f.key;
    // Every assignment is checked before anything is read or written.
    QList<QPair<const SchemeField*, std::uint8_t>> changes;
    for (const QString& assignment : assignments) {
        const qsizetype eq = assignment.indexOf(u'=');
        if (eq < 0)
            return error(QStringLiteral("expected KEY=VALUE, got '%1'").arg(assignment));
        const QString key = assignment.left(eq);
        const SchemeField* field = FindSchemeField(key);
        if (!field)
            return error(QStringLiteral("unknown key '%1'%2 (see 'zarnock-scheme keys')")
                             .arg(key, suggestion(key, keys)));
        for (const auto& [earlier, byte] : changes)
            if (earlier == field)
                return error(QStringLiteral("key '%1' given twice").arg(field->key));
        const QString value = assignment.mid(eq + 1);
        const auto byte = FieldParse(*field, value);
        if (!byte)
            return error(
                QStringLiteral("%1: '%2' is not %3").arg(field->key, value, FieldAccepts(*field)));
        changes.append({field, *byte});
    }
    // Written back in place, the input must be a file that can be replaced: not a stream.
    if (options.output.isEmpty() && !options.dryRun) {
        struct stat info
        {
        };
        if (path == QLatin1String("-"))
            return error(
                QStringLiteral("set reads standard input only with --output or --dry-run"));
        if (::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode) &&
            !S_ISDIR(info.st_mode))
            return error(QStringLiteral("Not a regular file"), path);
    }
    const QString target = options.output.isEmpty() ? path : options.output;
    // Held from the read to the write, so that concurrent sets of one file take turns.
    const bool toStandardOutput = target == QLatin1String("-");
    std::optional<SafeFile::Lock> lock;
    if (!options.dryRun && !toStandardOutput) {
        lock.emplace(target);
        if (!lock->result())
            return error(lock->result().error, target);
    }
    const Read read = readScheme(path);
    if (!read.error.isEmpty())
        return error(read.error, path);
    TScheme s = read.scheme;
    for (const auto& [field, byte] : changes)
        s[field->offset] = byte;
    if (options.dryRun) {
        for (const auto& [field, byte] : changes)
            if (read.scheme[field->offset] != byte)
                out() << QStringLiteral("%1 %2 [%3] -> %4 [%5]\n")
                             .arg(field->key, -26)
                             .arg(valueAt(field->offset, read.scheme[field->offset]))
                             .arg(read.scheme[field->offset])
                             .arg(valueAt(field->offset, byte))
                             .arg(byte);
        return ExitSame;
    }
    if (toStandardOutput) {
        out().flush();
        std::fwrite(s.data(), 1, SchemeSize, stdout);
        return ExitSame;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(s.data()), SchemeSize);
    if (const FileResult result = SafeFile::write(target, bytes); !result)
        return error(result.error, target);
    return ExitSame;
}

int check(const QStringList& paths)
{
    int status = ExitSame;
    QJsonArray files;
    for (const QString& path : paths) {
        const Read read = readScheme(path);
        if (!read.error.isEmpty()) {
            status = error(read.error, path);
            continue;
        }
        QJsonArray changes;
        for (const SchemeField& f : SchemeFields()) {
            const std::uint8_t byte = read.scheme[f.offset];
            const auto saved = FieldSavedAs(f, byte);
            if (saved && *saved == byte)
                continue;
            if (options.json)
                changes.append(fieldJson(f.offset, byte));
            else
                out() << QStringLiteral("%1: offset %2 %3: byte %4, %5\n")
                             .arg(path)
                             .arg(f.offset)
                             .arg(f.key)
                             .arg(byte)
                             .arg(saveNote(f.offset, byte));
            status = std::max(status, ExitDiffers);
        }
        if (options.json)
            files.append(
                QJsonObject{{"file", path}, {"survives", changes.isEmpty()}, {"changes", changes}});
    }
    if (options.json && status != ExitError)
        printJson({{"files", files}});
    return status;
}

int keys()
{
    QJsonArray all;
    for (const SchemeField& f : SchemeFields()) {
        if (options.json)
            all.append(QJsonObject{{"key", f.key},
                                   {"offset", f.offset},
                                   {"name", f.text},
                                   {"accepts", FieldAccepts(f)}});
        else
            out() << QStringLiteral("%1 %2 %3: %4\n")
                         .arg(f.key, -26)
                         .arg(f.offset, 3)
                         .arg(f.text)
                         .arg(FieldAccepts(f));
    }
    if (options.json)
        printJson({{"keys", all}});
    return ExitSame;
}

// The first argument that does not survive decoding and encoding unchanged (a file name that is
// not valid in the locale's encoding, which would name another file), or -1.
int undecodableArgument(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        if (QFile::encodeName(QFile::decodeName(raw)) != raw)
            return i;
    }
    return -1;
}

// The bytes as text, those outside printable ASCII as \xHH.
QString escaped(const QByteArray& raw)
{
    QString text;
    for (const char c : raw) {
        const auto byte = uchar(c);
        if (byte >= 0x20 && byte < 0x7F)
            text += QChar(byte);
        else
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QChar(u'0'));
    }
    return text;
}

// A standard descriptor that was closed is taken by /dev/null, read-only: no file this program
// opens can then become its output, and a write to it fails as it should.
void guardStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

// Output that could not be written (a full disk, a closed standard output) is an error too.
int finish(int status)
{
    out().flush();
    QString why;
    if (out().status() != QTextStream::Ok)
        why = out().device() ? out().device()->errorString() : QStringLiteral("write error");
    else if (std::fflush(stdout) != 0 || std::ferror(stdout))
        why = QString::fromLocal8Bit(std::strerror(errno));
    if (why.isEmpty())
        return status;
    err() << "zarnock-scheme: standard output: " << why << Qt::endl;
    return ExitError;
}

QStringList commandNames();

struct Command
{
    const char* name;
    const char* usage;
    const char* help;
};

// The commands, with the help each prints (zarnock-scheme help COMMAND, COMMAND --help).
const Command commands[] = {
    {"show", "show FILE...",
     "Every field of each file with its value and raw byte, the file's name as a heading.\n"
     "A byte that the editor would change on its next save is marked \"!\" with what it\n"
     "becomes. Offsets 0..4 and 12, which no control edits, are shown raw as unused_N.\n"},
    {"diff", "diff A B",
     "The fields that differ between two schemes, with both values and raw bytes.\n"
     "Exit 0 when the 221 bytes are equal, 1 when they differ.\n"},
    {"set", "set [--dry-run] [--output FILE] FILE KEY=VALUE...",
     "Changes fields, each value written as the editor shows it (\"infinite\", \"Both\",\n"
     "\"80\" for power, on/off for a check box) or, for a list of words, as the entry's\n"
     "position (mine_delay=3). Keys match whatever their case. Every value is checked\n"
     "before anything is written; the file is replaced atomically, and concurrent sets of\n"
     "one file take turns.\n"
     "  --dry-run          print what would change and write nothing\n"
     "  -o, --output FILE  write the result to FILE (\"-\": standard output), leaving the\n"
     "                     input untouched\n"},
    {"check", "check FILE...",
     "Exit 0 when every byte of every file survives a load and save in the editor\n"
     "unchanged, 1 otherwise, listing each byte that would change.\n"},
    {"keys", "keys", "The field keys, offsets, names and accepted values.\n"},
    {"help", "help [COMMAND]", "This help, or one command's.\n"},
};

const char* const Overview =
    "Reads, compares, checks and sets the fields of Zarnock scheme files (.wsc, 221 bytes),\n"
    "showing each value as the Zarnock Scheme Editor shows it. A FILE of \"-\" is standard\n"
    "input; show, diff and check read any stream (a pipe, <(...)).\n";

const char* const JsonHelp =
    "With --json (show, diff, check, keys) the output is one JSON object with \"format\": 1.\n"
    "Each field is {\"key\", \"offset\", \"raw\", \"value\", \"savedAs\", \"refusedBySave\"}:\n"
    "value is a number where the editor shows a number, a string where it shows a word,\n"
    "null where it shows nothing (and for the unused_N bytes); savedAs is the byte the\n"
    "editor's next save writes, or null with refusedBySave true when that save stops.\n"
    "show: {\"files\": [{\"file\", \"fields\": [field...]}]}; diff: {\"a\", \"b\", \"equal\",\n"
    "\"differences\": [{\"key\", \"offset\", \"a\": field, \"b\": field}]}; check: {\"files\":\n"
    "[{\"file\", \"survives\", \"changes\": [field...]}]}; keys: {\"keys\": [{\"key\", "
    "\"offset\",\n"
    "\"name\", \"accepts\"}]}. Errors are {\"format\": 1, \"error\", \"file\"} on standard "
    "error.\n";

QStringList commandNames()
{
    QStringList names;
    for (const Command& c : commands)
        names << QString::fromLatin1(c.name);
    return names;
}

const Command* findCommand(const QString& name)
{
    for (const Command& c : commands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

int help(const QString& name)
{
    if (name.isEmpty()) {
        out() << "Usage: zarnock-scheme [--json] COMMAND [ARGUMENTS]\n\n"
              << Overview << "\nCommands:\n";
        for (const Command& c : commands)
            out() << "  zarnock-scheme " << c.usage << "\n";
        out()
            << "\nOptions:\n"
               "  --json             print show, diff, check and keys as JSON\n"
               "  -h, --help         this help; COMMAND --help or help COMMAND for one command\n"
               "  -v, --version      the version\n\n"
            << JsonHelp
            << "\nExit status: 0 done (diff: equal; check: all survive), 1 diff differs or check\n"
               "finds a change, 2 error. Errors go to standard error as \"zarnock-scheme: FILE:\n"
               "reason\".\n";
        return ExitSame;
    }
    const Command* c = findCommand(name);
    if (!c)
        return error(
            QStringLiteral("unknown command '%1'%2").arg(name, suggestion(name, commandNames())));
    out() << "Usage: zarnock-scheme " << c->usage << "\n\n" << c->help;
    return ExitSame;
}

// The arguments of one run, options taken out.
struct Arguments
{
    QStringList words;
    bool help = false;
    bool version = false;
};

std::optional<Arguments> parse(const QStringList& args)
{
    Arguments parsed;
    bool optionsEnd = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (optionsEnd || a == QLatin1String("-") || !a.startsWith(u'-')) {
            parsed.words.append(a);
        } else if (a == QLatin1String("--")) {
            optionsEnd = true;
        } else if (a == QLatin1String("--json")) {
            options.json = true;
        } else if (a == QLatin1String("--dry-run")) {
            options.dryRun = true;
        } else if (a == QLatin1String("-o") || a == QLatin1String("--output") ||
                   a.startsWith(QLatin1String("--output="))) {
            const bool separate = !a.startsWith(QLatin1String("--output="));
            if (separate && ++i == args.size()) {
                error(QStringLiteral("%1 needs a file").arg(a));
                return std::nullopt;
            }
            options.output = separate ? args[i] : a.mid(9);
            // An empty name is what a script with an unset variable passes: never the input.
            if (options.output.isEmpty()) {
                error(QStringLiteral("%1 needs a file name; nothing was done")
                          .arg(a == QLatin1String("-o") ? a : QStringLiteral("--output")));
                return std::nullopt;
            }
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help") ||
                   a == QLatin1String("--help-all")) {
            parsed.help = true;
        } else if (a == QLatin1String("-v") || a == QLatin1String("--version")) {
            parsed.version = true;
        } else {
            error(QStringLiteral("unknown option '%1'%2")
                      .arg(a, suggestion(
                                  a, {"--json", "--dry-run", "--output", "--help", "--version"})));
            return std::nullopt;
        }
    }
    return parsed;
}

int run(const QStringList& args)
{
    const std::optional<Arguments> parsed = parse(args);
    if (!parsed)
        return ExitError;
    const QString command = parsed->words.value(0);
    const QStringList rest = parsed->words.mid(1);
    if (parsed->version) {
        out() << "zarnock-scheme " << ZSE_VERSION << "\n";
        return ExitSame;
    }
    if (parsed->help || command == QLatin1String("help"))
        return help(command == QLatin1String("help") ? rest.value(0) : command);
    if (command.isEmpty())
        return error(QStringLiteral("no command; try 'zarnock-scheme --help'"));
    if (!findCommand(command))
        return error(QStringLiteral("unknown command '%1'%2")
                         .arg(command, suggestion(command, commandNames())));
    if (command != QLatin1String("set") && (options.dryRun || !options.output.isEmpty()))
        return error(QStringLiteral("--dry-run and --output go with set"));
    const auto got = [&](const char* wanted) {
        return error(
            QStringLiteral("%1 takes %2; got %3").arg(command).arg(wanted).arg(rest.size()));
    };
    if (command == QLatin1String("show"))
        return rest.isEmpty() ? got("one file or more") : show(rest);
    if (command == QLatin1String("diff"))
        return rest.size() != 2 ? got("two files") : diff(rest[0], rest[1]);
    if (command == QLatin1String("set"))
        return rest.isEmpty() ? got("a file and KEY=VALUE pairs") : set(rest[0], rest.mid(1));
    if (command == QLatin1String("check"))
        return rest.isEmpty() ? got("one file or more") : check(rest);
    return !rest.isEmpty() ? got("no arguments") : keys();
}

} // namespace

int main(int argc, char* argv[])
{
    // A file-size limit then fails the write with "File too large" instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    guardStandardDescriptors();
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    options.json = args.contains(QStringLiteral("--json"));
    if (const int bad = undecodableArgument(argc, argv); bad > 0)
        return finish(error(QStringLiteral("argument %1 is not valid in the current encoding (%2); "
                                           "nothing was done")
                                .arg(bad)
                                .arg(escaped(argv[bad]))));
    return finish(run(args));
}
