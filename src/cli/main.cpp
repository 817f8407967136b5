// zarnock-scheme: reads, compares, checks and sets the fields of scheme files from a shell.
#include "fields.h"
#include "scheme.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

int error(const QString& message)
{
    err() << "zarnock-scheme: " << message << Qt::endl;
    return ExitError;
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
    return f ? f->key : QStringLiteral("byte%1").arg(offset);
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

// Reads a whole scheme file; a file that is not exactly one record is an error, not padded.
bool readScheme(const QString& path, TScheme& scheme)
{
    scheme.fill(0);
    qint64 size = 0;
    const FileResult result = ReadSchemeRecord(path, scheme, &size);
    if (!result) {
        error(path + ": " + result.error);
        return false;
    }
    if (size != SchemeSize) {
        error(QStringLiteral("%1: %2 bytes; a scheme file has %3")
                  .arg(path)
                  .arg(size)
                  .arg(SchemeSize));
        return false;
    }
    return true;
}

QJsonObject fieldJson(int offset, std::uint8_t byte)
{
    QJsonObject o{{"key", keyAt(offset)}, {"offset", offset}, {"raw", int(byte)}};
    if (const SchemeField* f = fieldAt()[offset]) {
        o.insert("value", FieldDisplay(*f, byte));
        const auto saved = FieldSavedAs(*f, byte);
        if (!saved)
            o.insert("savedAs", QJsonValue::Null);
        else if (*saved != byte)
            o.insert("savedAs", int(*saved));
    }
    return o;
}

void printJson(const QJsonObject& o)
{
    out() << QJsonDocument(o).toJson(QJsonDocument::Indented);
    out().flush();
}

int show(const QString& path, bool json)
{
    TScheme s;
    if (!readScheme(path, s))
        return ExitError;
    if (json) {
        QJsonArray fields;
        for (int i = 0; i < SchemeSize; ++i)
            fields.append(fieldJson(i, s[i]));
        printJson({{"file", path}, {"fields", fields}});
        return ExitSame;
    }
    out() << path << "\n"
          << QStringLiteral("%1  %2  %3 %4").arg("offset").arg("byte").arg("key", -26).arg("value")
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
    out().flush();
    return ExitSame;
}

int diff(const QString& a, const QString& b, bool json)
{
    TScheme sa, sb;
    if (!readScheme(a, sa) || !readScheme(b, sb))
        return ExitError;
    QJsonArray differences;
    for (int i = 0; i < SchemeSize; ++i) {
        if (sa[i] == sb[i])
            continue;
        if (json) {
            QJsonObject d{{"key", keyAt(i)}, {"offset", i}};
            d.insert("a", fieldJson(i, sa[i]));
            d.insert("b", fieldJson(i, sb[i]));
            differences.append(d);
        } else {
            out() << QStringLiteral("%1 %2 [%3] -> %4 [%5]\n")
                         .arg(keyAt(i), -26)
                         .arg(valueAt(i, sa[i]))
                         .arg(sa[i])
                         .arg(valueAt(i, sb[i]))
                         .arg(sb[i]);
        }
    }
    if (json)
        printJson({{"a", a}, {"b", b}, {"equal", sa == sb}, {"differences", differences}});
    out().flush();
    return sa == sb ? ExitSame : ExitDiffers;
}

int set(const QString& path, const QStringList& assignments)
{
    if (assignments.isEmpty())
        return error(QStringLiteral("set: no key=value given"));
    // Every value is checked before anything is written.
    QList<QPair<int, std::uint8_t>> changes;
    for (const QString& assignment : assignments) {
        const qsizetype eq = assignment.indexOf(u'=');
        const QString key = assignment.left(eq);
        const SchemeField* field = FindSchemeField(key);
        if (eq < 0 || !field)
            return error(QStringLiteral("unknown key '%1' (see 'zarnock-scheme keys')").arg(key));
        const QString value = assignment.mid(eq + 1);
        const auto byte = FieldParse(*field, value);
        if (!byte)
            return error(
                QStringLiteral("%1: '%2' is not %3").arg(key, value, FieldAccepts(*field)));
        changes.append({field->offset, *byte});
    }
    // Held from the read to the write, so that concurrent sets of one file take turns.
    const SchemeFileLock lock(path);
    if (!lock.result())
        return error(path + ": " + lock.result().error);
    TScheme s;
    if (!readScheme(path, s))
        return ExitError;
    for (const auto& [offset, byte] : changes)
        s[offset] = byte;
    if (const FileResult result = WriteSchemeRecord(path, s); !result)
        return error(path + ": " + result.error);
    return ExitSame;
}

int check(const QStringList& paths)
{
    int status = ExitSame;
    for (const QString& path : paths) {
        TScheme s;
        if (!readScheme(path, s)) {
            status = ExitError;
            continue;
        }
        for (const SchemeField& f : SchemeFields()) {
            const std::uint8_t byte = s[f.offset];
            const auto saved = FieldSavedAs(f, byte);
            if (saved && *saved == byte)
                continue;
            out() << QStringLiteral("%1: offset %2 %3: byte %4, %5\n")
                         .arg(path)
                         .arg(f.offset)
                         .arg(f.key)
                         .arg(byte)
                         .arg(saveNote(f.offset, byte));
            status = std::max(status, ExitDiffers);
        }
    }
    out().flush();
    return status;
}

int keys()
{
    for (const SchemeField& f : SchemeFields())
        out() << QStringLiteral("%1 %2 %3: %4\n")
                     .arg(f.key, -26)
                     .arg(f.offset, 3)
                     .arg(f.text)
                     .arg(FieldAccepts(f));
    out().flush();
    return ExitSame;
}

const char* const Description =
    R"(Reads, compares, checks and sets the fields of Zarnock scheme files (.wsc,
221 bytes), showing each value as the Zarnock Scheme Editor shows it.

Commands:
  show FILE                 Every field with its value and raw byte. A byte that the
                            editor would change on its next save is marked "!" with
                            what it becomes. Offsets 0..4 and 12 are shown raw.
  diff A B                  The fields that differ, with both values and raw bytes.
                            Exit 0 when the 221 bytes are equal, 1 when they differ.
  set FILE KEY=VALUE...     Changes fields, values written as the editor shows them
                            ("infinite", "Both", "80" for power, "on"/"off" for a
                            check box). Every value is checked before anything is
                            written, and the file is replaced atomically.
  check FILE...             Exit 0 when every byte of every file survives a load and
                            save in the editor unchanged, 1 otherwise, listing each
                            byte that would change.
  keys                      The field keys, offsets, names and accepted values.

Keys: options by name (turn_time, fall_damage, hazards, ...), weapons as
WEAPON.ammo, WEAPON.power, WEAPON.delay, WEAPON.crate (bazooka.ammo, ...).

A file that is not exactly 221 bytes, missing, or not a regular file is an error.
Errors go to standard error as "zarnock-scheme: FILE: reason"; exit status 2.)";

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

int run(const QCommandLineParser& parser);

} // namespace

int main(int argc, char* argv[])
{
    // A file-size limit then fails the write with "File too large" instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    guardStandardDescriptors();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarnock-scheme"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZSE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(Description));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("Print show and diff as JSON."));
    parser.addOption(jsonOption);
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("show, diff, set, check or keys."));
    parser.addPositionalArgument(QStringLiteral("arguments"),
                                 QStringLiteral("Files and KEY=VALUE pairs."), "[arguments...]");
    if (!parser.parse(QCoreApplication::arguments()))
        return error(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(ExitSame);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    if (const int bad = undecodableArgument(argc, argv); bad > 0)
        return error(QStringLiteral("argument %1 is not valid in the current encoding (%2); "
                                    "nothing was done")
                         .arg(bad)
                         .arg(escaped(argv[bad])));
    return finish(run(parser));
}

namespace {

int run(const QCommandLineParser& parser)
{
    const QStringList args = parser.positionalArguments();
    const QString command = args.value(0);
    const QStringList rest = args.mid(1);
    const bool json = parser.isSet(QStringLiteral("json"));
    if (json && command != QLatin1String("show") && command != QLatin1String("diff"))
        return error(QStringLiteral("--json goes with show and diff"));
    if (command == QLatin1String("show") && rest.size() == 1)
        return show(rest[0], json);
    if (command == QLatin1String("diff") && rest.size() == 2)
        return diff(rest[0], rest[1], json);
    if (command == QLatin1String("set") && !rest.isEmpty())
        return set(rest[0], rest.mid(1));
    if (command == QLatin1String("check") && !rest.isEmpty())
        return check(rest);
    if (command == QLatin1String("keys") && rest.isEmpty())
        return keys();
    return error(command.isEmpty() ? QStringLiteral("no command; see --help")
                                   : QStringLiteral("usage: see --help"));
}

} // namespace
