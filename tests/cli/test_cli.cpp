/*
 * Runs the command-line scheme tool on files in a temporary folder and compares its exit codes,
 * output, messages and the bytes it leaves on disk. Helpers at the top start the commands in one
 * of two ways, in this process or as the built program, and hand back a Run that the tests
 * compare. The in-process way is quick; working directories, signals, descriptors, other users and
 * preloaded libraries need a real process. Before each test or data row the folder is made anew
 * with one scheme, clean.wsc, from which expected bytes are worked out. Across the commands the
 * tests expect code 0 for success, 1 when diff or check has something to report, and 2 for an
 * error.
 */
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/writers.h"
#include "names.h"
#include "scheme/fields.h"
#include "scheme/filename.h"
#include "scheme/scheme.h"
#include "schemefiles.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

// What one run gave. Both streams are decoded as UTF-8, so bytes that are not valid text do not
// survive here; a test that compares a scheme's raw output sends it to a file and reads that.
struct Run
{
    // The exit code, or -1 for a run that gave none to trust: a crash, a timeout, or in-process a
    // writer whose finish() returned a text. The tests expect 0, 1 or 2, so -1 fails their
    // comparisons.
    int code;
    QString out;
    QString err;
};

// Runs the commands in-process, as the program would with these arguments.
Run cli(const QStringList& args)
{
    // Declared before the writer that is built over them, so that they are destroyed after it.
    QBuffer out, err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    const ParsedArguments parsed = parseArguments(args);
    std::unique_ptr<Writer> writer;
    if (parsed.json)
        writer = std::make_unique<JsonWriter>(out, err);
    else
        writer = std::make_unique<TextWriter>(out, err);
    // Stands when the arguments do not parse, since then no command runs. The parse error goes
    // through the same writer as a command's errors would, which is why parsed.json is looked at
    // before parsed.invocation.
    int code = ExitError;
    if (parsed.invocation)
        code = runCommand(*parsed.invocation, *writer);
    else
        writer->error(parsed.error);
    // The writer is finished before the buffers are read below, so that output it gives at the end
    // is part of the result. A text returned here replaces whatever code the command gave.
    if (!writer->finish().isEmpty())
        code = -1;
    return {code, QString::fromUtf8(out.data()), QString::fromUtf8(err.data())};
}

// Waits for a started process to end. One that never started or is still running at the
// deadline fails the test with what it printed, and is ended: a hung program never reads as one
// that ran.
[[nodiscard]] bool ended(QProcess& p, int deadlineMs = 30000)
{
    // Call this once for a process: waitForFinished also returns false for one that QProcess
    // already knows has finished, and that would be reported as a failure.
    if (p.waitForFinished(deadlineMs))
        return true;
    const QString why = p.state() == QProcess::NotRunning
                            ? QStringLiteral("did not start: %1").arg(p.errorString())
                            : QStringLiteral("was still running after %1 ms").arg(deadlineMs);
    // The second wait lets the killed process go and its last output arrive, so that the message
    // below holds what it printed. qFail marks the test as failed but does not leave the calling
    // function, hence the returned bool, which callers must act on.
    p.kill();
    p.waitForFinished(10000);
    QTest::qFail(qPrintable(QStringLiteral("%1 %2 %3; it printed:\n%4%5")
                                .arg(p.program(), p.arguments().join(u' '), why,
                                     QString::fromUtf8(p.readAllStandardOutput()),
                                     QString::fromUtf8(p.readAllStandardError()))),
                 __FILE__, __LINE__);
    return false;
}

// What the process gave, once it has ended; a code of -1 when it crashed or never ended.
Run result(QProcess& p)
{
    // The flag has to be part of the test below: QProcess reports NormalExit and code 0 by
    // default, so a program that never started would otherwise look like a success.
    const bool done = ended(p);
    return {done && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Runs the real program, for what only a process shows.
// Runs the program to its end, as it is set up in p.
Run finished(QProcess& p, const QStringList& args)
{
    // The arguments go to the program as a list, with no shell between, so spaces, quotes and
    // empty strings arrive as they are.
    p.start(QStringLiteral(CLI_PATH), args);
    return result(p);
}

// The program keeps the test's own working directory, so callers give full paths from path().
Run program(const QStringList& args)
{
    QProcess p;
    return finished(p, args);
}

// Runs the program in a folder with a library preloaded and the environment's extra entries.
Run preloaded(const QString& library, const QStringList& args, const QString& folder,
              const QList<QPair<QString, QString>>& extra = {})
{
    QProcess p;
    p.setWorkingDirectory(folder);
    // Starts from the test's own environment, so that PATH and the like stay; a fresh
    // QProcessEnvironment would hand the program nothing but the entries set here.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", library);
    // An entry with an empty value is still set in the environment, as an empty string.
    // ASAN_OPTIONS is extended after this loop, so a value given for it in extra is kept and added
    // to.
    for (const auto& [key, value] : extra)
        env.insert(key, value);
    // A sanitized build wants its runtime first; the preloaded library only passes calls on.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    p.setProcessEnvironment(env);
    return finished(p, args);
}

// Every field in range; distinct values, leading bytes and offset 12 set.
TScheme cleanScheme()
{
    // Builds the scheme in two passes: first each byte gets a value from 200 to 249, then the
    // bytes that belong to a field are overwritten with one in that field's range. What keeps its
    // first value is a byte no field edits, such as offset 12 with 212, so a command that drops or
    // clears those bytes shows up.
    TScheme s{};
    for (int i = 0; i < SchemeSize; ++i)
        s[i] = std::uint8_t(200 + i % 50);
    // The product with 7 spreads neighbouring fields apart and the remainder keeps them in range:
    // turn_time, at offset 27 with a maximum of 255, gets 27 * 7 = 189. Hazards cannot go by a
    // remainder, because its valid bytes are 0, 1, 2 and 5 with a gap between; it gets 2, "Just
    // oil drums". Several tests count on these two values.
    for (const SchemeField& f : SchemeFields())
        s[f.offset] = std::uint8_t(f.kind == FieldKind::Hazards ? 2 : (f.offset * 7) % (f.max + 1));
    return s;
}

// Finds a field's line in the text of show by its third column, after the offset and the byte.
// Empty pieces are skipped because the columns are padded with spaces. With no such line the
// result is an empty string, which the caller has to test for.
QString lineFor(const QString& output, const QString& key)
{
    for (const QString& line : output.split('\n'))
        if (line.split(' ', Qt::SkipEmptyParts).value(2) == key)
            return line;
    return {};
}

// Runs a shell command line with the program's path as $0, in the folder given.
Run shell(const QString& script, const QString& folder)
{
    // With sh -c, the first argument after the script becomes $0, so scripts name the program as
    // "$0" without quoting its path themselves. The code in the result is the shell's: that of the
    // last command, or the program's own where the script ends in exec.
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("/bin/sh"), {"-c", script, QStringLiteral(CLI_PATH)});
    return result(p);
}

// The file's inode, or 0 when there is none.
ino_t inodeOf(const QString& path)
{
    struct stat info
    {
    };
    // lstat does not follow a link, so a symbolic link gives its own inode. The tests compare the
    // number before and after a save: the same inode means the file was written in place or left
    // alone, another one that a new file took its name.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Runs the program as an unprivileged user (nobody, when the test runs as root) in the folder.
Run cliAsUnprivileged(const QStringList& args, const QString& folder)
{
    // Root passes the permission checks these tests are about, so as root the program is started
    // through setpriv with user and group 65534 and no supplementary groups. Any other user is
    // unprivileged already. The temporary folder is private to its owner, so callers first chmod
    // it for the other user to enter.
    QProcess p;
    p.setWorkingDirectory(folder);
    if (::geteuid() == 0)
        p.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                       QStringLiteral(CLI_PATH)} +
                               args);
    else
        p.start(QStringLiteral(CLI_PATH), args);
    return result(p);
}

// Runs the real program with these arguments, given as the system's bytes (QProcess would
// encode text, and lose the bytes that are not UTF-8), in the folder; as nobody when asked and
// the test runs as root.
Run cliWithBytes(const QList<QByteArray>& args, const QString& folder, bool unprivileged)
{
    // The arguments become shell variables a0, a1 and so on, then the positional parameters. For
    // the argument -o the script holds a0=$(printf '\055\157x'), and the word "${a0%x}" takes the
    // guarding x off again.
    QString script, words;
    for (int i = 0; i < args.size(); ++i) {
        // Each byte as printf's octal escape, and a guard against the command substitution's
        // dropping a last newline.
        QString escaped;
        // The cast to uchar comes first because char may be signed: the byte 0xff would otherwise
        // widen to a huge number rather than 377 in octal. The fixed width of three digits keeps
        // one escape from running into the next.
        for (const char c : args[i])
            escaped += QStringLiteral("\\%1").arg(uint(uchar(c)), 3, 8, QChar(u'0'));
        script += QStringLiteral("a%1=$(printf '%2x'); ").arg(i).arg(escaped);
        words += QStringLiteral(" \"${a%1%x}\"").arg(i);
    }
    // The double dash keeps a name that begins with '-' from being read as an option of the
    // shell's set. Setting the parameters leaves $0, the program's path, as it was.
    script += "set --" + words;
    script += unprivileged && ::geteuid() == 0
                  ? QStringLiteral("; exec setpriv --reuid=65534 --regid=65534 --clear-groups "
                                   "\"$0\" \"$@\"")
                  : QStringLiteral("; exec \"$0\" \"$@\"");
    return shell(script, folder);
}

// Where Qt's parser lets it pass, JSON does not: a raw control character inside a string. The
// offset of the first one, or -1.
qsizetype rawControlInString(const QString& json)
{
    // Tracks whether the scan is inside a string, because between values a line end is legal white
    // space. A quote switches the state, except after a backslash, whose next character is
    // skipped. In "a\" followed by a raw newline the escaped quote does not close the string, so
    // the newline at index 4 is returned.
    bool inString = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const QChar c = json[i];
        if (inString && c.unicode() < 0x20)
            return i;
        if (c == u'"')
            inString = !inString;
        else if (inString && c == u'\\')
            ++i; // the escaped character
    }
    return -1;
}

} // namespace

// The test object. Qt Test runs the private slots as tests, and calls the slot with the same name
// plus _data first to get its rows; init() runs before each test and again before each row. A new
// test therefore needs its declaration in the slots section, and can count on clean.wsc but on
// nothing an earlier test left.
class TestCli : public QObject
{
    Q_OBJECT

  private slots:
    void init()
    {
        // The new folder is made first; the assignment then destroys the old one, which removes it
        // with its content. No test has to clean up for the next.
        m_dir = std::make_unique<QTemporaryDir>();
        // The one file each test starts with. Tests that list the folder at the end count it among
        // the expected names.
        writeFile(path("clean.wsc"), bytesOf(cleanScheme()));
    }

    void namesEveryCommand_data();
    void namesEveryCommand();
    void bothReadersMeetEachRule_data();
    void bothReadersMeetEachRule();
    void showsAsTheEditor_data();
    void showsAsTheEditor();
    void showJsonParsesBack();
    void hazardsEveryByte();
    void badFiles_data();
    void badFiles();
    void diff();
    void setWritesFields();
    void setRefusesBadInput_data();
    void setRefusesBadInput();
    void check();
    void helpAndVersion();
    void helpNamesTheUnusedBytes();
    void setRefusesSpecialFiles_data();
    void setRefusesSpecialFiles();
    void setSaysWhyUnderSizeLimit();
    void concurrentSetsLoseNothing();
    void outputErrorsAreErrors_data();
    void outputErrorsAreErrors();
    void streams_data();
    void streams();
    void setOutputAndDryRun();
    void jsonFieldShape_data();
    void jsonFieldShape();
    void jsonEverywhere();
    void usageTeaches_data();
    void usageTeaches();
    void friendlierSet_data();
    void friendlierSet();
    void showSeveralFiles();
    void setNeverWritesWhatTheUserMayNot_data();
    void setNeverWritesWhatTheUserMayNot();
    void setKeepsSetIdBitsOrRefuses_data();
    void setKeepsSetIdBitsOrRefuses();
    void emptyOutputIsAUsageError_data();
    void emptyOutputIsAUsageError();
    void killedSetLeavesOldOrNew();
    void setSyncsBeforeNaming();
    void setWithoutUnnamedFilesOrNoReplaceRenames_data();
    void setWithoutUnnamedFilesOrNoReplaceRenames();
    void jsonReportsEveryFileAndEachErrorOnALine_data();
    void jsonReportsEveryFileAndEachErrorOnALine();
    void jsonGivesEveryNameBack_data();
    void jsonGivesEveryNameBack();
    void argumentsAsScriptsExpect_data();
    void argumentsAsScriptsExpect();
    void everyWriteIsChecked_data();
    void everyWriteIsChecked();
    void setRefusesATerminal();
    void namedStreamsNeverKeepUsWaiting_data();
    void namedStreamsNeverKeepUsWaiting();
    void eachFileIsWrittenBeforeTheNext_data();
    void eachFileIsWrittenBeforeTheNext();
    void namesAreBytes_data();
    void namesAreBytes();
    void undecodableNamesAreRead_data();
    void undecodableNamesAreRead();
    void jsonSetSaysWhatItDoes_data();
    void jsonSetSaysWhatItDoes();

  private:
    // Gives a full path in the current folder. In-process runs need it, as they share the test's
    // working directory; runs started inside the folder use the bare name, and then messages hold
    // the bare name too.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Owns the folder of the current test or row; paths taken from it are stale once init() has
    // run again.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A byte at an offset, with the key, the shown value and the note that its line must hold. An
// empty note means that the line has none, since the editor would save the byte unchanged.
void TestCli::showsAsTheEditor_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("note");
    QTest::newRow("power 79") << 42 << 79 << "bazooka.power"
                              << "80"
                              << "";
    // Power is shown as one more than its byte, so 79 is "80". A byte of 90 lies past the list and
    // is shown blank, but without a note: the JSON rows further down give 90 as the byte saved.
    QTest::newRow("power 90") << 42 << 90 << "bazooka.power"
                              << "(blank)"
                              << "";
    // The byte 10 means infinite and so do large ones such as 150, while 11 is an ordinary count.
    // A plain comparison with 10 would get the rows around it wrong.
    QTest::newRow("ammo 10") << 41 << 10 << "bazooka.ammo"
                             << "infinite"
                             << "";
    QTest::newRow("ammo 150") << 45 << 150 << "homing_missile.ammo"
                              << "infinite"
                              << "";
    QTest::newRow("ammo 11") << 41 << 11 << "bazooka.ammo"
                             << "11"
                             << "";
    QTest::newRow("hazards 5") << 22 << 5 << "hazards"
                               << "Both"
                               << "";
    // Hazards bytes are not positions in a list: 5 is "Both", while 3 and 4 have no name, read as
    // "Neither" and become 0 when saved.
    QTest::newRow("hazards 3") << 22 << 3 << "hazards"
                               << "Neither"
                               << "the editor saves 0";
    QTest::newRow("flag 2") << 8 << 2 << "round_time_display"
                            << "on"
                            << "the editor saves 1";
    QTest::newRow("number above max") << 16 << 9 << "water_rise"
                                      << "7"
                                      << "the editor saves 7";
    // Unlike a number, which is cut to its maximum, a list byte without an entry has nothing to
    // become, so the note tells that the save is blocked.
    QTest::newRow("list beyond entries") << 13 << 3 << "stockpiling"
                                         << "(blank)"
                                         << "no entry: the editor cannot save until one is picked";
    QTest::newRow("leading byte raw") << 2 << 77 << "unused_2"
                                      << "77"
                                      << "";
    QTest::newRow("offset 12 raw") << 12 << 250 << "unused_12"
                                   << "250"
                                   << "";
    // Offset 220 is the last of the 221 bytes, so this row catches a loop that ends one too early.
    QTest::newRow("last weapon") << 220 << 42 << "double_damage.crate"
                                 << "42"
                                 << "";
}

void TestCli::showsAsTheEditor()
{
    QFETCH(int, offset);
    QFETCH(int, byte);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, note);
    // One byte differs from a scheme whose fields are in range, so a note on the line can come
    // from that byte alone.
    TScheme s = cleanScheme();
    s[offset] = std::uint8_t(byte);
    writeFile(path("s.wsc"), bytesOf(s));
    const Run r = cli({"show", path("s.wsc")});
    QCOMPARE(r.code, 0);
    // The line is split on spaces for the first two columns only. A value such as "Just mines"
    // holds spaces itself, so it is cut out by position: from behind the key up to the four spaces
    // and "! " that begin a note.
    const QString line = lineFor(r.out, key);
    QVERIFY2(!line.isEmpty(), qPrintable(r.out.left(300)));
    const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
    QCOMPARE(parts.value(0).toInt(), offset);
    QCOMPARE(parts.value(1).toInt(), byte);
    // The value column: what follows the key, up to a note.
    const QString shown = line.mid(line.indexOf(' ' + key + ' ') + key.size() + 2)
                              .section(QStringLiteral("    ! "), 0, 0)
                              .trimmed();
    QCOMPARE(shown, value);
    if (note.isEmpty())
        QVERIFY2(!line.contains('!'), qPrintable(line));
    else
        QVERIFY2(line.endsWith("! " + note), qPrintable(line));
    // Two heading lines and one line for each byte: 2 + 221 = 223 line ends, fields and unused
    // bytes alike.
    QCOMPARE(r.out.count('\n'), 2 + SchemeSize);
}

void TestCli::showJsonParsesBack()
{
    // Two bytes out of range give both outcomes of savedAs: 2 in the check box at offset 8 is
    // saved as 1, and 9 in the list at 13 has no entry and gives null. Offset 27 is left in range
    // and is saved as it is.
    TScheme s = cleanScheme();
    s[8] = 2;
    s[13] = 9;
    writeFile(path("s.wsc"), bytesOf(s));
    const Run r = cli({"--json", "show", path("s.wsc")});
    QCOMPARE(r.code, 0);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &parseError);
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    QCOMPARE(doc.object().value("format").toInt(), 1);
    const QJsonArray fields =
        doc.object().value("files").toArray()[0].toObject().value("fields").toArray();
    QCOMPARE(fields.size(), SchemeSize);
    for (int i = 0; i < SchemeSize; ++i) {
        const QJsonObject f = fields[i].toObject();
        QCOMPARE(f.value("offset").toInt(), i);
        QCOMPARE(f.value("raw").toInt(), int(s[i]));
        // The unused bytes have keys of their own in the output, such as unused_12, but no entry
        // in the field table, so only their offset and raw byte are compared.
        if (const SchemeField* field = FindSchemeField(f.value("key").toString())) {
            QCOMPARE(field->offset, i);
            // Goes through QVariant because value is a JSON number for some fields and a string
            // for others, whereas FieldDisplay gives text for both. A JSON null turns into an
            // empty string.
            QCOMPARE(f.value("value").toVariant().toString(), FieldDisplay(*field, s[i]));
        }
    }
    QCOMPARE(fields[8].toObject().value("savedAs").toInt(), 1);
    QVERIFY(fields[13].toObject().value("savedAs").isNull());
    QCOMPARE(fields[27].toObject().value("savedAs").toInt(), int(s[27]));
}

// Tries the 256 possible bytes rather than samples, since the valid ones are scattered. Only 0, 1,
// 2 and 5 are saved as themselves; the rest, 3 for example, show "Neither" and are saved as 0.
// None of them blocks a save, unlike a list byte without an entry.
void TestCli::hazardsEveryByte()
{
    for (int b = 0; b < 256; ++b) {
        TScheme s = cleanScheme();
        s[MineTypeOffset] = std::uint8_t(b);
        writeFile(path("h.wsc"), bytesOf(s));
        const Run r = cli({"--json", "show", path("h.wsc")});
        const QJsonObject f = QJsonDocument::fromJson(r.out.toUtf8())
                                  .object()
                                  .value("files")
                                  .toArray()[0]
                                  .toObject()
                                  .value("fields")
                                  .toArray()[22]
                                  .toObject();
        const char* shown = b == 1   ? "Just mines"
                            : b == 2 ? "Just oil drums"
                            : b == 5 ? "Both"
                                     : "Neither";
        QCOMPARE(f.value("value").toString(), QString(shown));
        const bool named = b == 0 || b == 1 || b == 2 || b == 5;
        QCOMPARE(f.value("savedAs").toInt(), named ? b : 0);
        QCOMPARE(f.value("refusedBySave").toBool(), false);
    }
}

// The kind tells the test what to put at the path; the reason is what follows the path in the
// message. A size is given in bytes beside the 221 expected, while the last two reasons are the
// system's own words.
void TestCli::badFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("short") << "short"
                           << "100 bytes; a scheme file has 221";
    QTest::newRow("long") << "long"
                          << "300 bytes; a scheme file has 221";
    QTest::newRow("empty") << "empty"
                           << "0 bytes; a scheme file has 221";
    QTest::newRow("missing") << "missing"
                             << "No such file or directory";
    QTest::newRow("directory") << "directory"
                               << "Is a directory";
}

// Runs four commands on the same bad file and expects the identical message from each, so the
// wording must not depend on which command reads.
void TestCli::badFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString bad = path("bad.wsc");
    // The kind "missing" matches no branch, and so nothing is made at the path.
    if (kind == "short")
        writeFile(bad, QByteArray(100, 'x'));
    else if (kind == "long")
        writeFile(bad, QByteArray(300, 'x'));
    else if (kind == "empty")
        writeFile(bad, {});
    else if (kind == "directory")
        QVERIFY(QDir().mkdir(bad));
    const QString expected = "zarnock-scheme: " + bad + ": " + reason + "\n";
    // Kept for the short file alone, as proof that set left it as it was: the last command of the
    // loop is given a valid assignment and must still not pad or rewrite a file that is no scheme.
    const QByteArray before = kind == "short" ? readFile(bad) : QByteArray();
    for (const QStringList& args :
         {QStringList{"show", bad}, QStringList{"diff", path("clean.wsc"), bad},
          QStringList{"check", bad}, QStringList{"set", bad, "turn_time=5"}}) {
        const Run r = cli(args);
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err, expected);
    }
    if (kind == "short")
        QCOMPARE(readFile(bad), before); // set wrote nothing
}

// Compares a scheme with itself, then with one that differs in five bytes, in text and in JSON.
// The bytes are set out of order on purpose of the check: the keys have to come sorted by offset,
// 0, 12, 27, 41, 220.
void TestCli::diff()
{
    QCOMPARE(cli({"diff", path("clean.wsc"), path("clean.wsc")}).code, 0);
    TScheme s = cleanScheme();
    s[27] = 60;
    s[41] = 10;
    s[12] = 1;
    s[0] = 7;    // the first byte
    s[220] = 99; // and the last
    writeFile(path("other.wsc"), bytesOf(s));
    const Run r = cli({"diff", path("clean.wsc"), path("other.wsc")});
    QCOMPARE(r.code, 1);
    QStringList keys;
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts))
        keys << line.section(' ', 0, 0);
    QCOMPARE(keys, QStringList({"unused_0", "unused_12", "turn_time", "bazooka.ammo",
                                "double_damage.crate"}));
    // A changed field ends in the new value as shown, then its raw byte in brackets. For ammo the
    // two differ: infinite is the byte 10.
    QVERIFY(r.out.contains("-> 60 [60]"));
    QVERIFY(r.out.contains("-> infinite [10]"));

    const Run j = cli({"--json", "diff", path("clean.wsc"), path("other.wsc")});
    QCOMPARE(j.code, 1);
    const QJsonObject o = QJsonDocument::fromJson(j.out.toUtf8()).object();
    QCOMPARE(o.value("equal").toBool(), false);
    const QJsonArray d = o.value("differences").toArray();
    // Index 2 is turn_time as the third difference by offset, and index 4 the last byte of the
    // record. In each entry a is the first file named and b the second.
    QCOMPARE(d.size(), 5);
    QCOMPARE(d[2].toObject().value("key").toString(), QString("turn_time"));
    QCOMPARE(d[2].toObject().value("b").toObject().value("raw").toInt(), 60);
    QCOMPARE(d[2].toObject().value("a").toObject().value("raw").toInt(), int(cleanScheme()[27]));
    QCOMPARE(d[4].toObject().value("offset").toInt(), 220);
    QCOMPARE(d[4].toObject().value("b").toObject().value("raw").toInt(), 99);

    // A file that cannot be read gives 2, not the 1 that means "they differ", so that scripts can
    // tell the two apart.
    QCOMPARE(cli({"diff", path("clean.wsc"), path("none.wsc")}).code, 2);
}

// Sets one field of most kinds in one call and compares the whole record afterwards. Comparing 221
// bytes rather than the eight set shows also that nothing else moved, unused bytes included.
void TestCli::setWritesFields()
{
    const Run r = cli({"set", path("clean.wsc"), "bazooka.ammo=infinite", "hazards=Both",
                       "bazooka.power=80", "fall_damage=on", "turn_time=90", "mine_delay=random",
                       "double_damage.crate=99", "holy_hand_grenade.delay=9"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    // The editor's scheme module reads the expected bytes.
    TScheme s{};
    SafeFile::Contents contents;
    QVERIFY(SafeFile::read(path("clean.wsc"), SchemeSize, contents).ok);
    std::copy(contents.bytes.cbegin(), contents.bytes.cend(), s.begin());
    // The bytes differ from the text typed where a field is coded: infinite is 10, Both is 5,
    // power 80 is 79, on is 1 and random is entry 4. The delay's offset is worked out from the
    // weapon's index, with four bytes for a weapon, of which the delay is the third.
    TScheme expected = cleanScheme();
    expected[41] = 10;
    expected[22] = 5;
    expected[42] = 79;
    expected[10] = 1;
    expected[27] = 90;
    expected[23] = 4;
    expected[220] = 99;
    expected[WeaponBase + 4 * 34 + 2] = 9;
    QCOMPARE(s, expected);
    QCOMPARE(QFileInfo(path("clean.wsc")).size(), qint64(SchemeSize));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 1); // no temporary file left
}

// One assignment that must be refused and the start of the message it gives. The message names the
// key, the text as typed and the values that are accepted.
void TestCli::setRefusesBadInput_data()
{
    QTest::addColumn<QString>("assignment");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown key") << "turntime=5"
                                 << "unknown key 'turntime'";
    QTest::newRow("no value") << "turn_time"
                              << "expected KEY=VALUE, got 'turn_time'";
    // The limit comes from the field, not from the byte: turn_time may use the whole range to 255,
    // while water_rise in the next row ends at 7.
    QTest::newRow("number too big") << "turn_time=256"
                                    << "turn_time: '256' is not a whole number from 0 to 255";
    QTest::newRow("water above 7") << "water_rise=8"
                                   << "water_rise: '8' is not a whole number from 0 to 7";
    QTest::newRow("negative") << "turn_time=-1"
                              << "turn_time: '-1' is not a whole number from 0 to 255";
    QTest::newRow("flag") << "fall_damage=2"
                          << "fall_damage: '2' is not on or off";
    // The number 10 is left out because that byte means infinite; storing it would silently give
    // another value than the one typed.
    QTest::newRow("ammo 10") << "bazooka.ammo=10"
                             << "bazooka.ammo: '10' is not 0 to 9, 11 to 99, or infinite";
    // Power is counted from 1 as shown, so 0 would need the byte -1.
    QTest::newRow("power 0") << "bazooka.power=0"
                             << "bazooka.power: '0' is not 1 to 80";
    QTest::newRow("hazards") << "hazards=Lots"
                             << "hazards: 'Lots' is not one of \"Neither\", \"Just mines\", \"Just "
                                "oil drums\", \"Both\"";
}

void TestCli::setRefusesBadInput()
{
    QFETCH(QString, assignment);
    QFETCH(QString, message);
    // The file is read before and after. Its round_time would change if the good assignment were
    // written before the bad one was found.
    const QByteArray before = readFile(path("clean.wsc"));
    // A good assignment first: nothing at all is written when any one is bad.
    const Run r = cli({"set", path("clean.wsc"), "round_time=1", assignment});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.startsWith("zarnock-scheme: " + message), qPrintable(r.err));
    QCOMPARE(readFile(path("clean.wsc")), before);
}

// Covers silence for a clean scheme, one line for each byte a save would change, and the order of
// the exit codes: 1 for findings, 2 once a file cannot be read, even if another file had findings.
void TestCli::check()
{
    QCOMPARE(cli({"check", path("clean.wsc")}).code, 0);
    QCOMPARE(cli({"check", path("clean.wsc")}).out, QString());
    TScheme s = cleanScheme();
    s[8] = 2;
    s[13] = 7;
    s[41] = 200; // a weapon byte the editor shows as "infinite" but keeps
    writeFile(path("odd.wsc"), bytesOf(s));
    const Run r = cli({"check", path("clean.wsc"), path("odd.wsc")});
    QCOMPARE(r.code, 1);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // Three bytes are odd but two are reported: 200 in the ammo byte is shown as infinite yet
    // saved as 200, so check has nothing to say about it.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0],
             path("odd.wsc") + ": offset 8 round_time_display: byte 2, the editor saves 1");
    QVERIFY(lines[1].startsWith(path("odd.wsc") + ": offset 13 stockpiling: byte 7, no entry"));
    QCOMPARE(cli({"check", path("odd.wsc"), path("missing.wsc")}).code, 2);
}

void TestCli::helpAndVersion()
{
    // Run as a real process, where the two runs below stay in this one.
    const Run help = program({"--help"});
    QCOMPARE(help.code, 0);
    for (const char* word :
         {"show FILE", "diff A B", "set [--dry-run] [--output FILE] FILE KEY=VALUE", "check FILE",
          "--json", "\"format\": 1", "refusedBySave"})
        QVERIFY2(help.out.contains(word), word);
    const Run version = cli({"--version"});
    QCOMPARE(version.code, 0);
    QVERIFY(version.out.contains("1.1"));
    // No command and an unknown command are both usage errors with code 2, not a request for help.
    QCOMPARE(cli({}).code, 2);
    QCOMPARE(cli({"frobnicate"}).code, 2);
    QCOMPARE(cli({"--json", "check", path("clean.wsc")}).code, 0);
}

// The FIFO is named directly and then through a symbolic link, because a check of the name alone
// would see a link and not what it leads to.
void TestCli::setRefusesSpecialFiles_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("FIFO") << false;
    QTest::newRow("link to a FIFO") << true;
}

// Opening a FIFO can wait for the other end, and there is none here, so set has to refuse it from
// what it is and without waiting. This runs in-process: a wait would hold up the test program
// itself.
void TestCli::setRefusesSpecialFiles()
{
    QFETCH(bool, throughLink);
    QCOMPARE(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0644), 0);
    if (throughLink)
        QVERIFY(QFile::link(path("pipe"), path("link.wsc")));
    const Run r = cli({"set", path(throughLink ? "link.wsc" : "pipe"), "turn_time=45"});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains("Not a regular file"), qPrintable(r.err));
    struct stat info
    {
    };
    // The FIFO must still be one: a save that renames a new file over the name would have turned
    // it into a regular file.
    QCOMPARE(::stat(QFile::encodeName(path("pipe")).constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
}

void TestCli::setSaysWhyUnderSizeLimit()
{
    // ulimit -f counts blocks of 512 bytes: 0 leaves no room at all.
    const Run r = shell("ulimit -f 0; exec \"$0\" set clean.wsc turn_time=45", m_dir->path());
    // A write past the limit also raises SIGXFSZ, whose default action ends the process. Code 2
    // with a message therefore shows that the program outlives the signal and reports the failed
    // write.
    QCOMPARE(r.code, 2);
    QCOMPARE(r.err.trimmed(), "zarnock-scheme: clean.wsc: File too large");
    QCOMPARE(readFile(path("clean.wsc")), bytesOf(cleanScheme()));
}

void TestCli::concurrentSetsLoseNothing()
{
    // Each of many sets started at once changes another weapon's crate count of one file:
    // every change must be there at the end.
    const QList<SchemeField> fields = SchemeFields();
    // Holds pointers into the list above, which is why that list is a local of its own: pointers
    // into a temporary would dangle after the loop that collects them.
    QList<const SchemeField*> crates;
    for (const SchemeField& f : fields)
        if (f.key.endsWith(".crate"))
            crates.append(&f);
    for (int round = 0; round < 3; ++round) {
        // Starts from a record of zeros, while the runs write 1 to 16, so a change that another
        // run has overwritten is seen as 0.
        writeFile(path("shared.wsc"), bytesOf(TScheme{}));
        std::vector<std::unique_ptr<QProcess>> runs;
        // All sixteen are started before the first is waited for. Each has to read, change and
        // write the same file; if two could read the same old record, the later write would undo
        // the earlier one.
        for (int i = 0; i < 16; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral(CLI_PATH),
                     {"set", path("shared.wsc"),
                      QStringLiteral("%1=%2").arg(crates[i]->key).arg(i + 1)});
            runs.push_back(std::move(p));
        }
        // Leaving the loop early destroys the remaining processes, and QProcess ends a child that
        // still runs when it is destroyed.
        for (auto& p : runs) {
            if (!ended(*p))
                return;
            QCOMPARE(p->exitCode(), 0);
        }
        const QByteArray bytes = readFile(path("shared.wsc"));
        for (int i = 0; i < 16; ++i)
            QCOMPARE(int(uchar(bytes.at(crates[i]->offset))), i + 1);
    }
}

// A redirection that makes the output fail and the system's reason for it. An empty reason marks
// the row in which nothing is printed and so nothing can fail.
void TestCli::outputErrorsAreErrors_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reason");
    QTest::newRow("show to a full disk") << "show clean.wsc >/dev/full"
                                         << "No space left on device";
    QTest::newRow("JSON to a full disk") << "--json show clean.wsc >/dev/full"
                                         << "No space left on device";
    QTest::newRow("keys to a closed output") << "keys >&-"
                                             << "Bad file descriptor";
    QTest::newRow("diff to a closed output") << "diff clean.wsc clean.wsc >&-"
                                             << "";
}

void TestCli::outputErrorsAreErrors()
{
    QFETCH(QString, command);
    QFETCH(QString, reason);
    const Run r = shell("\"$0\" " + command, m_dir->path());
    if (reason.isEmpty()) { // nothing to print: nothing failed
        QCOMPARE(r.code, 0);
        return;
    }
    QCOMPARE(r.code, 2);
    // With --json the failure too is an object on standard error; its text is the same as in the
    // plain message, without the program's name in front.
    if (command.startsWith("--json"))
        QCOMPARE(QJsonDocument::fromJson(r.err.toUtf8()).object().value("error").toString(),
                 "standard output: " + reason);
    else
        QCOMPARE(r.err.trimmed(), "zarnock-scheme: standard output: " + reason);
}

void TestCli::streams_data()
{
    // A shell command line ($0 is the program, clean.wsc a scheme), its exit code, and what its
    // output or its error must hold.
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("holds");
    QTest::newRow("show from standard input")
        << "cat clean.wsc | \"$0\" show -" << 0 << "turn_time";
    // The <( ) form belongs to bash, not to sh, hence the inner bash; the program's path is handed
    // on as its $0. The first name is then a descriptor under /dev rather than a regular file, and
    // has to be readable all the same.
    QTest::newRow("diff a process substitution")
        << "exec bash -c '\"$0\" diff <(cat clean.wsc) clean.wsc' \"$0\"" << 0 << "";
    QTest::newRow("check a pipe") << "cat clean.wsc | \"$0\" check -" << 0 << "";
    // The length of a stream is not known ahead, so reading can stop once it is too long. That is
    // why the message says "more than 221 bytes", where a file of 300 bytes is told its exact
    // size.
    QTest::newRow("a long stream") << "head -c 500 /dev/zero | \"$0\" show -" << 2
                                   << "-: more than 221 bytes; a scheme file has 221";
    QTest::newRow("a short stream")
        << "head -c 100 /dev/zero | \"$0\" show -" << 2 << "-: 100 bytes; a scheme file has 221";
    QTest::newRow("a FIFO with no writer does not hang check")
        << "mkfifo pipe.wsc && \"$0\" check clean.wsc pipe.wsc" << 2
        << "pipe.wsc: Not a regular file";
    QTest::newRow("a stream through /dev/stdin")
        << "cat clean.wsc | \"$0\" check /dev/stdin" << 0 << "";
    // The first "-" reads the 221 bytes and leaves standard input at its end, so the second finds
    // 0 bytes and fails as an empty file would.
    QTest::newRow("standard input read already")
        << "\"$0\" show - - < clean.wsc" << 2 << "-: 0 bytes; a scheme file has 221";
    // A bare echo sends one newline: this row checks the singular "1 byte".
    QTest::newRow("one byte") << "echo | \"$0\" check -" << 2 << "-: 1 byte; a scheme file has 221";
    QTest::newRow("set does not write back to a stream")
        << "cat clean.wsc | \"$0\" set - turn_time=5" << 2 << "only with --output";
}

void TestCli::streams()
{
    QFETCH(QString, command);
    QFETCH(int, code);
    QFETCH(QString, holds);
    // The script is nested in single quotes, so each quote in it is closed, escaped and opened
    // again. timeout turns a hang into exit code 124 after ten seconds, which matches no row, and
    // the last "$0" passes the program's path on to the inner shell.
    const Run r = shell("timeout 10 sh -c '" + QString(command).replace("'", "'\\''") + "' \"$0\"",
                        m_dir->path());
    QCOMPARE(r.code, code);
    QVERIFY2((r.out + r.err).contains(holds), qPrintable(r.out.left(200) + r.err));
}

void TestCli::setOutputAndDryRun()
{
    const QByteArray clean = bytesOf(cleanScheme());
    // --output: the result goes elsewhere; the input stays.
    Run r = cli({"set", "--output", path("new.wsc"), path("clean.wsc"), "turn_time=45"});
    QCOMPARE(r.code, 0);
    QCOMPARE(readFile(path("clean.wsc")), clean);
    // One changed byte at offset 27, shared by the three ways of writing elsewhere below: to a
    // named file, to standard output and from a stream.
    QByteArray expected = clean;
    expected[27] = 45;
    QCOMPARE(readFile(path("new.wsc")), expected);
    // -o -: to standard output, as 221 bytes.
    r = shell("\"$0\" set -o - clean.wsc turn_time=45 > piped.wsc", m_dir->path());
    QCOMPARE(r.code, 0);
    QCOMPARE(readFile(path("piped.wsc")), expected);
    // A stream in, a file out.
    r = shell("cat clean.wsc | \"$0\" set -o fromstream.wsc - turn_time=45", m_dir->path());
    QCOMPARE(r.code, 0);
    QCOMPARE(readFile(path("fromstream.wsc")), expected);
    // --dry-run: what would change, nothing written; a bad value still refused.
    r = cli({"set", "--dry-run", path("clean.wsc"), "turn_time=45", "fall_damage=on"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.startsWith("turn_time") && r.out.contains("-> 45 [45]"), qPrintable(r.out));
    QCOMPARE(readFile(path("clean.wsc")), clean);
    // Checking is not skipped in a dry run: 300 is over the 255 that turn_time allows. The option
    // itself is refused with a command that writes nothing anyway.
    QCOMPARE(cli({"set", "--dry-run", path("clean.wsc"), "turn_time=300"}).code, 2);
    QCOMPARE(cli({"show", "--dry-run", path("clean.wsc")}).code, 2);
}

void TestCli::jsonFieldShape_data()
{
    // A byte at an offset, and the field as JSON must give it: the value (as JSON text), what
    // the editor saves, and whether its save is refused.
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("savedAs");
    QTest::addColumn<bool>("refused");
    // An unused byte has no meaning to show, so its value is null, yet savedAs is the byte itself:
    // the editor keeps it.
    QTest::newRow("unused byte") << 0 << 77 << "unused_0"
                                 << "null"
                                 << "77" << false;
    QTest::newRow("offset 12") << 12 << 3 << "unused_12"
                               << "null"
                               << "3" << false;
    QTest::newRow("check box of 2") << 8 << 2 << "round_time_display"
                                    << "\"on\""
                                    << "1" << false;
    QTest::newRow("check box off") << 10 << 0 << "fall_damage"
                                   << "\"off\""
                                   << "0" << false;
    QTest::newRow("number") << 27 << 45 << "turn_time"
                            << "45"
                            << "45" << false;
    QTest::newRow("number over its maximum") << 16 << 9 << "water_rise"
                                             << "7"
                                             << "7" << false;
    QTest::newRow("list entry") << 23 << 4 << "mine_delay"
                                << "\"random\""
                                << "4" << false;
    // The one row that is refused. Both value and savedAs are null, as there is no entry to show
    // and no byte that would be saved.
    QTest::newRow("list without entry") << 13 << 9 << "stockpiling"
                                        << "null"
                                        << "null" << true;
    QTest::newRow("hazards 3") << 22 << 3 << "hazards"
                               << "\"Neither\""
                               << "0" << false;
    QTest::newRow("ammo infinite") << 41 << 10 << "bazooka.ammo"
                                   << "\"infinite\""
                                   << "10" << false;
    QTest::newRow("ammo 150") << 41 << 150 << "bazooka.ammo"
                              << "\"infinite\""
                              << "150" << false;
    QTest::newRow("ammo 5") << 41 << 5 << "bazooka.ammo"
                            << "5"
                            << "5" << false;
    // The value is what the editor shows, so the raw byte 0 gives 1. In the next row the byte 90
    // has no entry, and differs from the refused list above in that it is saved unchanged.
    QTest::newRow("power shown plus one") << 42 << 0 << "bazooka.power"
                                          << "1"
                                          << "0" << false;
    QTest::newRow("power without entry") << 42 << 90 << "bazooka.power"
                                         << "null"
                                         << "90" << false;
}

void TestCli::jsonFieldShape()
{
    QFETCH(int, offset);
    QFETCH(int, byte);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, savedAs);
    QFETCH(bool, refused);
    TScheme s = cleanScheme();
    s[offset] = std::uint8_t(byte);
    writeFile(path("s.wsc"), bytesOf(s));
    const Run r = cli({"--json", "show", path("s.wsc")});
    QCOMPARE(r.code, 0);
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(doc.value("format").toInt(), 1);
    // The array has one entry for each byte, in order, so a field's index is its offset.
    const QJsonObject f = doc.value("files")[0]["fields"][offset].toObject();
    // keys() comes sorted by name. Comparing the whole list fails on an added member as well as on
    // a missing one, so a change of the JSON shape has to be made here too.
    QCOMPARE(f.keys(), QStringList({"key", "offset", "raw", "refusedBySave", "savedAs", "value"}));
    QCOMPARE(f.value("key").toString(), key);
    QCOMPARE(f.value("offset").toInt(), offset);
    QCOMPARE(f.value("raw").toInt(), byte);
    // QJsonDocument writes arrays and objects, not bare values, so the value is wrapped in an
    // array and the brackets are cut off again: ["on"] becomes "on" with its quotes. That keeps
    // the number 45 apart from the string "45", and null from an empty string.
    const auto text = [](const QJsonValue& v) {
        return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    };
    QCOMPARE(text(f.value("value")), value);
    QCOMPARE(text(f.value("savedAs")), savedAs);
    QCOMPARE(f.value("refusedBySave").toBool(), refused);
}

void TestCli::jsonEverywhere()
{
    // Every command that prints data prints JSON with the format; errors are JSON too.
    for (const QStringList& args :
         {QStringList{"--json", "show", path("clean.wsc")},
          QStringList{"--json", "diff", path("clean.wsc"), path("clean.wsc")},
          QStringList{"--json", "check", path("clean.wsc")}, QStringList{"--json", "keys"},
          QStringList{"--json", "set", "--dry-run", path("clean.wsc"), "turn_time=1"},
          QStringList{"--json", "set", "-o", path("new.wsc"), path("clean.wsc"), "turn_time=1"}}) {
        const Run r = cli(args);
        QCOMPARE(r.code, 0);
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QVERIFY2(o.value("format").toInt() == 1, qPrintable(args.join(' ')));
    }
    // Takes the first key as a sample of the shape; the names in the list are sorted, not in the
    // order they are written.
    const QJsonObject key = QJsonDocument::fromJson(cli({"--json", "keys"}).out.toUtf8())
                                .object()
                                .value("keys")[0]
                                .toObject();
    QCOMPARE(key.keys(), QStringList({"accepts", "key", "name", "offset"}));
    const Run failed = cli({"--json", "show", path("missing.wsc")});
    QCOMPARE(failed.code, 2);
    const QJsonObject e = QJsonDocument::fromJson(failed.err.toUtf8()).object();
    QCOMPARE(e.value("format").toInt(), 1);
    QCOMPARE(e.value("error").toString(), QString("No such file or directory"));
    QCOMPARE(e.value("file").toString(), path("missing.wsc"));
    const QJsonObject result = QJsonDocument::fromJson(failed.out.toUtf8()).object();
    // After a failure standard output is still one complete document: no files, and the error
    // listed once more beside the object on standard error. A script can read either.
    QCOMPARE(result.value("files").toArray().size(), 0);
    QCOMPARE(result.value("errors").toArray(),
             QJsonArray({QJsonObject{{"file", path("missing.wsc")},
                                     {"error", "No such file or directory"}}}));
}

// The bytes the help of show calls unused are those no field of the table edits, every one.
void TestCli::helpNamesTheUnusedBytes()
{
    // Starts with the 221 offsets and takes out those the field table edits. The help text is
    // compared with this set, so a field added to the table fails here until the help is changed.
    QSet<int> unused;
    for (int offset = 0; offset < SchemeSize; ++offset)
        unused.insert(offset);
    for (const SchemeField& field : SchemeFields())
        unused.remove(field.offset);
    const Run r = cli({"help", "show"});
    QCOMPARE(r.code, 0);
    // The sentence is found by its wording, so rewording the help means changing this expression
    // as well.
    const QRegularExpressionMatch named =
        QRegularExpression("Offsets ([0-9., and]+), which no control edits").match(r.out);
    QVERIFY2(named.hasMatch(), qPrintable(r.out));
    QSet<int> shown;
    // A piece is a run such as 3..6, which adds 3, 4, 5 and 6, or a single number. The latter does
    // not split, so its first and last end are the same and the loop adds it once.
    for (const QString& run : named.captured(1).split(QRegularExpression(", | and "))) {
        const QStringList ends = run.split("..");
        for (int offset = ends.first().toInt(); offset <= ends.last().toInt(); ++offset)
            shown.insert(offset);
    }
    QCOMPARE(shown, unused);
}

// The arguments, the exit code and a piece of what is printed. Rows whose piece ends in a newline
// also fix where the message stops, so nothing may follow the pointer to the help.
void TestCli::usageTeaches_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("holds");
    QTest::newRow("help COMMAND") << QStringList{"help", "set"} << 0 << "--dry-run";
    QTest::newRow("COMMAND --help") << QStringList{"set", "--help"} << 0 << "--dry-run";
    QTest::newRow("--help-all") << QStringList{"--help-all"} << 0 << "Commands:";
    // The file named here does not exist, yet the message is about the command: names are judged
    // only after the command is known.
    QTest::newRow("a misspelt command")
        << QStringList{"shwo", "x.wsc"} << 2 << "unknown command 'shwo'; did you mean 'show'?";
    QTest::newRow("help for a misspelt command")
        << QStringList{"help", "chek"} << 2 << "did you mean 'check'?";
    QTest::newRow("diff with one file")
        << QStringList{"diff", "a.wsc"} << 2
        << "diff takes two files; got 1; see 'zarnock-scheme help diff'\n";
    QTest::newRow("show with none")
        << QStringList{"show"} << 2
        << "show takes one file or more; got 0; see 'zarnock-scheme help show'\n";
    QTest::newRow("keys with a file")
        << QStringList{"keys", "a.wsc"} << 2
        << "keys takes no arguments; got 1; see 'zarnock-scheme help keys'\n";
    QTest::newRow("set with no assignment")
        << QStringList{"set", "a.wsc"} << 2
        << "set takes a file and at least one KEY=VALUE; got none; see 'zarnock-scheme help set'\n";
    QTest::newRow("set with no =")
        << QStringList{"set", "a.wsc", "turn_time"} << 2
        << "expected KEY=VALUE, got 'turn_time'; see 'zarnock-scheme help set'\n";
    QTest::newRow("--dry-run with show")
        << QStringList{"show", "--dry-run", "a.wsc"} << 2
        << "--dry-run and --output go with set; see 'zarnock-scheme help set'\n";
    QTest::newRow("an unknown option")
        << QStringList{"--jsno", "keys"} << 2 << "unknown option '--jsno'; did you mean '--json'?";
    QTest::newRow("no command") << QStringList{} << 2 << "no command";
    QTest::newRow("an unknown command")
        << QStringList{"bogus"} << 2 << "unknown command 'bogus'; see 'zarnock-scheme --help'\n";
    QTest::newRow("a misspelt command points to help too")
        << QStringList{"shwo"} << 2 << "did you mean 'show'? Or see 'zarnock-scheme --help'\n";
    // A leading '-' makes a name an option. The message gives both ways round it, the second with
    // the name as typed.
    QTest::newRow("an option that looks like a file")
        << QStringList{"show", "-x.wsc"} << 2
        << "unknown option '-x.wsc'; to name a file that starts with '-', put '--' before it or "
           "write './-x.wsc'\n";
}

void TestCli::usageTeaches()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, holds);
    const Run r = cli(args);
    QCOMPARE(r.code, code);
    // Help that was asked for is on standard output with code 0; an error goes to standard error.
    // A text on the wrong stream fails the row.
    QVERIFY2((code == 0 ? r.out : r.err).contains(holds), qPrintable(r.out.left(300) + r.err));
}

void TestCli::friendlierSet_data()
{
    QTest::addColumn<QString>("assignment");
    QTest::addColumn<int>("offset"); // -1: refused
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("message");
    QTest::newRow("key in capitals") << "TURN_TIME=45" << 27 << 45 << "";
    QTest::newRow("weapon key, mixed case") << "Bazooka.Ammo=infinite" << 41 << 10 << "";
    // A list takes the position of an entry as well as its text, and "3 seconds" in the next row
    // happens to be entry 3, so both give the byte 3.
    QTest::newRow("list by position") << "mine_delay=3" << 23 << 3 << "";
    QTest::newRow("list by text") << "mine_delay=3 seconds" << 23 << 3 << "";
    // The position counts the choices and is not the byte: Neither, Just mines, Just oil drums and
    // Both are 0 to 3, and position 3 is stored as 5.
    QTest::newRow("hazards by position") << "hazards=3" << 22 << 5 << "";
    QTest::newRow("list position past the end")
        << "mine_delay=5" << -1 << 0 << "(or its position, 0 to 4)";
    // A list whose entries are numbers takes the typed number as the text shown. 80 is the entry
    // "80" with the byte 79, not position 80.
    QTest::newRow("number list takes no position") << "bazooka.power=80" << 42 << 79 << "";
    QTest::newRow("no =") << "turn_time" << -1 << 0 << "expected KEY=VALUE, got 'turn_time'";
    QTest::newRow("nearest key") << "turntime=4" << -1 << 0
                                 << "unknown key 'turntime'; did you mean 'turn_time'?";
    QTest::newRow("refused ammo lists what keys shows")
        << "bazooka.ammo=10" << -1 << 0 << "0 to 9, 11 to 99, or infinite";
    // The test puts round_time=1 before the assignment of the row, so this is the second value for
    // that key. It is refused rather than letting the last one win.
    QTest::newRow("a key twice") << "round_time=3" << -1 << 0 << "key 'round_time' given twice";
}

void TestCli::friendlierSet()
{
    QFETCH(QString, assignment);
    QFETCH(int, offset);
    QFETCH(int, byte);
    QFETCH(QString, message);
    const QByteArray before = readFile(path("clean.wsc"));
    const Run r = cli({"set", path("clean.wsc"), "round_time=1", assignment});
    // A refused row checks the message and that the file kept its bytes. For ammo the same words
    // have to be in the output of keys, so that the two descriptions cannot drift apart.
    if (offset < 0) {
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(readFile(path("clean.wsc")), before);
        if (assignment.startsWith("bazooka.ammo"))
            QVERIFY(cli({"keys"}).out.contains(message));
        return;
    }
    QCOMPARE(r.code, 0);
    QCOMPARE(int(uchar(readFile(path("clean.wsc")).at(offset))), byte);
}

void TestCli::showSeveralFiles()
{
    TScheme s = cleanScheme();
    s[27] = 7;
    writeFile(path("other.wsc"), bytesOf(s));
    const Run r = cli({"show", path("clean.wsc"), path("other.wsc")});
    QCOMPARE(r.code, 0);
    const QStringList lines = r.out.split('\n');
    QCOMPARE(lines.first(), path("clean.wsc"));
    QVERIFY(lines.contains(path("other.wsc")));
    // One line in each of the two files; the full names, which head the parts, tell whose it is.
    QCOMPARE(r.out.count("turn_time"), 2);
    const QJsonArray files =
        QJsonDocument::fromJson(
            cli({"--json", "show", path("clean.wsc"), path("other.wsc")}).out.toUtf8())
            .object()
            .value("files")
            .toArray();
    QCOMPARE(files.size(), 2);
    QCOMPARE(files[1]["file"].toString(), path("other.wsc"));
    QCOMPARE(files[1]["fields"][27]["raw"].toInt(), 7);
}

void TestCli::setNeverWritesWhatTheUserMayNot_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("toOutput"); // set --output onto the file instead of set in place
    QTest::newRow("set, 0444") << 0444 << false;
    QTest::newRow("set --output, 0444") << 0444 << true;
    QTest::newRow("set --output, 0400") << 0400 << true;
    QTest::newRow("set --output, 0000") << 0000 << true;
}

// The file is owned by the user who runs set, so that user could lift the protection, and the
// folder allows renaming a new file over it. Only respect for the file's own mode makes the save
// fail, and that is what is tested.
void TestCli::setNeverWritesWhatTheUserMayNot()
{
    // The user's own file, made read-only by its owner, in a folder the user may write.
    QFETCH(int, mode);
    QFETCH(bool, toOutput);
    const QString target = path("mine.wsc");
    const QByteArray old = bytesOf(TScheme{});
    writeFile(target, old);
    // Lets the other user enter the folder and create files in it. Without this the save would
    // fail because of the folder, and the test would pass for the wrong reason.
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777), 0);
    QCOMPARE(::chmod(QFile::encodeName(path("clean.wsc")).constData(), 0644), 0);
    // Only root can give a file away. In a run by another user the file belongs to that user
    // already.
    if (::geteuid() == 0)
        QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(mode)), 0);
    const ino_t inode = inodeOf(target);

    const QStringList args =
        toOutput ? QStringList{"set", "--output", "mine.wsc", "clean.wsc", "turn_time=77"}
                 : QStringList{"set", "mine.wsc", "turn_time=77"};
    const Run r = cliAsUnprivileged(args, m_dir->path());
    QCOMPARE(r.err.trimmed(), "zarnock-scheme: mine.wsc: Permission denied");
    QCOMPARE(r.code, 2);
    // The message alone would not prove that the file was spared: the same inode shows it was not
    // replaced, the bytes that it was not written, and the listing, hidden files included, that no
    // side file stayed.
    QCOMPARE(inodeOf(target), inode);
    // Makes the file readable again for the comparison, which an ordinary user could not do at
    // mode 0000.
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    QCOMPARE(readFile(target), old);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"clean.wsc", "mine.wsc"}));
}

void TestCli::setKeepsSetIdBitsOrRefuses_data()
{
    // The user's own file, which set writes in place: one with another name, or with a group the
    // user is not of (root). The write clears its set-ID bits; set puts back what the user may
    // set, and refuses, writing nothing, where the user may not.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("error");
    // The failing case is the set-group-ID bit on a file whose group the user is not in: the
    // system does not let such a user set it again. In the 04 row the bit is the set-user-ID one,
    // which the owner may set whatever the group.
    const QString lost = "zarnock-scheme: mine.wsc: writing it would clear its set-user-ID or "
                         "set-group-ID bit, which this user may not set again";
    QTest::newRow("02664, group root") << 02664 << "group root" << lost;
    QTest::newRow("02755, group root") << 02755 << "group root" << lost;
    QTest::newRow("04664, group root") << 04664 << "group root"
                                       << "";
    // A second name is the other case for writing in place: renaming a new file over one name
    // would part it from the other.
    QTest::newRow("04755, a hard link") << 04755 << "hard link"
                                        << "";
    QTest::newRow("06775, a hard link") << 06775 << "hard link"
                                        << "";
}

void TestCli::setKeepsSetIdBitsOrRefuses()
{
    QFETCH(int, mode);
    QFETCH(QString, what);
    QFETCH(QString, error);
    if (::geteuid() != 0)
        QSKIP("only root can give a file the group root and the user nobody here");
    // Built up in this order for a reason: the content first, because writing may clear the set-ID
    // bits, then the owner, because chown may clear them as well, and the mode last.
    const QString target = path("mine.wsc");
    const QByteArray name = QFile::encodeName(target);
    writeFile(target, bytesOf(cleanScheme()));
    QStringList names{"clean.wsc", "mine.wsc"};
    if (what == "hard link") {
        QCOMPARE(::link(name.constData(), QFile::encodeName(path("other.wsc")).constData()), 0);
        names.append("other.wsc");
    }
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777), 0);
    QCOMPARE(::chown(name.constData(), 65534, what == "group root" ? 0 : 65534), 0);
    QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
    const ino_t inode = inodeOf(target);

    const Run r = cliAsUnprivileged({"set", "mine.wsc", "turn_time=77"}, m_dir->path());
    QCOMPARE(r.err.trimmed(), error);
    QCOMPARE(r.code, error.isEmpty() ? 0 : 2);
    // The inode has to stay in both outcomes: a successful save wrote the file in place, a refused
    // one did nothing.
    QCOMPARE(inodeOf(target), inode);
    QCOMPARE(QFileInfo(target).size(), qint64(SchemeSize));
    // On success the byte at 27 is the new 77; after a refusal it is still the 189 of the clean
    // scheme.
    QCOMPARE(std::uint8_t(readFile(target).at(27)), error.isEmpty() ? 77 : cleanScheme()[27]);
    struct stat info
    {
    };
    QCOMPARE(::stat(name.constData(), &info), 0);
    // The mode is compared with its set-ID bits, and is the same whether the save went through or
    // was refused.
    QCOMPARE(int(info.st_mode & 07777), mode);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             names);
}

void TestCli::emptyOutputIsAUsageError_data()
{
    // What a script with an unset $OUT runs.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // Three spellings of the same mistake. If an empty name were taken as no --output at all, set
    // would change clean.wsc in place, the file the caller meant to keep.
    QTest::newRow("--output=") << QStringList{"set", "--output=", "clean.wsc", "turn_time=5"}
                               << "--output needs a file name; nothing was done";
    QTest::newRow("--output ''") << QStringList{"set", "--output", "", "clean.wsc", "turn_time=5"}
                                 << "--output needs a file name; nothing was done";
    // The message repeats the option as it was typed, -o here and --output above.
    QTest::newRow("-o ''") << QStringList{"set", "clean.wsc", "-o", "", "turn_time=5"}
                           << "-o needs a file name; nothing was done";
}

void TestCli::emptyOutputIsAUsageError()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QProcess p;
    p.setWorkingDirectory(m_dir->path());
    p.start(QStringLiteral(CLI_PATH), args);
    if (!ended(p))
        return;
    QCOMPARE(p.exitCode(), 2);
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()).trimmed(), "zarnock-scheme: " + message);
    // Nothing was done, as the message says: the input still has its first bytes.
    QCOMPARE(readFile(path("clean.wsc")), bytesOf(cleanScheme()));
}

void TestCli::killedSetLeavesOldOrNew()
{
    // Each round sets another turn time and is killed at a random moment of its run: the file
    // then holds the old record or the new one, whole, and the folder holds nothing else.
    const QString target = path("clean.wsc");
    // The whole record expected for a turn time; any other content after a kill is a torn or lost
    // save.
    const auto recordWith = [](int turnTime) {
        TScheme s = cleanScheme();
        s[27] = std::uint8_t(turnTime);
        return bytesOf(s);
    };
    QElapsedTimer took;
    // Times one full run, so that the kills below are spread over the length of a run on this
    // machine. The lower limit of 1000 microseconds keeps the range for the random moment from
    // being too small to be of use.
    took.start();
    QCOMPARE(program({"set", target, "turn_time=1"}).code, 0);
    const qint64 runUs = std::max<qint64>(took.nsecsElapsed() / 1000, 1000);
    QByteArray now = recordWith(1);
    // The moments are drawn from a seed, printed, that ZSE_TEST_SEED gives back to replay them.
    bool given = false;
    // given is true only if the variable holds a number, so an unset or unreadable value leads to
    // a random seed and not to seed 0.
    const quint32 seed = quint32(qEnvironmentVariable("ZSE_TEST_SEED").toUInt(&given));
    const quint32 used = given ? seed : QRandomGenerator::global()->generate();
    qInfo("seed %u (ZSE_TEST_SEED=%u replays the moments of the kills)", used, used);
    QRandomGenerator moments(used);
    int killedMidway = 0;
    for (int round = 0; round < 200; ++round) {
        // Alternates between 2 and 3, so that in each round the new record differs from the one
        // before, and old and new can be told apart.
        const int turnTime = 2 + round % 2;
        QProcess p;
        p.start(QStringLiteral(CLI_PATH),
                {"set", target, QStringLiteral("turn_time=%1").arg(turnTime)});
        // The delay counts from the start of the program. Nothing between here and the kill lets
        // QProcess notice that the child has ended, so processId() still gives its pid; afterwards
        // it would give 0, which ::kill takes as the test's own process group.
        QVERIFY2(p.waitForStarted(10000), qPrintable(p.errorString()));
        ::usleep(useconds_t(moments.bounded(runUs)));
        ::kill(pid_t(p.processId()), SIGKILL);
        if (!ended(p, 10000))
            return;
        // A run that finished before its signal has a normal exit and is not counted.
        killedMidway += p.exitStatus() == QProcess::CrashExit;
        const QByteArray bytes = readFile(target);
        QVERIFY2(bytes == now || bytes == recordWith(turnTime),
                 qPrintable(QStringLiteral("seed %1, round %2: %3 bytes")
                                .arg(used)
                                .arg(round)
                                .arg(bytes.size())));
        // Whichever record is there becomes the old one of the next round, since a killed save may
        // or may not have taken effect.
        now = bytes;
    }
    // Guards the test itself: if hardly any of the 200 runs were hit, the checks above would have
    // passed without proving a thing.
    QVERIFY2(killedMidway > 20,
             qPrintable(QStringLiteral("seed %1: %2 killed midway").arg(used).arg(killedMidway)));
    // A kill between naming the new content and renaming it leaves one side file for that
    // name, which the next save of the file takes away.
    QCOMPARE(program({"set", target, "turn_time=4"}).code, 0);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"clean.wsc"});
    QCOMPARE(readFile(target), recordWith(4));
}

void TestCli::setSyncsBeforeNaming()
{
    // The new content reaches the disk before any name leads to it, and the folder after the
    // rename, a new file and a replaced one alike: a crash then leaves the old record or the new
    // one, never an empty file, and a crash after the save never brings the old one back.
    for (const QString& target : {QStringLiteral("new.wsc"), QStringLiteral("clean.wsc")}) {
        // The preloaded library writes the log, one step on a line. The order wanted is "sync file
        // ...", then "name" with the target, then "sync folder" with the folder. The log is
        // removed before and after, so the second target does not see the steps of the first.
        const QString log = path("sync.log");
        QFile::remove(log);
        const Run run =
            preloaded(SYNCLOG_PATH, {"set", "--output", target, "clean.wsc", "turn_time=9"},
                      m_dir->path(), {{"ZSE_SYNC_LOG", log}});
        QCOMPARE(run.code, 0);
        const QStringList steps = QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts);
        QFile::remove(log);
        QVERIFY2(steps.contains("name " + target), qPrintable(steps.join(", ")));
        // The first naming of any file counts, not just that of the target, because a side name
        // too would lead to content that is not on the disk yet. The expressions have to match a
        // whole entry.
        const qsizetype firstName = steps.indexOf(QRegularExpression("name .*"));
        const qsizetype fileSynced = steps.indexOf(QRegularExpression("sync file .*"));
        QVERIFY2(fileSynced >= 0 && fileSynced < firstName, qPrintable(steps.join(", ")));
        const QString folder = "sync folder " + QFileInfo(m_dir->path()).fileName();
        // Searches from the last naming of the target onward: a sync of the folder before that
        // point would not cover the rename.
        QVERIFY2(steps.indexOf(folder, steps.lastIndexOf("name " + target)) >= 0,
                 qPrintable(steps.join(", ")));
    }
}

void TestCli::setWithoutUnnamedFilesOrNoReplaceRenames_data()
{
    // A new file and a replaced one, on a file system like some FUSE ones, and what is at the side
    // name the save gives its new content. What an earlier save killed midway may have left: a
    // file, or a second name of the target itself (killed between linking the new file to its
    // name and dropping the side name), at the side name or, where a folder holds that, at one
    // with a random ending. Or what other saves do meanwhile: take the new file for a leftover
    // before it is locked and put their own there ("taken"), or rename a leftover away and put
    // theirs there while this save locks it to remove it ("swapped"). A second name of a file
    // that another user made is theirs, even under a side name. What stays at the side name
    // ("side") and at one with a random ending ("random"), and the target's links after.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("leftover");
    QTest::addColumn<QStringList>("stays");
    QTest::addColumn<int>("links");
    // Adds a row with the usual outcome as default: nothing left beside the target, and the target
    // with a single link.
    const auto row = [](const char* name, const char* target, const char* leftover,
                        const QStringList& stays = {}, int links = 1) {
        QTest::newRow(name) << QString(target) << QString(leftover) << stays << links;
    };
    row("a new file", "new.wsc", "");
    row("a replaced file", "clean.wsc", "");
    row("a replaced file, past a leftover", "clean.wsc", "file");
    row("a replaced file with a side name of its own", "clean.wsc", "second name");
    // Here "side" is the folder that the test makes to block the plain side name. It has to stay,
    // while the second name with the random ending goes.
    row("a replaced file with a random side name of its own", "clean.wsc", "random second name",
        {"side"});
    // The links tell the story: the target was not parted from a name that belongs to someone
    // else, so both names still lead to one file and the count is 2.
    row("another user's file with a random side name of theirs", "clean.wsc",
        "another's random second name", {"side", "random"}, 2);
    row("a new file whose side file is taken", "new.wsc", "taken");
    row("a replaced file whose side file is taken", "clean.wsc", "taken");
    // What stays at the side name is the file of the other save, put there during the run, and not
    // the leftover.
    row("a replaced file past a leftover swapped for another save's", "clean.wsc", "swapped",
        {"side"});
    row("a replaced file past a leftover with a random ending", "clean.wsc", "random leftover");
}

void TestCli::setWithoutUnnamedFilesOrNoReplaceRenames()
{
    QFETCH(QString, target);
    QFETCH(QString, leftover);
    QFETCH(QStringList, stays);
    QFETCH(int, links);
    // Asks the code under test for the side name, so the leftovers are put where a save of this
    // target will look.
    const QString sideBase = QString::fromLatin1(SafeFile::sideName(target.toLatin1()));
    const QString side = path(sideBase);
    // An example of a side name with a random ending, as a save takes when the plain one is
    // blocked.
    const QString random = side + "-k2x9q";
    const auto link = [&](const QString& to) {
        return ::link(QFile::encodeName(path(target)).constData(),
                      QFile::encodeName(to).constData());
    };
    if (leftover == "file" || leftover == "swapped")
        writeFile(side, "half");
    // A hard link to the target itself, as after a kill between linking and dropping the side
    // name; it shares the target's inode and raises its link count.
    if (leftover == "second name")
        QCOMPARE(link(side), 0);
    // Matches two kinds, the user's own file and the one given to another user below. In both a
    // folder occupies the plain side name, which is what leads a save to random endings.
    if (leftover.endsWith("random second name")) {
        QVERIFY(QDir(m_dir->path()).mkdir(sideBase));
        QCOMPARE(link(random), 0);
    }
    if (leftover == "another's random second name") {
        if (::geteuid() != 0)
            QSKIP("only root can give the file to another user here");
        QCOMPARE(::chown(QFile::encodeName(path(target)).constData(), 1, 1), 0); // daemon
    }
    if (leftover == "random leftover")
        writeFile(random, "half");
    // The library moves this file to the side name during the run. That is why "other" is missing
    // from the files expected at the end, and why its content is looked for at the side name.
    if (leftover == "swapped")
        writeFile(path("other"), "another save's");
    // Both switches are passed in every row, and an empty value leaves one off. The save itself
    // must succeed in each row, whatever stood in its way.
    const Run run = preloaded(PLAINFS_PATH, {"set", "--output", target, "clean.wsc", "turn_time=9"},
                              m_dir->path(),
                              {{"ZSE_TAKE_SIDE_FILE", leftover == "taken" ? "1" : ""},
                               {"ZSE_SWAP_SIDE_FILE", leftover == "swapped" ? path("other") : ""}});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    TScheme expected = cleanScheme();
    expected[27] = 9;
    QCOMPARE(readFile(path(target)), bytesOf(expected));
    // The target may be clean.wsc itself, so the double entry is removed; sorting puts the names
    // in the order in which the folder is listed.
    QStringList files{"clean.wsc", target};
    if (stays.contains("side"))
        files.append(sideBase);
    if (stays.contains("random"))
        files.append(sideBase + "-k2x9q");
    files.removeDuplicates();
    files.sort();
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             files);
    if (leftover == "swapped")
        QCOMPARE(readFile(side), QByteArray("another save's"));
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path(target)).constData(), &info), 0);
    // One link means that no second name of the new file stayed behind, even outside the names
    // listed above.
    QCOMPARE(info.st_nlink, nlink_t(links));
}

void TestCli::jsonReportsEveryFileAndEachErrorOnALine_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("show") << "show";
    QTest::newRow("check") << "check";
}

void TestCli::jsonReportsEveryFileAndEachErrorOnALine()
{
    // Readable files around two that are not: every readable one is in the result, each
    // failure is listed in it and is one JSON line on standard error.
    QFETCH(QString, command);
    // The names are chosen for trouble too: one holds quotes, which JSON has to escape, and comes
    // after the two bad files, so a command that stops at the first failure misses it.
    TScheme other = cleanScheme();
    other[8] = 2; // a byte the editor's save changes
    writeFile(path("b \"quoted\".wsc"), bytesOf(other));
    writeFile(path("short.wsc"), "abc");
    const Run r = program({"--json", command, path("clean.wsc"), path("missing.wsc"),
                           path("short.wsc"), path("b \"quoted\".wsc")});
    QCOMPARE(r.code, 2);
    const QStringList errorLines = r.err.split('\n');
    // Two errors, each with its line end, split into two lines and an empty last piece.
    QCOMPARE(errorLines.size(), 3);
    QVERIFY(errorLines.last().isEmpty()); // every line ends in a newline
    for (int i = 0; i < 2; ++i) {
        QJsonParseError parsing{};
        const QJsonObject e = QJsonDocument::fromJson(errorLines[i].toUtf8(), &parsing).object();
        QVERIFY2(parsing.error == QJsonParseError::NoError, qPrintable(errorLines[i]));
        QCOMPARE(e.value("file").toString(), path(i == 0 ? "missing.wsc" : "short.wsc"));
    }
    QJsonParseError parsing{};
    const QJsonObject result = QJsonDocument::fromJson(r.out.toUtf8(), &parsing).object();
    QVERIFY2(parsing.error == QJsonParseError::NoError, qPrintable(r.out.left(300)));
    QCOMPARE(result.value("format").toInt(), 1);
    const QJsonArray files = result.value("files").toArray();
    // The files keep the order of the arguments, with the unreadable ones left out rather than
    // given as empty entries.
    QCOMPARE(files.size(), 2);
    QCOMPARE(files[0]["file"].toString(), path("clean.wsc"));
    QCOMPARE(files[1]["file"].toString(), path("b \"quoted\".wsc"));
    if (command == "show") {
        QCOMPARE(files[1]["fields"][8]["raw"].toInt(), 2);
        QCOMPARE(files[1]["fields"].toArray().size(), SchemeSize);
    } else {
        // check says whether a scheme survives a save and lists the bytes that change, here offset
        // 8; show gives the fields themselves.
        QVERIFY(files[0]["survives"].toBool());
        QCOMPARE(files[1]["changes"][0]["offset"].toInt(), 8);
    }
    QCOMPARE(result.value("errors").toArray(),
             QJsonArray({QJsonObject{{"file", path("missing.wsc")},
                                     {"error", "No such file or directory"}},
                         QJsonObject{{"file", path("short.wsc")},
                                     {"error", "3 bytes; a scheme file has 221"}}}));
    // Compact: each file's object is one line of its own, written as it is read.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // The four lines are the opening, one for each of the two readable files, and the closing line
    // with the errors.
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[1].startsWith("{\"file\":\"" + path("clean.wsc")));
}

void TestCli::jsonGivesEveryNameBack_data()
{
    // A file name may hold any character but '/' and NUL.
    QTest::addColumn<QString>("name");
    for (char16_t c = 0x01; c < 0x20; ++c)
        QTest::addRow("U+%04X", unsigned(c))
            << QStringLiteral("a") + QChar(c) + QStringLiteral("b.wsc");
    QTest::newRow("quote") << "say \"hi\".wsc";
    QTest::newRow("backslash") << "back\\slash\\.wsc";
    QTest::newRow("non-ASCII") << QStringLiteral("Pâté, 羊 and \U0001F411.wsc");
}

void TestCli::jsonGivesEveryNameBack()
{
    // The file read and the one missing are each named in one line of JSON that parses and
    // gives the name back.
    QFETCH(QString, name);
    // The bare name exists and the one with "-missing" does not, so one run puts the name into
    // both the result and an error.
    writeFile(path(name), bytesOf(cleanScheme()));
    for (const QString& command : {QStringLiteral("show"), QStringLiteral("check")}) {
        const Run r = cli({"--json", command, path(name), path(name + "-missing")});
        QCOMPARE(r.code, 2);
        // Looked for separately from parsing, as Qt's parser would accept what stricter readers
        // reject.
        QCOMPARE(rawControlInString(r.out), -1);
        QCOMPARE(rawControlInString(r.err), -1);
        QJsonParseError parsing{};
        const QJsonObject result = QJsonDocument::fromJson(r.out.toUtf8(), &parsing).object();
        QVERIFY2(parsing.error == QJsonParseError::NoError, qPrintable(parsing.errorString()));
        QCOMPARE(result.value("files")[0]["file"].toString(), path(name));
        const QStringList errorLines = r.err.split(u'\n');
        QCOMPARE(errorLines.size(), 2);
        const QJsonObject error =
            QJsonDocument::fromJson(errorLines[0].toUtf8(), &parsing).object();
        QVERIFY2(parsing.error == QJsonParseError::NoError, qPrintable(parsing.errorString()));
        QCOMPARE(error.value("file").toString(), path(name + "-missing"));
    }
}

void TestCli::argumentsAsScriptsExpect_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // standard error, whole
    // After "--" nothing is an option any more. That the message is about a missing file proves
    // that the word was taken as a name.
    QTest::newRow("-- makes --json a file name")
        << QStringList{"show", "--", "--json"}
        << "zarnock-scheme: --json: No such file or directory\n";
    QTest::newRow("-- makes -o a file name")
        << QStringList{"check", "--", "-o"} << "zarnock-scheme: -o: No such file or directory\n";
    QTest::newRow("diff reads standard input once")
        << QStringList{"diff", "-", "-"}
        << "zarnock-scheme: standard input can be read only once; give one of the two schemes "
           "as a file\n";
    QTest::newRow("--version with a command")
        << QStringList{"--version", "show", "x.wsc"}
        << "zarnock-scheme: --version takes no other arguments\n";
}

// Real processes, started inside the folder with clean.wsc as standard input. The row that names
// "-" twice thus has a readable input and is refused for the repetition alone. Output is expected
// to be empty, so no part of a result is printed before the error.
void TestCli::argumentsAsScriptsExpect()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QProcess p;
    p.setWorkingDirectory(m_dir->path());
    p.setStandardInputFile(path("clean.wsc"));
    p.start(QStringLiteral(CLI_PATH), args);
    if (!ended(p))
        return;
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()), error);
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardOutput().isEmpty());
}

// For the reader that has left, the shell opens the FIFO for reading and writing on descriptor 4,
// which does not wait for a partner, then for writing on 5, and closes 4. With SIGPIPE ignored, a
// setting that exec passes on, a write to 5 fails with "Broken pipe" instead of ending the
// program.
void TestCli::everyWriteIsChecked_data()
{
    // Every command that writes, to an output that fails each way a script meets: a full disk,
    // a file that may not grow, a closed standard output, a reader that left (with SIGPIPE
    // ignored, as many a supervisor starts us). The command must fail with the reason, once.
    QTest::addColumn<QString>("script"); // $0 is the program
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("written"); // set wrote its file before its output failed
    const QList<std::pair<const char*, const char*>> commands{
        {"show", "show clean.wsc"},
        {"diff", "diff clean.wsc odd.wsc"},
        {"check", "check odd.wsc"},
        {"keys", "keys"},
        {"set -o -", "set -o - clean.wsc turn_time=5"},
        {"set --dry-run", "set --dry-run clean.wsc turn_time=5"},
        {"help", "help"},
        {"--version", "--version"}};
    // What the shell does first, and the output it gives the program.
    const QList<std::tuple<const char*, const char*, const char*, const char*>> outputs{
        {"a full disk", "", ">/dev/full", "No space left on device"},
        {"a file-size limit", "ulimit -f 0 && ", ">limited.out", "File too large"},
        {"a closed output", "", ">&-", "Bad file descriptor"},
        // Descriptor 5: a pipe's writing end whose only reader is closed before the program runs.
        {"a reader gone", "mkfifo gone && exec 4<>gone 5>gone 4<&- && rm gone && trap '' PIPE && ",
         ">&5", "Broken pipe"}};
    // Eight commands, with and without --json, on four outputs make 64 rows. Below them come three
    // for a set that has already saved its file and two for a write that is cut short.
    for (const auto& [name, command] : commands)
        for (const bool json : {false, true})
            for (const auto& [where, before, redirect, reason] : outputs)
                QTest::addRow("%s%s, %s", json ? "--json " : "", name, where)
                    << QStringLiteral("%1exec \"$0\" %2%3 %4")
                           .arg(before, json ? "--json " : "", command, redirect)
                    << reason << false;
    // set says what it wrote only with --json: the file is written, and the error says so. (A
    // file-size limit stops the file's own write.)
    for (const auto& [where, before, redirect, reason] : outputs)
        if (std::string_view(before).empty() || std::string_view(before).starts_with("mkfifo"))
            QTest::addRow("--json set, %s", where)
                << QStringLiteral("%1exec \"$0\" --json set clean.wsc turn_time=5 %2")
                       .arg(before, redirect)
                << reason << true;
    // A file that takes the first 512 bytes and no more: the first write is cut short.
    for (const bool json : {false, true})
        QTest::addRow("%sshow, a file filled midway", json ? "--json " : "")
            << QStringLiteral("ulimit -f 1 && exec \"$0\" %1show clean.wsc >limited.out")
                   .arg(json ? "--json " : "")
            << "File too large" << false;
}

void TestCli::everyWriteIsChecked()
{
    QFETCH(QString, script);
    QFETCH(QString, reason);
    QFETCH(bool, written);
    TScheme odd = cleanScheme();
    odd[8] = 2; // a byte the editor's save changes, so that check has something to say
    writeFile(path("odd.wsc"), bytesOf(odd));
    const Run r = shell(script, m_dir->path());
    QCOMPARE(r.code, 2);
    const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    // Exactly one line: a failure met while writing and again when closing the output must not be
    // told twice.
    QCOMPARE(lines.size(), 1);
    // "written; " in front tells the caller that the file has been changed although the command
    // failed, so that running it again is not the only way to find out. Only then does the error
    // also name the file.
    const QString said = (written ? "written; standard output: " : "standard output: ") + reason;
    if (script.contains("--json")) {
        const QJsonObject error = QJsonDocument::fromJson(lines[0].toUtf8()).object();
        QCOMPARE(error.value("error").toString(), said);
        QCOMPARE(error.value("file").toString(), written ? "clean.wsc" : QString());
    } else {
        QCOMPARE(lines[0], "zarnock-scheme: " + said);
    }
    // The file is compared as well as the message: turn_time is 5 where set saved in place, and
    // the 189 of the clean scheme in the other rows.
    QCOMPARE(readFile(path("clean.wsc")).at(27), char(written ? 5 : cleanScheme()[27]));
}

void TestCli::setRefusesATerminal()
{
    // A record's raw bytes on a terminal help nobody and may upset it: a pseudo-terminal, as a
    // person at a shell has, gets a pointer to the ways that work instead.
    QProcess p;
    p.setWorkingDirectory(m_dir->path());
    // script runs the command on a pseudo-terminal: -q leaves out its own messages, -e returns the
    // command's exit code and -c gives the command; the log goes to /dev/null. Both streams of the
    // program end on that terminal, so its error is read from the standard output of script.
    p.start("script", {"-qec", QStringLiteral("'%1' set -o - clean.wsc turn_time=5").arg(CLI_PATH),
                       "/dev/null"});
    if (!ended(p))
        return;
    const QString seen = QString::fromUtf8(p.readAllStandardOutput());
    QCOMPARE(p.exitCode(), 2);
    QVERIFY2(seen.contains("zarnock-scheme: standard output is a terminal; redirect it or give "
                           "-o FILE"),
             qPrintable(seen + p.readAllStandardError()));
    QVERIFY2(seen.trimmed().count('\n') == 0, qPrintable(seen)); // the message alone
}

// Neither special file would let a plain read come to an end: the FIFO has a writer that stays
// silent, and /dev/zero gives bytes without limit.
void TestCli::namedStreamsNeverKeepUsWaiting_data()
{
    QTest::addColumn<bool>("json");
    QTest::addColumn<QString>("special"); // what stands between the readable files
    QTest::newRow("a FIFO with a silent writer") << false << "fifo";
    QTest::newRow("--json, a FIFO with a silent writer") << true << "fifo";
    QTest::newRow("a device") << false << "/dev/zero";
    QTest::newRow("--json, a device") << true << "/dev/zero";
}

void TestCli::namedStreamsNeverKeepUsWaiting()
{
    // What another user leaves in a shared folder must not stop a command over it: the FIFO has
    // a writer (this test holds it open) that never writes.
    QFETCH(bool, json);
    QFETCH(QString, special);
    QString name = special;
    int writer = -1;
    if (special == "fifo") {
        name = path("b.wsc");
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0644), 0);
        // Opening for reading and writing does not wait, while opening a FIFO for writing alone
        // would block until a reader comes. O_CLOEXEC keeps the descriptor out of the programs
        // started below, so the test is the sole writer.
        writer = ::open(QFile::encodeName(name).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(writer >= 0);
    }
    // A failed comparison returns from the function at once, so the descriptor is closed by a
    // guard and not at the end.
    const auto closeWriter = qScopeGuard([&] {
        if (writer >= 0)
            ::close(writer);
    });
    writeFile(path("c.wsc"), bytesOf(cleanScheme()));
    for (const QString& command : {QStringLiteral("show"), QStringLiteral("check")}) {
        QProcess p;
        // The special file stands between two readable ones: the command has to pass over it and
        // still deal with the third.
        QStringList args{command, path("clean.wsc"), name, path("c.wsc")};
        if (json)
            args.prepend("--json");
        p.start(QStringLiteral(CLI_PATH), args);
        if (!ended(p, 10000)) // still waiting
            return;
        QCOMPARE(p.exitCode(), 2);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        if (json) {
            const QJsonObject o = QJsonDocument::fromJson(out.toUtf8()).object();
            QCOMPARE(o["files"][0]["file"].toString(), path("clean.wsc"));
            QCOMPARE(o["files"][1]["file"].toString(), path("c.wsc"));
            QCOMPARE(o["errors"].toArray(),
                     QJsonArray({QJsonObject{{"file", name}, {"error", "Not a regular file"}}}));
        } else {
            QCOMPARE(err, "zarnock-scheme: " + name + ": Not a regular file\n");
            // The lines that hold the folder's path are the headings of the files shown. The FIFO
            // lies in the same folder, so it would appear here if show had printed a heading for
            // it. For check there is nothing to compare, as clean schemes give no output.
            if (command == "show")
                QCOMPARE(out.split('\n').filter(path("")),
                         QStringList({path("clean.wsc"), path("c.wsc")}));
        }
    }
    // diff needs both files and cannot go on without one, so it is tested apart from the loop,
    // with the special file as the second.
    QStringList diffArgs{"diff", path("clean.wsc"), name};
    if (json)
        diffArgs.prepend("--json");
    QProcess diff;
    diff.start(QStringLiteral(CLI_PATH), diffArgs);
    if (!ended(diff, 10000))
        return;
    QCOMPARE(diff.exitCode(), 2);
    QVERIFY(diff.readAllStandardError().contains("Not a regular file"));
}

void TestCli::eachFileIsWrittenBeforeTheNext_data()
{
    QTest::addColumn<QStringList>("command");
    // The stream is named as "-" and also as /dev/stdin, which is opened by name like a file and
    // could take another path through the program.
    QTest::addColumn<QString>("second"); // a stream that comes when the test sends it
    QTest::newRow("show") << QStringList{"show"} << "-";
    QTest::newRow("check") << QStringList{"check"} << "-";
    QTest::newRow("--json show") << QStringList{"--json", "show"} << "-";
    QTest::newRow("--json check") << QStringList{"--json", "check"} << "-";
    QTest::newRow("show, through /dev/stdin") << QStringList{"show"} << "/dev/stdin";
    QTest::newRow("--json check, through /dev/stdin")
        << QStringList{"--json", "check"} << "/dev/stdin";
}

void TestCli::eachFileIsWrittenBeforeTheNext()
{
    // The second file is a stream that is sent only once the first file's result is out: a
    // program that waits for the second before writing the first never gets it.
    QFETCH(QStringList, command);
    QFETCH(QString, second);
    TScheme odd = cleanScheme();
    odd[8] = 2; // a byte the editor's save changes, so that check has something to say
    writeFile(path("odd.wsc"), bytesOf(odd));
    const bool json = command.first() == "--json";
    const bool show = command.last() == "show";
    QProcess p;
    p.start(QStringLiteral(CLI_PATH), command + QStringList{path("odd.wsc"), second});
    QVERIFY(p.waitForStarted(10000));
    const QString changeLine =
        path("odd.wsc") + ": offset 8 round_time_display: byte 2, the editor saves 1\n";
    QByteArray out;
    // Tells whether the first result is complete. Output may arrive in pieces, and half a JSON
    // line does not parse and so counts as not there; show in text is complete at 2 + 221 line
    // ends, check at its single line.
    const auto firstIsOut = [&] {
        if (json) { // the first file's object, whole, on the line after the opening one
            const QByteArray line = out.mid(out.indexOf('\n') + 1).trimmed();
            return !line.isEmpty() &&
                   QJsonDocument::fromJson(line).object().value("file") == path("odd.wsc");
        }
        return show ? out.count('\n') == 2 + SchemeSize : QString::fromUtf8(out) == changeLine;
    };
    QDeadlineTimer deadline(10000);
    // Ends when the first result is out, when ten seconds are over or when the program has
    // stopped. The wait is given at least 1 ms, since the time left may have reached 0 by then.
    while (!firstIsOut() && !deadline.hasExpired() && p.state() == QProcess::Running) {
        p.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        out += p.readAllStandardOutput();
    }
    // Noted before the second file is sent: output that comes afterwards would no longer show
    // which of the two was first.
    const bool firstWasOut = firstIsOut();
    // Sent whether or not the first result came, and the channel is closed, so that a program that
    // did wait can finish too and the test fails with a clear message instead of a timeout.
    p.write(bytesOf(cleanScheme()));
    p.closeWriteChannel();
    if (!ended(p, 10000))
        return;
    QVERIFY2(firstWasOut, "the first file's result waited for the second file");
    QCOMPARE(p.exitCode(), show ? 0 : 1);
}

void TestCli::namesAreBytes_data()
{
    // A name's bytes, and how text shows it.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("valid UTF-8") << QByteArray("caf\xc3\xa9.wsc") << QString::fromUtf8("café.wsc");
    // A byte that is no part of valid UTF-8 is shown as \x and two hex digits, so the text tells
    // names apart that plain decoding would make equal.
    QTest::newRow("a Latin-1 byte") << QByteArray("bad\xff.wsc") << "bad\\xff.wsc";
    // These two bytes are a forbidden long form of '/'. Each is escaped by itself; decoding them
    // would put a path separator into a name that has none.
    QTest::newRow("an overlong slash") << QByteArray("a\xc0\xaf.wsc") << "a\\xc0\\xaf.wsc";
    QTest::newRow("an encoded surrogate") << QByteArray("\xed\xa0\x80") << "\\xed\\xa0\\x80";
    QTest::newRow("a sequence cut short") << QByteArray("\xe2\x82.wsc") << "\\xe2\\x82.wsc";
    // The replacement character as a real part of a name is valid UTF-8. It must not be mistaken
    // for the mark of a byte that could not be decoded, so it is shown as it is.
    QTest::newRow("U+FFFD itself")
        << QByteArray("\xef\xbf\xbd") << QString::fromUtf8("\xef\xbf\xbd");
}

void TestCli::namesAreBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString name = decodeName(bytes);
    // The way back gives the same bytes, the invalid ones included; a file could not be opened
    // again under its name otherwise.
    QCOMPARE(nameBytes(name), bytes);
    QCOMPARE(shownText(name), text);
    QCOMPARE(hasUndecodableBytes(name), text.contains("\\x"));
    // JSON text cannot carry the raw bytes, so each escape of the expected text stands for one
    // U+FFFD: the name with c0 and af gets two of them.
    QCOMPARE(nameAsJson(name), QString(text).replace(QRegularExpression("\\\\x[0-9a-f]{2}"),
                                                     QString(QChar::ReplacementCharacter)));
}

void TestCli::undecodableNamesAreRead_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("--json") << true;
}

void TestCli::undecodableNamesAreRead()
{
    // "bad\xff.wsc" is no UTF-8; decoded, it would read U+FFFD, whose UTF-8 names another file,
    // which must be left alone. Qt decodes every name it meets, so the shell makes and removes
    // the files with such names.
    QFETCH(bool, json);
    const QString other = QString::fromUtf8("bad\xef\xbf\xbd.wsc");
    // The file a decoded name would reach by mistake. It holds zeros and must still hold them
    // after the set in the script.
    writeFile(path(other), bytesOf(TScheme{}));
    writeFile(path("short.wsc"), "abc");
    // The script's exit code tells which step went wrong: 9 if the copy could not be made, 8 if
    // set failed and 7 if the copy is still equal to clean.wsc after it. Otherwise it is that of
    // check, 2. The first line of the show goes to standard error so that standard output is left
    // to the result of check.
    const Run r =
        shell(QStringLiteral("bad=$(printf 'bad\\377.wsc') && cp clean.wsc \"$bad\" || exit 9\n"
                             "\"$0\" %1 check clean.wsc \"$bad\" short.wsc; code=$?\n"
                             "\"$0\" set \"$bad\" turn_time=45 || code=8\n"
                             "cmp -s clean.wsc \"$bad\" && code=7\n"
                             "\"$0\" show \"$bad\" | head -n 1 >&2\n"
                             "\"$0\" show \"$(printf 'gone\\377.wsc')\"\n"
                             "rm \"$bad\"; exit $code")
                  .arg(json ? "--json" : ""),
              m_dir->path());
    QCOMPARE(r.code, 2); // the short file
    QCOMPARE(readFile(path(other)), bytesOf(TScheme{}));
    if (json) {
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        const QJsonArray files = o["files"].toArray();
        QCOMPARE(files.size(), 2);
        QCOMPARE(files[1]["file"].toString(), QString::fromUtf8("bad\xef\xbf\xbd.wsc"));
        // The name in JSON is no longer exact, so fileBytes gives the real bytes in base64. Names
        // that decode well, such as clean.wsc, do without it, so its presence alone tells a reader
        // which to use.
        QCOMPARE(QByteArray::fromBase64(files[1]["fileBytes"].toString().toLatin1()),
                 QByteArray("bad\xff.wsc"));
        QVERIFY(!files[0].toObject().contains("fileBytes"));
        QCOMPARE(o["errors"][0]["file"].toString(), "short.wsc");
    } else {
        QVERIFY2(r.err.startsWith("zarnock-scheme: short.wsc: 3 bytes"), qPrintable(r.err));
    }
    // The last steps run without --json in both rows, so the end of standard error is the same:
    // the heading of show, then the message for the missing file, both with the byte escaped.
    QVERIFY2(r.err.endsWith("\nbad\\xff.wsc\n"
                            "zarnock-scheme: gone\\xff.wsc: No such file or directory\n"),
             qPrintable(r.err));
}

void TestCli::jsonSetSaysWhatItDoes_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("written"); // empty: nothing
    QTest::newRow("--dry-run") << QStringList{"--dry-run"} << "";
    QTest::newRow("in place") << QStringList{} << "clean.wsc";
    QTest::newRow("--output") << QStringList{"-o", "new.wsc"} << "new.wsc";
}

void TestCli::jsonSetSaysWhatItDoes()
{
    QFETCH(QStringList, options);
    QFETCH(QString, written);
    const QString file = path("clean.wsc");
    const int before = cleanScheme()[27];
    // The row gives a bare name, but this run is in-process and not in the folder, so the name is
    // made a full path first.
    if (options.value(0) == "-o")
        options[1] = path(options[1]);
    const Run r = cli(QStringList{"--json", "set"} + options +
                      QStringList{file, "turn_time=45", "hazards=Just oil drums"});
    QCOMPARE(r.code, 0);
    QJsonParseError parsing{};
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8(), &parsing).object();
    QVERIFY2(parsing.error == QJsonParseError::NoError, qPrintable(r.out));
    QCOMPARE(o["format"].toInt(), 1);
    QCOMPARE(o["file"].toString(), file);
    // dryRun and written go together: with nothing written, written is null rather than an empty
    // name; otherwise it is the file that was changed, which with -o is not the one that was read.
    QCOMPARE(o["dryRun"].toBool(), written.isEmpty());
    if (written.isEmpty())
        QVERIFY(o["written"].isNull());
    else
        QCOMPARE(o["written"].toString(), path(written));
    // Only what changes: hazards is given the value it has.
    const QJsonArray changes = o["changes"].toArray();
    QCOMPARE(changes.size(), 1);
    // Each change gives the field before and after in the same shape that show uses, so a reader
    // needs one routine for both.
    QCOMPARE(changes[0].toObject().keys(), QStringList({"after", "before", "key", "offset"}));
    QCOMPARE(changes[0]["key"].toString(), "turn_time");
    QCOMPARE(changes[0]["before"]["raw"].toInt(), before);
    QCOMPARE(changes[0]["after"]["value"].toInt(), 45);
    QCOMPARE(changes[0]["after"].toObject().keys(),
             QStringList({"key", "offset", "raw", "refusedBySave", "savedAs", "value"}));
    // The file read changes only when set works in place. With -o and in a dry run it keeps the
    // 189 it had.
    QCOMPARE(int(uchar(readFile(file).at(27))), written == "clean.wsc" ? 45 : before);
}

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"

void TestCli::namesEveryCommand_data()
{
    // Each name of the table with each command, in text and JSON, as root and as nobody: the file
    // the name's bytes name is the one read and written, and the name is shown escaped in text
    // and exactly in JSON.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    // Whether a second file is put at twinOf(name). It has to come through each command unchanged,
    // which shows that the name was not mistaken for its twin.
    QTest::addColumn<bool>("twin");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("json");
    QTest::addColumn<bool>("unprivileged");
    // Six commands on each name, in text and JSON, with and without privileges. A name added to
    // testNames() is therefore tried in 24 rows.
    for (const char* command : {"show", "show a missing file", "check", "diff", "set", "set -o"})
        for (const TestName& n : testNames())
            for (const bool json : {false, true})
                for (const bool unprivileged : {false, true})
                    QTest::addRow("%s, %s%s%s", command, qPrintable(n.label),
                                  json ? ", --json" : "", unprivileged ? ", unprivileged" : "")
                        << n.bytes << n.shown << n.twin << QString(command) << json << unprivileged;
}

void TestCli::namesEveryCommand()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QFETCH(bool, twin);
    QFETCH(QString, command);
    QFETCH(bool, json);
    QFETCH(bool, unprivileged);
    // Paths are put together as bytes here: a name that is not UTF-8 would be changed on its way
    // through QString.
    const QByteArray folder = QFile::encodeName(m_dir->path()) + '/';
    const QByteArray target = folder + name, twinFile = folder + twinOf(name);
    // Removes the files by their bytes before the folder goes, as Qt's own clean-up works with
    // decoded names. Unlinking a file that a row did not make just fails, and that is ignored.
    const auto removed = qScopeGuard([&] {
        ::unlink(target.constData());
        ::unlink(twinFile.constData());
    });
    if (unprivileged)
        QCOMPARE(::chmod(folder.constData(), 0777), 0);
    // A check box's byte of 2, which check reports, and 1 for the file set writes to.
    TScheme file = cleanScheme(), other{};
    const int flag = FindSchemeField("fall_damage")->offset;
    file[flag] = 2;
    other.fill(1);
    // With "set -o" the program has to create the file under this name itself, and the missing one
    // must stay missing.
    if (command != "set -o" && command != "show a missing file")
        writeFileAt(target, bytesOf(file));
    if (twin)
        writeFileAt(twinFile, bytesOf(other));
    // Without this the other user could not write to files that root has made. A name without a
    // file gives ENOENT, which is fine; any other failure would spoil the row.
    if (unprivileged && ::geteuid() == 0)
        for (const QByteArray& f : {target, twinFile})
            if (::chown(f.constData(), 65534, 65534) != 0)
                QVERIFY2(errno == ENOENT, f.constData()); // a twin the row does not make

    QList<QByteArray> args;
    if (json)
        args << "--json";
    // The double dash lets names that begin with '-' through. In the last branch the name is the
    // value of -o, so it stands before the dash and has to be taken as a value whatever it begins
    // with.
    if (command == "show" || command == "check")
        args << command.toLatin1() << "--" << name;
    else if (command == "show a missing file")
        args << "show"
             << "--"
             << "gone/" + name;
    else if (command == "diff")
        args << "diff"
             << "--" << name << "clean.wsc";
    else if (command == "set")
        args << "set"
             << "--" << name << "turn_time=45";
    else
        args << "set"
             << "-o" << name << "--"
             << "clean.wsc"
             << "turn_time=45";
    const Run r = cliWithBytes(args, m_dir->path(), unprivileged);

    // check and diff give 1 because of the check box byte of 2, which a save would change and
    // which differs from clean.wsc.
    const int expectedCode = command == "show a missing file"          ? 2
                             : command == "check" || command == "diff" ? 1
                                                                       : 0;
    QVERIFY2(r.code == expectedCode, qPrintable(QString::number(r.code) + ": " + r.err));
    // Only the file the bytes name changed.
    QByteArray expected = command == "set -o"                ? bytesOf(cleanScheme())
                          : command == "show a missing file" ? QByteArray()
                                                             : bytesOf(file);
    // turn_time is the single byte that set changes, in the file named for "set" and in the copy
    // of clean.wsc for "set -o". For a missing file the expected content stays empty.
    if (command.startsWith("set"))
        expected[27] = 45;
    QCOMPARE(readFileAt(target), expected);
    if (twin)
        QCOMPARE(readFileAt(twinFile), bytesOf(other));
    // No byte of a name reaches the terminal raw: no control character but the line ends (JSON
    // escapes them all).
    for (const QString& stream : {r.out, r.err})
        for (const QChar c : stream)
            QVERIFY2(c == u'\n' ||
                         !(c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f)),
                     qPrintable(stream.left(300)));
    const QString shownPath = command == "show a missing file" ? "gone/" + shown : shown;
    // In text the name is checked for the commands whose output or error begins with it; the bytes
    // on disk have been compared already for the others.
    if (!json) {
        if (command == "show")
            QCOMPARE(r.out.section(u'\n', 0, 0), shownPath);
        else if (command == "check")
            QVERIFY2(r.out.startsWith(shownPath + ": offset " + QString::number(flag) + " "),
                     qPrintable(r.out));
        else if (command == "show a missing file")
            QCOMPARE(r.err, "zarnock-scheme: " + shownPath + ": No such file or directory\n");
        return;
    }
    // JSON: the name exactly, by its escapes, and its bytes where some are not UTF-8.
    const QString key = command == "diff" ? "a" : command.startsWith("set") ? "written" : "file";
    const QString text = command == "show a missing file" ? r.err.section(u'\n', 0, 0) : r.out;
    QCOMPARE(rawControlInString(text), -1);
    QJsonParseError parsing{};
    const QJsonObject doc = QJsonDocument::fromJson(text.toUtf8(), &parsing).object();
    QVERIFY2(parsing.error == QJsonParseError::NoError, qPrintable(text.left(300)));
    const QJsonObject named =
        command == "show" || command == "check" ? doc.value("files")[0].toObject() : doc;
    const QString nameKey = command == "set" ? "file" : key;
    const QByteArray expectedPath = command == "show a missing file" ? "gone/" + name : name;
    QCOMPARE(named.value(nameKey).toString(), QFile::decodeName(expectedPath));
    // Decoding and encoding again gives the same bytes only for a valid name, so a difference
    // means that some were lost. Just then the JSON must have the extra member with the bytes, and
    // not otherwise.
    const bool undecodable = QFile::decodeName(expectedPath).toUtf8() != expectedPath;
    QCOMPARE(named.contains(nameKey + "Bytes"), undecodable);
    if (undecodable)
        QCOMPARE(QByteArray::fromBase64(named.value(nameKey + "Bytes").toString().toLatin1()),
                 expectedPath);
}

void TestCli::bothReadersMeetEachRule_data()
{
    // A file as the editor and the command line meet it: what the editor's read leaves in the
    // scheme (the record's bytes, over a scheme of 0x77), or why it fails; and what the command
    // line says.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("editorError"); // empty: read
    // How many bytes at the start of the record come from the file. The editor takes a short file
    // and fills its length, where the command line refuses it; 0 means that the scheme in memory
    // was not touched.
    QTest::addColumn<int>("filled");          // bytes of the record the file filled
    QTest::addColumn<QString>("cliError");    // empty: read as a scheme
    QTest::newRow("a record") << "221"
                              << "" << 221 << "";
    QTest::newRow("short: fills its length") << "100"
                                             << "" << 100 << "100 bytes; a scheme file has 221";
    QTest::newRow("one byte") << "1"
                              << "" << 1 << "1 byte; a scheme file has 221";
    QTest::newRow("empty") << "0"
                           << "" << 0 << "0 bytes; a scheme file has 221";
    // The editor takes the first 221 of the 300 bytes, and no error is expected from it; the
    // command line refuses the file for its size.
    QTest::newRow("longer: the record, and told")
        << "300"
        << "" << 221 << "300 bytes; a scheme file has 221";
    QTest::newRow("a FIFO, not waited on") << "fifo"
                                           << "Not a regular file" << 0 << "Not a regular file";
    QTest::newRow("a device") << "/dev/zero"
                              << "Not a regular file" << 0 << "Not a regular file";
    QTest::newRow("a folder") << "folder"
                              << "Is a directory" << 0 << "Is a directory";
    QTest::newRow("missing") << "missing"
                             << "No such file or directory" << 0 << "No such file or directory";
}

void TestCli::bothReadersMeetEachRule()
{
    QFETCH(QString, kind);
    QFETCH(QString, editorError);
    QFETCH(int, filled);
    QFETCH(QString, cliError);
    QString file = path("f.wsc");
    // Content that changes from byte to byte, so a record read from the wrong place would not
    // compare equal.
    QByteArray content(300, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + 1);
    bool ok = false;
    // A kind that is a number is the length of the file to make. For the others ok is false, and
    // "missing" matches no branch and leaves the path empty.
    const int length = kind.toInt(&ok);
    if (ok)
        writeFile(file, content.left(length));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0644), 0);
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(file));
    else if (kind.startsWith('/'))
        file = kind;
    // The editor's read, which must not wait for a FIFO's writer.
    Scheme.fill(0x77);
    // Both schemes are globals that outlive a row, so they are filled before each read; otherwise
    // the last row's bytes could pass for this one's.
    SavedScheme.fill(0x77);
    const FileResult loaded = LoadSchemeFile(FileName(file));
    QCOMPARE(loaded.error, editorError);
    TScheme expected;
    expected.fill(0x77);
    // For the file of 100 bytes, offsets 0 to 99 come from the file and 100 to 220 stay at 0x77.
    // After an error nothing is copied and the whole record is expected to be as it was.
    std::copy_n(content.constData(), filled, reinterpret_cast<char*>(expected.data()));
    QCOMPARE(Scheme, expected);
    // The saved copy has to match the scheme in use after a load, and has to be left alone with it
    // when the load fails.
    QCOMPARE(SavedScheme, expected);
    // The command line's read, by the same reader.
    const SchemeRead read = readScheme(file);
    QCOMPARE(read.error, cliError);
    // The scheme is compared only where the read succeeded; after an error its content is not part
    // of what is tested.
    if (cliError.isEmpty())
        QCOMPARE(bytesOf(read.scheme), content.left(SchemeSize));
}
