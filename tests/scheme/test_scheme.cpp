#include "scheme/scheme.h"
#include "schemefiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <linux/fs.h>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Byte i is (7 * i + seed) mod 256, so pattern(221, 1) begins 1, 8, 15. As 7 is odd, no value
// comes twice within 256 bytes, and a byte stored at the wrong offset shows. Two different seeds
// below 256 give arrays that differ at every offset.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) & 0xFF);
    return bytes;
}

// Needs at least SchemeSize bytes: the copy reads that many, whatever the array holds.
TScheme fromBytes(const QByteArray& bytes)
{
    TScheme s{};
    std::copy_n(bytes.constData(), SchemeSize, reinterpret_cast<char*>(s.data()));
    return s;
}

// Scheme holds unsaved edits: it differs from SavedScheme.
void setEditedState()
{
    Scheme = fromBytes(pattern(SchemeSize, 1));
    SavedScheme = fromBytes(pattern(SchemeSize, 2));
}

// Serves as user id and as group id below.
constexpr uid_t Nobody = 65534;

// Runs body in a child process once become() has made the child what the test needs (another
// user, a mount of its own). Returns what body returns (the save's error, or "ok"); an empty text
// when become() failed. A child still running at the deadline is killed, and says so.
QString inChild(const std::function<bool()>& become, const std::function<QString()>& body)
{
    constexpr int DeadlineMs = 30000;
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (!become())
            ::_exit(1);
        const QByteArray text = body().toUtf8();
        const bool sent = ::write(channel[1], text.constData(), size_t(text.size())) == text.size();
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    QByteArray text;
    QElapsedTimer waited;
    waited.start();
    bool ended = false;
    for (;;) {
        pollfd ready{channel[0], POLLIN, 0};
        const int left = int(std::max<qint64>(DeadlineMs - waited.elapsed(), 0));
        if (::poll(&ready, 1, left) <= 0)
            break;
        char buffer[512];
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n <= 0) {
            ended = true;
            break;
        }
        text.append(buffer, n);
    }
    ::close(channel[0]);
    if (!ended)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!ended)
        return QStringLiteral("the child was still running after %1 ms, having said '%2'")
            .arg(DeadlineMs)
            .arg(QString::fromUtf8(text));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? QString::fromUtf8(text) : QString();
}

// Runs body as an unprivileged user: in a child process as "nobody" when the test runs as root,
// so that folder permissions hold as they do for an ordinary user. Returns what body returns
// (the save's error, or "ok"); an empty text when privileges could not be dropped.
QString asUnprivilegedText(const std::function<QString()>& body)
{
    if (::geteuid() != 0)
        return body();
    return inChild(
        [] {
            return ::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0;
        },
        body);
}

QString okOrError(const FileResult& result)
{
    return result ? QStringLiteral("ok") : result.error;
}

QString asUnprivileged(const std::function<FileResult()>& body)
{
    return asUnprivilegedText([&] { return okOrError(body()); });
}

// A write's outcome with how it was done: "ok" or the error, the way, the reason, and what it
// had to do about set-ID bits and attributes it could not see.
QString withWay(const FileResult& result)
{
    const SafeFile::Report& r = result.written;
    return okOrError(result) + "; " + SafeFile::wayName(r.way) + "; " +
           SafeFile::reasonText(r.reason) + (r.setIdPutBack ? "; set-ID bits put back" : "") +
           (r.capabilitiesPutBack ? "; file capabilities put back" : "") +
           (r.unseenAttributesNotCarried ? "; unseen attributes not carried" : "");
}

QString withWay(bool ok, SafeFile::Way way, SafeFile::Reason reason, bool setIdPutBack = false,
                bool unseen = false, bool capabilitiesPutBack = false)
{
    FileResult expected;
    expected.ok = ok;
    if (reason == SafeFile::Reason::SetIdWouldBeLost)
        expected.error = "writing it would clear its set-user-ID or set-group-ID bit, which this "
                         "user may not set again";
    else if (reason == SafeFile::Reason::CapabilitiesWouldBeLost)
        expected.error = "writing it would drop its file capabilities, which this user may not "
                         "set again";
    expected.written = {way, reason, setIdPutBack, capabilitiesPutBack, unseen};
    return withWay(expected);
}

// Saves as the given saver: "root", this process, or "owner", nobody in a child; withWay's text.
QString savedBy(const QString& saver, const QString& target)
{
    const auto save = [&] { return withWay(SaveSchemeFile(target)); };
    return saver == "root" ? save() : asUnprivilegedText(save);
}

// Whether this process may list and set trusted.* and security.* attributes.
bool hasSysAdmin()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("CapEff:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> 21) & 1; // CAP_SYS_ADMIN
    return false;
}

// Writes text to a file of /proc/self; true when it took it.
bool writeProc(const char* name, const QByteArray& text)
{
    const int fd = ::open(name, O_WRONLY | O_CLOEXEC);
    // The text goes out in a single write() because the kernel takes an id map only as a whole.
    const bool written =
        fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
    if (fd >= 0)
        ::close(fd);
    return written;
}

// Runs body in a child process whose mounts are its own, with source bound over target: in a user
// namespace of its own, the child may mount though the test runs as an ordinary user or as root
// without CAP_SYS_ADMIN. An empty text when the system allows no such namespace.
QString withFileMountedOver(const QString& source, const QString& target,
                            const std::function<FileResult()>& body)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    const QByteArray user = QByteArray::number(::geteuid());
    const QByteArray group = QByteArray::number(::getegid());
    return inChild(
        [&] {
            // Inside, this user is itself; the mounts stay with the namespace.
            return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
                   writeProc("/proc/self/uid_map", user + ' ' + user + " 1") &&
                   (writeProc("/proc/self/setgroups", "deny") || true) &&
                   writeProc("/proc/self/gid_map", group + ' ' + group + " 1") &&
                   ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   ::mount(from.constData(), to.constData(), nullptr, MS_BIND, nullptr) == 0;
        },
        [&] { return okOrError(body()); });
}

// Runs body under a file-size limit of the given bytes; a write past it fails with EFBIG.
template <typename Body> auto underSizeLimit(rlim_t bytes, Body body)
{
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // By default SIGXFSZ ends the process; only with the signal ignored does write() come back
    // with an error.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit is lowered, so the process can raise it again without privileges.
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit holds for the whole process, so body should do nothing but the save, and results
    // are checked by the caller after the limit is lifted.
    auto result = body();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // The handler goes back after the limit, so that no write meets the small limit with the
    // signal at its default.
    std::signal(SIGXFSZ, oldHandler);
    return result;
}

// The name in the form system calls take. A pointer from constData() is good only while the array
// lives: use it within the same expression or keep the array in a variable.
QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

constexpr uid_t Daemon = 1; // a third user: neither the saver nor the folders' owner

// The file's inode, or 0 when there is none.
ino_t inodeOf(const QString& path)
{
    struct stat info
    {
    };
    // Uses lstat(), so a link answers with its own inode and not that of the file it points to.
    return ::lstat(encoded(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Runs a program to its end; its standard output, or a null text when it failed.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished() is also false for a program that could not be started; the state tells
    // that case, which ends in a null text below, from one that hangs.
    if (!process.waitForFinished(10000) && process.state() != QProcess::NotRunning) {
        // Hung: a failure of the test, never taken for a tool that said no.
        process.kill();
        process.waitForFinished(10000);
        const QString printed = QString::fromLocal8Bit(process.readAll());
        QTest::qFail(qPrintable(program + " was still running after 10 s; it printed: " + printed),
                     __FILE__, __LINE__);
        // Not null, because callers read null as "not supported here" and would skip.
        return printed + "(hung)";
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    // Tools such as setfacl print nothing when they succeed; the empty but non-null text keeps
    // that apart from a failure.
    return out.isNull() ? QStringLiteral("") : out;
}

// Everything getfacl, getfattr and lsattr tell of a file: its owner, group, mode bits, every ACL
// entry, every extended attribute with its value, and its chattr flags.
QString metadataOf(const QString& path)
{
    // lsattr says nothing where the file system has no such flags.
    return run("getfacl", {"-n", path}) + run("getfattr", {"-d", "-m", "-", path}) +
           run("lsattr", {path}).section(u' ', 0, 0);
}

} // namespace

class TestScheme : public QObject
{
    Q_OBJECT

  private slots:
    // Before any test touches it: the state as the program starts with it.
    void initTestCase()
    {
        // QtTest runs this ahead of the first init(), whose fill(0) would hide a wrong starting
        // value.
        QCOMPARE(Scheme, TScheme{});
        QCOMPARE(SavedScheme, TScheme{});
        QVERIFY(SchemeFileName.isEmpty());
    }

    void init()
    {
        // The assignment also deletes the previous test's folder with all it holds, so a test has
        // to leave its folders in a state in which they can be emptied.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The arrays are globals and outlive a test. With both zeroed, SchemeChanged() starts out
        // false, which changeTest() relies on.
        Scheme.fill(0);
        SavedScheme.fill(0);
    }

    void layoutConstants();
    void roundTripKeepsEveryByte();
    void loadsAnyLength_data();
    void loadsAnyLength();
    void readOnlyFileLoads();
    void loadFailureChangesNothing_data();
    void loadFailureChangesNothing();
    void saveFailureKeepsChanged_data();
    void saveFailureKeepsChanged();
    void failedSaveLeavesExistingFileAndFolder();
    void saveWritesThroughSymlink();
    void changeTest_data();
    void changeTest();
    void saveNeverReplacesSpecialFiles_data();
    void saveNeverReplacesSpecialFiles();
    void longNamesSave_data();
    void longNamesSave();
    void unwritableFolderWritesFileInPlace();
    void saveKeepsModeOwnerAndLinks_data();
    void saveKeepsModeOwnerAndLinks();
    void failuresSayWhy_data();
    void failuresSayWhy();
    void unwritableFileIsNeverReplaced_data();
    void unwritableFileIsNeverReplaced();
    void linksFollowedAsTheKernelWould_data();
    void linksFollowedAsTheKernelWould();
    void saveKeepsAclsAndAttributes_data();
    void saveKeepsAclsAndAttributes();
    void sideNameOfAnotherFileIsLeftAlone_data();
    void sideNameOfAnotherFileIsLeftAlone();
    void savedIdentityTellsAChange();
    void identitySeesChangesTimesHide_data();
    void identitySeesChangesTimesHide();
    void renameRefusedWritesInPlace_data();
    void renameRefusedWritesInPlace();
    void saveSaysHowItWrote_data();
    void saveSaysHowItWrote();
    void unseenAttributesAreNotCarried_data();
    void unseenAttributesAreNotCarried();

  private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString folder() const { return m_dir->path(); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestScheme::layoutConstants()
{
    QCOMPARE(SchemeSize, 221);
    // No padding: fromBytes() copies over the object as raw bytes, so its size has to be the
    // record's size.
    QCOMPARE(int(sizeof(TScheme)), 221);
    // The weapon table, four bytes for each weapon, fills the record to its last byte.
    QCOMPARE(WeaponBase + 4 * WeaponCount, SchemeSize);
    QCOMPARE(MineTypeOffset, 22);
}

void TestScheme::roundTripKeepsEveryByte()
{
    // Every value in every byte, the leading bytes 0..4 and offset 12 among them.
    const QByteArray original = pattern(SchemeSize, 3);
    writeFile(path("in.wsc"), original);
    QVERIFY(LoadSchemeFile(path("in.wsc")).ok);
    QCOMPARE(Scheme, fromBytes(original));
    // A load sets both arrays, so a file just opened does not count as edited.
    QCOMPARE(SavedScheme, Scheme);
    QVERIFY(SaveSchemeFile(path("out.wsc")).ok);
    QCOMPARE(readFile(path("out.wsc")), original);
    for (int offset : {0, 1, 2, 3, 4, 12})
        QCOMPARE(readFile(path("out.wsc")).at(offset), original.at(offset));
}

void TestScheme::loadsAnyLength_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("100 bytes") << 100;
    QTest::newRow("221 bytes") << 221;
    QTest::newRow("300 bytes") << 300;
}

void TestScheme::loadsAnyLength()
{
    QFETCH(int, size);
    // Seeds 90 and 5 differ at every offset, so a byte left from before cannot pass for a loaded
    // one.
    const TScheme before = fromBytes(pattern(SchemeSize, 90));
    Scheme = before;
    const QByteArray file = pattern(size, 5);
    writeFile(path("f.wsc"), file);

    QVERIFY(LoadSchemeFile(path("f.wsc")).ok);
    for (int i = 0; i < SchemeSize; ++i) {
        // With 100 bytes, offsets 0 to 99 come from the file and 100 to 220 keep what Scheme held.
        // An empty file changes nothing, and of 300 bytes the last 79 are dropped.
        const auto expected = i < size ? std::uint8_t(file.at(i)) : before[i];
        QVERIFY2(Scheme[i] == expected, qPrintable(QString("offset %1").arg(i)));
    }
    QCOMPARE(SavedScheme, Scheme);

    QVERIFY(SaveSchemeFile(path("saved.wsc")).ok);
    // However short or long the loaded file was, a save writes the full record.
    QCOMPARE(QFileInfo(path("saved.wsc")).size(), qint64(SchemeSize));
}

void TestScheme::readOnlyFileLoads()
{
    const QByteArray file = pattern(SchemeSize, 8);
    writeFile(path("ro.wsc"), file);
    // Without write permission, a load that opened the file for reading and writing would fail
    // here for an ordinary user.
    QVERIFY(QFile::setPermissions(path("ro.wsc"), QFile::ReadOwner | QFile::ReadGroup));
    QVERIFY(LoadSchemeFile(path("ro.wsc")).ok);
    QCOMPARE(Scheme, fromBytes(file));
}

void TestScheme::loadFailureChangesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("directory") << "directory";
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("device") << "device";
    QTest::newRow("below a regular file") << "below-file";
}

void TestScheme::loadFailureChangesNothing()
{
    QFETCH(QString, kind);
    QString target;
    if (kind == "missing") {
        target = path("nothing.wsc");
    } else if (kind == "directory") {
        target = path("dir.wsc");
        QVERIFY(QDir().mkdir(target));
    } else if (kind == "fifo") {
        // A plain open of a FIFO for reading blocks until somebody writes to it, so a load that
        // did not look at the file type first would hang here.
        target = path("pipe.wsc");
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
    } else if (kind == "device") {
        // Reading this device gives zeros without end, so the number of bytes read would not give
        // it away.
        target = "/dev/zero";
    } else {
        // A regular file stands where the path needs a folder.
        writeFile(path("plain"), "x");
        target = path("plain/inner.wsc");
    }

    // The two arrays differ at every offset and from zero, so a load that touched even part of
    // either before failing would show.
    setEditedState();
    const TScheme scheme = Scheme, saved = SavedScheme;
    const FileResult result = LoadSchemeFile(target);
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(Scheme, scheme);
    QCOMPARE(SavedScheme, saved);
    QVERIFY(SchemeChanged());
}

void TestScheme::saveFailureKeepsChanged_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("below a regular file") << "below-file";
    QTest::newRow("directory at the target") << "directory";
    QTest::newRow("missing folder") << "missing-folder";
}

void TestScheme::saveFailureKeepsChanged()
{
    QFETCH(QString, kind);
    QString target;
    if (kind == "below-file") {
        writeFile(path("plain"), "x");
        target = path("plain/out.wsc");
    } else if (kind == "directory") {
        target = path("dir.wsc");
        QVERIFY(QDir().mkdir(target));
    } else {
        // The folders are not created by the save either: the listing compared below would show
        // "no".
        target = path("no/such/folder/out.wsc");
    }

    setEditedState();
    const TScheme saved = SavedScheme;
    // Hidden entries are listed too, so that a leftover with a leading dot in its name is found.
    const QStringList before = QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden);
    const FileResult result = SaveSchemeFile(target);
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    // SavedScheme may move only when the save succeeded; if it moved here, SchemeChanged() would
    // be false and the user's edits would count as stored.
    QCOMPARE(SavedScheme, saved);
    QVERIFY(SchemeChanged());
    QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden), before);
    if (kind == "directory")
        QVERIFY(QFileInfo(target).isDir());
}

void TestScheme::failedSaveLeavesExistingFileAndFolder()
{
    // A file-size limit makes the write fail even for root, after the save has begun.
    const QByteArray old = pattern(150, 4);
    writeFile(path("keep.wsc"), old);
    const QStringList before = QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden);

    setEditedState();
    const TScheme saved = SavedScheme;
    rlimit previous{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // 100 lies between 0 and the record's 221 bytes, so the write breaks off in the middle, with
    // part of the new content already out.
    small.rlim_cur = 100;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the handler are put back before the first check, because a failing check
    // returns from the function and would leave them in force for the tests that follow.
    const FileResult result = SaveSchemeFile(path("keep.wsc"));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY2(!result.ok, qPrintable(readFile(path("keep.wsc")).toHex()));
    QVERIFY(!result.error.isEmpty());
    // The old 150 bytes are still there, so the new content cannot have been written over them
    // before it was complete.
    QCOMPARE(readFile(path("keep.wsc")), old);
    QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden), before);
    QCOMPARE(SavedScheme, saved);
    QVERIFY(SchemeChanged());
}

void TestScheme::saveWritesThroughSymlink()
{
    writeFile(path("real.wsc"), "old");
    QVERIFY(QFile::link(path("real.wsc"), path("link.wsc")));
    Scheme = fromBytes(pattern(SchemeSize, 6));
    QVERIFY(SaveSchemeFile(path("link.wsc")).ok);
    // A new file renamed to the link's own name would have replaced the link and left real.wsc
    // with its old content.
    QVERIFY(QFileInfo(path("link.wsc")).isSymLink());
    QCOMPARE(readFile(path("real.wsc")), pattern(SchemeSize, 6));
}

void TestScheme::changeTest_data()
{
    QTest::addColumn<int>("offset");
    for (int offset = 0; offset < SchemeSize; ++offset)
        QTest::addRow("offset %d", offset) << offset;
}

void TestScheme::changeTest()
{
    // Any one byte, flipped alone, counts as a change; a save or a load ends it.
    QFETCH(int, offset);
    QVERIFY(!SchemeChanged());
    // The byte goes from 0 to 0x80, which the save stores. The second flip makes it 0x81, and the
    // load brings 0x80 back.
    Scheme[offset] ^= 0x80;
    QVERIFY(SchemeChanged());
    QVERIFY(SaveSchemeFile(path("c.wsc")).ok);
    QVERIFY(!SchemeChanged());
    Scheme[offset] ^= 0x01;
    QVERIFY(SchemeChanged());
    QVERIFY(LoadSchemeFile(path("c.wsc")).ok);
    QVERIFY(!SchemeChanged());
    QCOMPARE(Scheme[offset], std::uint8_t(0x80));
}

void TestScheme::saveNeverReplacesSpecialFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("link to a FIFO") << "fifo" << true;
    QTest::newRow("device node") << "device" << false;
    QTest::newRow("link to a device node") << "device" << true;
}

void TestScheme::saveNeverReplacesSpecialFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, throughLink);
    const QString special = path("special");
    if (kind == "fifo") {
        // Nobody has the FIFO open for reading, so a save that simply opened it for writing would
        // wait here for a reader.
        QCOMPARE(::mkfifo(encoded(special).constData(), 0644), 0);
    } else if (::mknod(encoded(special).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        QSKIP("this process may not make a device node (no CAP_MKNOD)");
    }
    const QString target = throughLink ? path("link.wsc") : special;
    if (throughLink)
        QVERIFY(QFile::link(special, target));
    const QStringList before = QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden);

    setEditedState();
    const FileResult result = SaveSchemeFile(target);
    // The exact text shows that the save stopped at the file's type, and not at some later error
    // of opening, writing or renaming.
    QCOMPARE(result.error, QString("Not a regular file"));
    QVERIFY(SchemeChanged());
    struct stat info
    {
    };
    // Asks about the special file itself, in the link rows too, since the link could survive while
    // its target was replaced.
    QCOMPARE(::lstat(encoded(special).constData(), &info), 0);
    QVERIFY(kind == "fifo" ? S_ISFIFO(info.st_mode) : S_ISCHR(info.st_mode));
    QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden), before);
    QVERIFY(!QFileInfo(target).isFile() || QFileInfo(target).isSymLink());
}

void TestScheme::longNamesSave_data()
{
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<int>("pathLength"); // 0: whatever the folder gives
    // 255 bytes is the longest name common Linux file systems take, so a side file cannot get its
    // name by adding to the target's.
    QTest::newRow("255-byte name") << 255 << 0;
    QTest::newRow("249-byte name") << 249 << 0;
    // A path has room for 4095 bytes before the closing zero, so a side name more than five bytes
    // longer than the target's would no longer fit.
    QTest::newRow("path of 4090 bytes") << 5 << 4090;
}

void TestScheme::longNamesSave()
{
    QFETCH(int, nameLength);
    QFETCH(int, pathLength);
    QString dir = folder();
    if (pathLength > 0) {
        // Folders of up to 200 bytes each until the path is as long as asked.
        while (dir.size() + 1 + nameLength < pathLength) {
            // The 2 stands for the slashes before the new folder and before the file. With a
            // 20-byte dir, 4090 - 5 - 20 - 2 = 4063 is cut to 200 and dir grows to 221 bytes. Once
            // 200 or less remain, the last folder takes exactly the rest and the loop ends.
            // std::max() keeps the name from being empty.
            const int part = std::min<int>(200, int(pathLength - nameLength - dir.size() - 2));
            const QString name(std::max(part, 1), u'd');
            QVERIFY(QDir(dir).mkdir(name));
            dir += u'/' + name;
        }
    }
    // Four of the letters are given up for ".wsc": a length of 5 gives "n.wsc".
    const QString target = dir + u'/' + QString(nameLength - 4, u'n') + ".wsc";
    if (pathLength > 0)
        QCOMPARE(target.size(), pathLength);
    writeFile(target, pattern(SchemeSize, 3));
    const QStringList before = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden);

    Scheme = fromBytes(pattern(SchemeSize, 8));
    const FileResult result = SaveSchemeFile(target);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(readFile(target), pattern(SchemeSize, 8));
    // Nothing beside the target remains, under a shortened name either.
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden), before);
    QVERIFY(!SchemeChanged());
}

void TestScheme::unwritableFolderWritesFileInPlace()
{
    // A file anyone may write, in a folder nobody but its owner (root, or this user) may write.
    QVERIFY(QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther));
    QVERIFY(QDir(folder()).mkdir("locked"));
    const QString target = path("locked/open.wsc");
    writeFile(target, pattern(300, 5));
    QCOMPARE(::chmod(encoded(target).constData(), 0666), 0);
    QCOMPARE(::chmod(encoded(path("locked")).constData(), 0555), 0);

    Scheme = fromBytes(pattern(SchemeSize, 9));
    const QString outcome =
        asUnprivileged([&] { return SafeFile::write(target, bytesOf(Scheme)); });
    QCOMPARE(::chmod(encoded(path("locked")).constData(), 0755), 0);
    if (outcome.isEmpty())
        QSKIP("this root process may not become an unprivileged user (no CAP_SETUID)");
    QCOMPARE(outcome, QString("ok"));
    QCOMPARE(readFile(target), pattern(SchemeSize, 9));
    QCOMPARE(QDir(path("locked")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"open.wsc"}));

    // With no file there to write, the reason is the folder's.
    const QString fresh = path("locked/new.wsc");
    QCOMPARE(::chmod(encoded(path("locked")).constData(), 0555), 0);
    const QString refused = asUnprivileged([&] { return SafeFile::write(fresh, bytesOf(Scheme)); });
    QCOMPARE(::chmod(encoded(path("locked")).constData(), 0755), 0);
    QCOMPARE(refused, QString("Permission denied"));
    QVERIFY(!QFile::exists(fresh));
}

void TestScheme::saveKeepsModeOwnerAndLinks_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("mode 0640") << "mode";
    QTest::newRow("hard link") << "link";
    QTest::newRow("another user's file, saved by root") << "owner";
}

void TestScheme::saveKeepsModeOwnerAndLinks()
{
    QFETCH(QString, what);
    const QString target = path("kept.wsc");
    writeFile(target, pattern(SchemeSize, 1));
    const QByteArray name = encoded(target);
    if (what == "mode") {
        QCOMPARE(::chmod(name.constData(), 0640), 0);
    } else if (what == "link") {
        // A second name for the same inode.
        QCOMPARE(::link(name.constData(), encoded(path("other-name.wsc")).constData()), 0);
    } else {
        if (::geteuid() != 0)
            QSKIP("only root may give a file to another user");
        QCOMPARE(::chown(name.constData(), Nobody, Nobody), 0);
    }
    struct stat before
    {
    };
    QCOMPARE(::stat(name.constData(), &before), 0);

    Scheme = fromBytes(pattern(SchemeSize, 7));
    const FileResult result = SaveSchemeFile(target);
    QVERIFY2(result.ok, qPrintable(result.error));
    struct stat after
    {
    };
    QCOMPARE(::stat(name.constData(), &after), 0);
    QCOMPARE(readFile(target), pattern(SchemeSize, 7));
    // st_mode holds the file type along with the permission bits.
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    // A rename would give kept.wsc a new inode and leave other-name.wsc with the old bytes. The
    // same inode, and the new content under the second name, show that the file itself was
    // written.
    if (what == "link") {
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(readFile(path("other-name.wsc")), pattern(SchemeSize, 7));
    }
}

void TestScheme::failuresSayWhy_data()
{
    QTest::addColumn<QString>("operation"); // "load" or "save"
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // The limit lets 100 bytes through, so the message gives the count as well as the system's
    // reason.
    QTest::newRow("save, file-size limit")
        << "save"
        << "limit"
        << "only 100 of 221 bytes could be written (File too large)";
    // With a limit of 0 not one byte goes out, and the reason stands without a count.
    QTest::newRow("save, no room at all") << "save"
                                          << "limit0"
                                          << "File too large";
    QTest::newRow("save, missing folder") << "save"
                                          << "missing-folder"
                                          << "No such file or directory";
    QTest::newRow("save, folder at the target") << "save"
                                                << "directory"
                                                << "Is a directory";
    QTest::newRow("save, below a regular file") << "save"
                                                << "below-file"
                                                << "Not a directory";
    QTest::newRow("save, a loop of links") << "save"
                                           << "loop"
                                           << "Too many levels of symbolic links";
    QTest::newRow("load, missing") << "load"
                                   << "missing"
                                   << "No such file or directory";
    QTest::newRow("load, folder") << "load"
                                  << "directory"
                                  << "Is a directory";
    QTest::newRow("load, FIFO") << "load"
                                << "fifo"
                                << "Not a regular file";
}

void TestScheme::failuresSayWhy()
{
    QFETCH(QString, operation);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QString target = path("x.wsc");
    // The limit rows start from an existing 150-byte file, so that the end of the test can see it
    // unharmed. In the loop row x.wsc points to y.wsc and y.wsc back to x.wsc.
    if (kind == "limit" || kind == "limit0")
        writeFile(target, pattern(150, 2));
    else if (kind == "missing-folder")
        target = path("no/such/x.wsc");
    else if (kind == "directory")
        QVERIFY(QDir().mkdir(target));
    else if (kind == "below-file")
        writeFile(path("plain"), "x"), target = path("plain/x.wsc");
    else if (kind == "loop")
        QVERIFY(QFile::link(path("y.wsc"), target) && QFile::link(target, path("y.wsc")));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(encoded(target).constData(), 0644), 0);

    // Gives the saves content to write that differs from the saved state.
    setEditedState();
    FileResult result;
    if (operation == "load")
        result = LoadSchemeFile(target);
    else if (kind.startsWith("limit"))
        result = underSizeLimit(kind == "limit" ? 100 : 0, [&] { return SaveSchemeFile(target); });
    else
        result = SaveSchemeFile(target);
    QVERIFY(!result.ok);
    QCOMPARE(result.error, reason);
    if (kind.startsWith("limit"))
        QCOMPARE(readFile(target), pattern(150, 2));
}

void TestScheme::unwritableFileIsNeverReplaced_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("0444") << 0444 << false;
    QTest::newRow("0400") << 0400 << false;
    QTest::newRow("0000") << 0000 << false;
    QTest::newRow("a link to a 0444 file") << 0444 << true;
}

void TestScheme::unwritableFileIsNeverReplaced()
{
    // The user's own file, made read-only by its owner, in a folder the user may write: a new
    // file could be renamed over it, but the kernel says the user may not write it.
    QFETCH(int, mode);
    QFETCH(bool, throughLink);
    // With the folder open to everybody, a refusal can only come from the file's own mode.
    QCOMPARE(::chmod(encoded(folder()).constData(), 0777), 0);
    const QString target = path("ro.wsc");
    writeFile(target, pattern(SchemeSize, 2));
    if (throughLink)
        QVERIFY(QFile::link(target, path("link.wsc")));
    // As root the save runs in a child as "nobody", so the file goes to that user, who is then its
    // owner just as an ordinary user is in their own run.
    if (::geteuid() == 0) {
        QCOMPARE(::chown(encoded(target).constData(), Nobody, Nobody), 0);
        // lchown() changes the link itself and not the file behind it. In the rows without a link
        // the name does not exist, and the call is expected to give -1.
        QCOMPARE(::lchown(encoded(path("link.wsc")).constData(), Nobody, Nobody),
                 throughLink ? 0 : -1);
    }
    QCOMPARE(::chmod(encoded(target).constData(), mode_t(mode)), 0);
    // Reading the inode needs no permission on the file, so this works with mode 0000 too.
    const ino_t inode = inodeOf(target);
    const QStringList before = QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden);

    Scheme = fromBytes(pattern(SchemeSize, 9));
    const QString named = throughLink ? path("link.wsc") : target;
    const QString outcome = asUnprivileged([&] { return SaveSchemeFile(named); });
    if (outcome.isEmpty())
        QSKIP("this root process may not become an unprivileged user (no CAP_SETUID)");
    QCOMPARE(outcome, QString("Permission denied"));
    QCOMPARE(inodeOf(target), inode);
    // Made readable again first: an ordinary user could not read back their own file with mode
    // 0000.
    QCOMPARE(::chmod(encoded(target).constData(), 0600), 0);
    // The seed is still 2, so neither a replacement nor a write in place got through.
    QCOMPARE(readFile(target), pattern(SchemeSize, 2));
    QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden), before);
}

void TestScheme::linksFollowedAsTheKernelWould_data()
{
    // Who owns the link in a sticky, world-writable folder owned by root, who saves through it,
    // whether the link stands for a folder on the way, and whether the save may follow it.
    QTest::addColumn<QString>("linkOwner"); // "daemon", "saver", "root"
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<bool>("folderOnTheWay");
    QTest::addColumn<bool>("followed");
    // The rule behind the last column is Linux's for links in sticky folders that anyone may
    // write: a link is followed only when it belongs to the one who follows it or to the folder's
    // owner. So daemon's link is refused even to root, while the saver's own and root's, who owns
    // the folder, are followed.
    QTest::newRow("another user's link") << "daemon" << true << false << false;
    QTest::newRow("another user's link, saved by root") << "daemon" << false << false << false;
    QTest::newRow("another user's link to a folder") << "daemon" << true << true << false;
    QTest::newRow("the saver's own link") << "saver" << true << false << true;
    QTest::newRow("the folder owner's link") << "root" << true << false << true;
}

void TestScheme::linksFollowedAsTheKernelWould()
{
    QFETCH(QString, linkOwner);
    QFETCH(bool, unprivileged);
    QFETCH(bool, folderOnTheWay);
    QFETCH(bool, followed);
    if (::geteuid() != 0)
        QSKIP("only root can give links and folders to other users here");
    // The victim's file, in a folder only the victim may write.
    QCOMPARE(::chmod(encoded(folder()).constData(), 0755), 0);
    QVERIFY(QDir(folder()).mkdir("home"));
    const QString important = path("home/important.txt");
    writeFile(important, "not a scheme");
    const uid_t saver = unprivileged ? Nobody : 0;
    QCOMPARE(::chown(encoded(path("home")).constData(), saver, saver), 0);
    QCOMPARE(::chown(encoded(important).constData(), saver, saver), 0);
    // A shared folder like /tmp.
    QVERIFY(QDir(folder()).mkdir("shared"));
    QCOMPARE(::chmod(encoded(path("shared")).constData(), 01777), 0);
    const QString link = path("shared/shared.wsc");
    QVERIFY(QFile::link(folderOnTheWay ? path("home") : important, link));
    const uid_t owner = linkOwner == "daemon" ? Daemon : linkOwner == "saver" ? saver : 0;
    QCOMPARE(::lchown(encoded(link).constData(), owner, owner), 0);
    const QString named = folderOnTheWay ? link + "/important.txt" : link;

    Scheme = fromBytes(pattern(SchemeSize, 4));
    const QString outcome =
        unprivileged ? asUnprivileged([&] { return SaveSchemeFile(named); }) : [&] {
            const FileResult r = SaveSchemeFile(named);
            return r ? QString("ok") : r.error;
        }();
    if (outcome.isEmpty())
        QSKIP("this root process may not become an unprivileged user (no CAP_SETUID)");
    QCOMPARE(outcome, followed ? QString("ok") : QString("Permission denied"));
    QCOMPARE(readFile(important), followed ? pattern(SchemeSize, 4) : QByteArray("not a scheme"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QDir(path("shared"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"shared.wsc"});
}

void TestScheme::saveKeepsAclsAndAttributes_data()
{
    QTest::addColumn<QStringList>("fileAcl");    // setfacl -m on the file
    QTest::addColumn<QStringList>("folderAcl");  // setfacl -d -m on the folder
    QTest::addColumn<QStringList>("attributes"); // NAME=VALUE, set with setfattr
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("flags");       // chattr on the file, as root where the test is
    QTest::addColumn<QString>("folderFlags"); // chattr on the folder, once the file is there
    const QStringList none;
    QTest::newRow("a named user's entry and a narrow mask")
        << QStringList{"u:daemon:rw", "m::r"} << none << none << 0640 << ""
        << "";
    QTest::newRow("a group entry wider than the owning group")
        << QStringList{"g:daemon:rw", "g::-", "m::rw"} << none << none << 0600 << ""
        << "";
    QTest::newRow("user attributes")
        << none << none << QStringList{"user.origin=league", "user.empty="} << 0644 << ""
        << "";
    QTest::newRow("a folder default ACL the file never had")
        << none << QStringList{"u:daemon:rw"} << none << 0600 << ""
        << "";
    QTest::newRow("no dump and no access times") << none << none << none << 0644 << "+dA"
                                                 << "";
    QTest::newRow("a flag only root may give: direct access")
        << none << none << none << 0644 << "+x"
        << "";
    QTest::newRow("a flag the folder gives new files the file never had")
        << none << none << none << 0644 << ""
        << "+A";
    QTest::newRow("all of them") << QStringList{"u:daemon:r", "m::r"} << QStringList{"o::rw"}
                                 << QStringList{"user.x=1"} << 0640 << "+d"
                                 << "";
}

void TestScheme::saveKeepsAclsAndAttributes()
{
    QFETCH(QStringList, fileAcl);
    QFETCH(QStringList, folderAcl);
    QFETCH(QStringList, attributes);
    QFETCH(int, mode);
    QFETCH(QString, flags);
    QFETCH(QString, folderFlags);
    // Saved by the file's owner, as an unprivileged user where the test runs as root.
    const uid_t owner = ::geteuid() == 0 ? Nobody : ::geteuid();
    QCOMPARE(::chmod(encoded(folder()).constData(), 0755), 0);
    QVERIFY(QDir(folder()).mkdir("own"));
    const QString target = path("own/kept.wsc");
    writeFile(target, pattern(SchemeSize, 1));
    // The mode goes first: on a file that already has an ACL, chmod changes the mask and would
    // spoil the entries.
    QCOMPARE(::chmod(encoded(target).constData(), mode_t(mode)), 0);
    // Entries go in one at a time and in order. setfacl works the mask out anew unless it is
    // given, so a row's "m::" entry has to be its last.
    for (const QString& entry : fileAcl)
        if (run("setfacl", {"-m", entry, target}).isNull())
            QSKIP("this file system has no POSIX ACLs (setfacl failed)");
    for (const QString& entry : folderAcl)
        if (run("setfacl", {"-d", "-m", entry, path("own")}).isNull())
            QSKIP("this file system has no POSIX ACLs (setfacl failed)");
    for (const QString& attribute : attributes) {
        // "user.empty=" splits into the name and an empty value, so an attribute without content
        // is covered too.
        const QStringList parts = attribute.split('=');
        if (run("setfattr", {"-n", parts[0], "-v", parts[1], target}).isNull())
            QSKIP("this file system has no user attributes (setfattr failed)");
    }
    if (!flags.isEmpty() && run("chattr", {flags, target}).isNull())
        QSKIP("this file system or process cannot give the file these flags (chattr failed)");
    if (!folderFlags.isEmpty() && run("chattr", {folderFlags, path("own")}).isNull())
        QSKIP("this file system or process cannot give the folder these flags (chattr failed)");
    // Ownership is handed over last, after the flags and entries have been set with the test's own
    // rights.
    if (::geteuid() == 0) {
        QCOMPARE(::chown(encoded(path("own")).constData(), owner, owner), 0);
        QCOMPARE(::chown(encoded(target).constData(), owner, owner), 0);
    }
    const QString before = metadataOf(target);
    // Without this, a getfacl that failed both times would give two equal texts and the comparison
    // below would prove nothing.
    QVERIFY2(before.contains("# owner:"), qPrintable(before));
    struct stat was
    {
    };
    QCOMPARE(::stat(encoded(target).constData(), &was), 0);

    Scheme = fromBytes(pattern(SchemeSize, 5));
    const QString outcome = asUnprivileged([&] { return SaveSchemeFile(target); });
    if (outcome.isEmpty())
        QSKIP("this root process may not become an unprivileged user (no CAP_SETUID)");
    QCOMPARE(outcome, QString("ok"));
    QCOMPARE(readFile(target), pattern(SchemeSize, 5));
    // Covers ACL entries, attribute values and flags in one comparison, both for what was lost and
    // for what was added.
    QCOMPARE(metadataOf(target), before);
    struct stat now
    {
    };
    QCOMPARE(::stat(encoded(target).constData(), &now), 0);
    QCOMPARE(now.st_mode, was.st_mode);
    QCOMPARE(now.st_uid, was.st_uid);
    QCOMPARE(now.st_gid, was.st_gid);
    // Kept by a whole replace, not by the fallback of writing the file in place.
    QVERIFY(now.st_ino != was.st_ino);
    QCOMPARE(QDir(path("own")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"kept.wsc"});
}

void TestScheme::sideNameOfAnotherFileIsLeftAlone_data()
{
    // The target belongs to an unprivileged user. Who saves it, the folder's mode, and the file
    // that holds the name the save gives its new content beside the target: its owner, content
    // and mode, and whether a save still going on holds it. The save takes that file away only
    // when it is a leftover of an earlier save of the target by the same user, never when it is
    // somebody else's, even one that looks like a leftover of root's.
    QTest::addColumn<QString>("saver");  // "root", "owner": the target's
    QTest::addColumn<int>("folderMode"); // root's folder, or the owner's where 0755
    QTest::addColumn<QString>("holder"); // "daemon", "owner"
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<bool>("randomLeftover"); // the owner's, at the side name with a random ending
    // The target's group is root, which its owner cannot give: the owner's save goes in place,
    // and takes away its own leftovers first all the same.
    QTest::addColumn<bool>("groupRoot");
    const QByteArray some("somebody else's");
    const QByteArray record(SchemeSize, 'x');
    QTest::newRow("another user's file in a shared folder, saved by root")
        << "root" << 01777 << "daemon" << some << 0644 << false << false << false << false;
    QTest::newRow("another user's file in a shared folder")
        << "owner" << 01777 << "daemon" << some << 0644 << false << false << false << false;
    QTest::newRow("another user's file in a folder anyone may write")
        << "owner" << 0777 << "daemon" << some << 0644 << false << false << false << false;
    QTest::newRow("the owner's other file, saved by root")
        << "root" << 01777 << "owner" << some << 0644 << false << false << false << false;
    QTest::newRow("a whole record of the owner's, saved by root")
        << "root" << 01777 << "owner" << record << 0644 << false << false << false << false;
    QTest::newRow("a leftover of an earlier save")
        << "owner" << 0755 << "owner" << some << 0644 << false << true << false << false;
    QTest::newRow("a leftover of a write-only file")
        << "owner" << 0755 << "owner" << some << 0200 << false << true << false << false;
    QTest::newRow("the new file of a save still going on")
        << "owner" << 0755 << "owner" << some << 0644 << true << false << false << false;
    QTest::newRow("an empty leftover of a save killed before it wrote")
        << "owner" << 0755 << "owner" << QByteArray() << 0644 << false << true << false << false;
    QTest::newRow("a leftover with a random ending, where another user holds the side name")
        << "owner" << 01777 << "daemon" << some << 0644 << false << false << true << false;
    QTest::newRow("a leftover of root's save, before the owner's save in place")
        << "owner" << 0755 << "owner" << record << 0664 << false << true << true << true;
    QTest::newRow("another user's file, before the owner's save in place")
        << "owner" << 01777 << "daemon" << some << 0644 << false << false << false << true;
    QTest::newRow("the owner's file, before root's save")
        << "root" << 0755 << "owner" << record << 0664 << false << false << false << true;
}

void TestScheme::sideNameOfAnotherFileIsLeftAlone()
{
    QFETCH(QString, saver);
    QFETCH(int, folderMode);
    QFETCH(QString, holder);
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(bool, locked);
    QFETCH(bool, removed);
    QFETCH(bool, randomLeftover);
    QFETCH(bool, groupRoot);
    if (::geteuid() != 0)
        QSKIP("only root can give files and folders to other users here");
    QCOMPARE(::chmod(encoded(folder()).constData(), 0755), 0);
    QVERIFY(QDir(folder()).mkdir("shared"));
    const QString shared = path("shared");
    QCOMPARE(::chmod(encoded(shared).constData(), mode_t(folderMode)), 0);
    if (folderMode == 0755)
        QCOMPARE(::chown(encoded(shared).constData(), Nobody, Nobody), 0);
    const QString target = shared + "/kept.wsc";
    writeFile(target, pattern(SchemeSize, 1));
    QCOMPARE(::chown(encoded(target).constData(), Nobody, groupRoot ? 0 : Nobody), 0);
    const QString side = QString::fromLatin1(SafeFile::sideName("kept.wsc"));
    const QString held = shared + '/' + side;
    writeFile(held, content);
    const uid_t owner = holder == "daemon" ? Daemon : Nobody;
    QCOMPARE(::chown(encoded(held).constData(), owner, owner), 0);
    QCOMPARE(::chmod(encoded(held).constData(), mode_t(mode)), 0);
    const QString earlier = held + "-earlier";
    if (randomLeftover) {
        writeFile(earlier, QByteArray(SchemeSize, 'y'));
        QCOMPARE(::chown(encoded(earlier).constData(), Nobody, Nobody), 0);
    }
    QFile holding(held);
    if (locked) {
        QVERIFY(holding.open(QIODevice::ReadOnly));
        QCOMPARE(::flock(holding.handle(), LOCK_EX | LOCK_NB), 0);
    }

    Scheme = fromBytes(pattern(SchemeSize, 6));
    const QString outcome = savedBy(saver, target);
    if (outcome.isEmpty())
        QSKIP("this root process may not become an unprivileged user (no CAP_SETUID)");
    const bool inPlace = groupRoot && saver == "owner";
    QVERIFY2(outcome.startsWith(inPlace ? "ok; in place" : "ok; replaced whole"),
             qPrintable(outcome));
    QCOMPARE(readFile(target), pattern(SchemeSize, 6));
    const QStringList left = QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot);
    const QStringList expected = removed ? QStringList{"kept.wsc"} : QStringList{side, "kept.wsc"};
    QCOMPARE(left, expected);
    if (!removed)
        QCOMPARE(readFile(held), content);
}

void TestScheme::savedIdentityTellsAChange()
{
    // What the editor compares before it replaces a file: what it read or wrote, against the
    // file the name leads to now.
    const QString target = path("id.wsc");
    writeFile(target, pattern(SchemeSize, 1));
    FileIdentity read;
    QVERIFY(LoadSchemeFile(target, &read).ok);
    QVERIFY(read.exists);
    // Looking again without a change in between has to give an equal identity, or every save would
    // look like a conflict.
    QCOMPARE(SafeFile::identify(target, SchemeIdentityBytes), read);
    FileIdentity written;
    QVERIFY(SaveSchemeFile(target, &written).ok);
    // Taken once the new file has its name: the rename moved its change time.
    QCOMPARE(SafeFile::identify(target, SchemeIdentityBytes), written);
    QVERIFY(written != read); // replaced by a new file
    // Another program replaces it, or writes it in place with another length.
    writeFile(path("other.wsc"), pattern(SchemeSize, 3));
    // The name now leads to another file, with the same length as before.
    QCOMPARE(::rename(encoded(path("other.wsc")).constData(), encoded(target).constData()), 0);
    QVERIFY(SafeFile::identify(target) != written);
    const FileIdentity replaced = SafeFile::identify(target);
    writeFile(target, pattern(100, 3));
    QVERIFY(SafeFile::identify(target) != replaced);
    QVERIFY(QFile::remove(target));
    // A missing file is an answer of its own, told by exists.
    QVERIFY(!SafeFile::identify(target).exists);
}

void TestScheme::identitySeesChangesTimesHide_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("a byte written in place, the modification time set back") << "touch -r";
    QTest::newRow("the same size rewritten within one tick of the clock") << "same tick";
    QTest::newRow("a byte added past the record") << "grown";
}

void TestScheme::identitySeesChangesTimesHide()
{
    // Anyone who may write a file may set its modification time back, and a rewrite within one
    // tick of a coarse clock (or on a file system that keeps times to the second) leaves every
    // time as it was: the bytes tell.
    QFETCH(QString, change);
    const QString target = path("times.wsc");
    writeFile(target, pattern(SchemeSize, 1));
    FileIdentity read;
    QVERIFY(LoadSchemeFile(target, &read).ok);
    struct stat before
    {
    };
    QCOMPARE(::stat(encoded(target).constData(), &before), 0);
    // The first 221 bytes stay as they were, so comparing the record alone would miss this change.
    if (change == "grown") {
        QFile file(target);
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write("x"), 1);
        file.close();
        QVERIFY(SafeFile::identify(target, SchemeIdentityBytes) != read);
        return;
    }
    // For "touch -r" the pattern is the file's own, so only byte 27 changes: 27 * 7 + 1 = 190
    // becomes 191. For "same tick" seed 2 changes all the bytes.
    QByteArray changed = pattern(SchemeSize, change == "touch -r" ? 1 : 2);
    changed[27] = char(changed[27] + 1);
    // Opened without O_TRUNC and written from offset 0, the file keeps its inode and its size.
    const int fd = ::open(encoded(target).constData(), O_WRONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(::pwrite(fd, changed.constData(), size_t(changed.size()), 0), ssize_t(SchemeSize));
    ::close(fd);
    // Access and modification time go back to what they were. The change time cannot be set by a
    // program; this very call moves it on.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, encoded(target).constData(), times, 0), 0);
    FileIdentity now = SafeFile::identify(target, SchemeIdentityBytes);
    QCOMPARE(now.modifiedNs, read.modifiedNs);
    QCOMPARE(now.size, read.size);
    // With the change time made equal by hand, size and times all match, and only the content can
    // tell the two apart.
    if (change == "same tick")
        now.changedNs = read.changedNs; // this kernel's clock moved; a coarse one would not have
    QVERIFY(now != read);
}

void TestScheme::renameRefusedWritesInPlace_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("an append-only folder") << "append-only";
    QTest::newRow("a file mounted over the name") << "mounted";
}

void TestScheme::renameRefusedWritesInPlace()
{
    // The kernel lets the user write the file but not give its name to another one: the file
    // itself is written, and nothing is left beside it.
    QFETCH(QString, why);
    QVERIFY(QDir(folder()).mkdir("f"));
    const QString target = path("f/x.wsc");
    writeFile(target, pattern(SchemeSize, 1));
    Scheme = fromBytes(pattern(SchemeSize, 6));
    if (why == "mounted") {
        // The file mounted over the name is the one written.
        const QString mounted = path("source.wsc");
        writeFile(mounted, pattern(SchemeSize, 1));
        const QString outcome =
            withFileMountedOver(mounted, target, [&] { return SaveSchemeFile(target); });
        if (outcome.isEmpty())
            QSKIP("this system allows no user namespace with mounts of its own");
        QCOMPARE(outcome, QString("ok"));
        QCOMPARE(readFile(mounted), pattern(SchemeSize, 6));
        QCOMPARE(readFile(target), pattern(SchemeSize, 1));
    } else {
        const QByteArray folderName = encoded(path("f"));
        const int folderFd = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folderFd >= 0);
        int flags = 0;
        const auto undo = qScopeGuard([&] {
            ::ioctl(folderFd, FS_IOC_SETFLAGS, &flags);
            ::close(folderFd);
        });
        int appendOnly = 0;
        if (::ioctl(folderFd, FS_IOC_GETFLAGS, &flags) != 0 ||
            (appendOnly = flags | FS_APPEND_FL, ::ioctl(folderFd, FS_IOC_SETFLAGS, &appendOnly)) !=
                0)
            QSKIP("this process may not make a folder append-only (no CAP_LINUX_IMMUTABLE, or "
                  "the file system has no such flag)");
        const FileResult result = SaveSchemeFile(target);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(readFile(target), pattern(SchemeSize, 6));
    }
    QCOMPARE(QDir(path("f")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"x.wsc"});
}

void TestScheme::saveSaysHowItWrote_data()
{
    // A file in a folder of its owner's, nobody's, saved by that owner or by root. What the file
    // is, and how each saver writes it: the way, the reason, and whether set-ID bits the write
    // cleared were put back. Every save keeps the mode, owner, group, ACLs, attributes and flags;
    // one that cannot refuses and leaves the file as it was.
    QTest::addColumn<QString>("saver"); // "owner", "root"
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("outcome");
    using SafeFile::Reason;
    using SafeFile::Way;
    // A replace by a saver who cannot list trusted.* attributes says that they were not carried.
    const QString byOwner = withWay(true, Way::Replaced, Reason::Whole, false, true);
    const QString byRoot = withWay(true, Way::Replaced, Reason::Whole, false, !hasSysAdmin());
    struct Row
    {
        const char* name;
        int mode;
        const char* what;
        QString byOwner, byRoot;
    };
    const Row rows[] = {
        {"0600", 0600, "", byOwner, byRoot},
        {"0644", 0644, "", byOwner, byRoot},
        {"04755", 04755, "", byOwner, byRoot},
        {"02755", 02755, "", byOwner, byRoot},
        {"01755", 01755, "", byOwner, byRoot},
        {"02664", 02664, "", byOwner, byRoot},
        {"02664 with group root", 02664, "group root",
         withWay(false, Way::None, Reason::SetIdWouldBeLost), byRoot},
        {"04755 with a hard link", 04755, "hard link",
         withWay(true, Way::InPlace, Reason::OtherNames, true),
         withWay(true, Way::InPlace, Reason::OtherNames)},
        {"an owner the saver cannot give", 0666, "owner daemon",
         withWay(true, Way::InPlace, Reason::OwnerNotGiven), byRoot},
        {"a foreign group", 0664, "group root", withWay(true, Way::InPlace, Reason::GroupNotGiven),
         byRoot},
        {"a hard link", 0644, "hard link", withWay(true, Way::InPlace, Reason::OtherNames),
         withWay(true, Way::InPlace, Reason::OtherNames)},
        {"an ACL, and a default ACL on the folder", 0640, "acl", byOwner, byRoot},
        {"a user attribute", 0644, "user attribute", byOwner, byRoot},
        // security.capability: only CAP_SETFCAP gives it, and every write drops it.
        {"file capabilities", 0755, "capabilities",
         withWay(false, Way::None, Reason::CapabilitiesWouldBeLost), byRoot},
        {"file capabilities with a hard link", 0755, "capabilities, hard link",
         withWay(false, Way::None, Reason::CapabilitiesWouldBeLost),
         withWay(true, Way::InPlace, Reason::OtherNames, false, false, true)},
        {"chattr +A +d +c", 0644, "flags", byOwner, byRoot},
    };
    for (const Row& row : rows) {
        QTest::addRow("%s, by the owner", row.name)
            << "owner" << row.mode << row.what << row.byOwner;
        QTest::addRow("%s, by root", row.name) << "root" << row.mode << row.what << row.byRoot;
    }
}

void TestScheme::saveSaysHowItWrote()
{
    QFETCH(QString, saver);
    QFETCH(int, mode);
    QFETCH(QString, what);
    QFETCH(QString, outcome);
    if (::geteuid() != 0)
        QSKIP("only root can give files and folders to other users here");
    QCOMPARE(::chmod(encoded(folder()).constData(), 0755), 0);
    QVERIFY(QDir(folder()).mkdir("own"));
    const QString own = path("own");
    const QString target = own + "/kept.wsc";
    writeFile(target, pattern(SchemeSize, 1));
    const QByteArray name = encoded(target);
    QStringList names{"kept.wsc"};
    if (what.endsWith("hard link")) {
        QCOMPARE(::link(name.constData(), encoded(own + "/link.wsc").constData()), 0);
        names.append("link.wsc");
    } else if (what == "acl") {
        QVERIFY(!run("setfacl", {"-m", "u:daemon:rw,m::rw", target}).isNull());
        QVERIFY(!run("setfacl", {"-d", "-m", "u:daemon:r", own}).isNull());
    } else if (what == "user attribute") {
        QVERIFY(!run("setfattr", {"-n", "user.origin", "-v", "league", target}).isNull());
    } else if (what == "flags") {
        QVERIFY(!run("chattr", {"+Adc", target}).isNull());
    }
    QCOMPARE(::chown(encoded(own).constData(), Nobody, Nobody), 0);
    const uid_t owner = what == "owner daemon" ? Daemon : Nobody;
    QCOMPARE(::chown(name.constData(), owner, what == "group root" ? 0 : Nobody), 0);
    // After the owner: a change of owner clears the set-ID bits and the file capabilities.
    QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
    // cap_net_raw+ep, as setcap writes it (version 2, effective, permitted bit 13).
    if (what.startsWith("capabilities"))
        QVERIFY(!run("setfattr",
                     {"-n", "security.capability", "-v", "0sAQAAAgAgAAAAAAAAAAAAAAAAAAA=", target})
                     .isNull());
    const QString before = metadataOf(target);
    QVERIFY2(before.contains("# owner:"), qPrintable(before));
    struct stat was
    {
    };
    QCOMPARE(::stat(name.constData(), &was), 0);

    Scheme = fromBytes(pattern(SchemeSize, 5));
    const QString said = savedBy(saver, target);
    if (said.isEmpty())
        QSKIP("this root process may not become an unprivileged user (no CAP_SETUID)");
    QCOMPARE(said, outcome);
    const bool saved = said.startsWith("ok;");
    QCOMPARE(readFile(target), saved ? pattern(SchemeSize, 5) : pattern(SchemeSize, 1));
    QCOMPARE(metadataOf(target), before);
    struct stat now
    {
    };
    QCOMPARE(::stat(name.constData(), &now), 0);
    QCOMPARE(now.st_mode, was.st_mode);
    QCOMPARE(now.st_uid, was.st_uid);
    QCOMPARE(now.st_gid, was.st_gid);
    QCOMPARE(now.st_ino != was.st_ino, outcome.contains("replaced whole"));
    QCOMPARE(QDir(own).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), names);
}

void TestScheme::unseenAttributesAreNotCarried_data()
{
    QTest::addColumn<QString>("saver");
    QTest::newRow("saved by the owner") << "owner";
    QTest::newRow("saved by root") << "root";
}

void TestScheme::unseenAttributesAreNotCarried()
{
    // Only a process with CAP_SYS_ADMIN lists trusted.* attributes. Any other replaces the file
    // all the same, and says that what it could not see was not carried; where this process may
    // set one, it is gone after the owner's save and kept after root's.
    QFETCH(QString, saver);
    if (::geteuid() != 0)
        QSKIP("only root can give files and folders to other users here");
    const bool admin = hasSysAdmin();
    QCOMPARE(::chmod(encoded(folder()).constData(), 0755), 0);
    QVERIFY(QDir(folder()).mkdir("own"));
    const QString target = path("own/kept.wsc");
    writeFile(target, pattern(SchemeSize, 1));
    const QString set = run("setfattr", {"-n", "trusted.zse", "-v", "seen", target});
    QCOMPARE(!set.isNull(), admin);
    QCOMPARE(::chown(encoded(path("own")).constData(), Nobody, Nobody), 0);
    QCOMPARE(::chown(encoded(target).constData(), Nobody, Nobody), 0);

    Scheme = fromBytes(pattern(SchemeSize, 5));
    const bool seen = saver == "root" && admin;
    const QString said = savedBy(saver, target);
    if (said.isEmpty())
        QSKIP("this root process may not become an unprivileged user (no CAP_SETUID)");
    QCOMPARE(said, withWay(true, SafeFile::Way::Replaced, SafeFile::Reason::Whole, false, !seen));
    QCOMPARE(readFile(target), pattern(SchemeSize, 5));
    if (admin)
        QCOMPARE(run("getfattr", {"--only-values", "-n", "trusted.zse", target}).isNull(), !seen);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestScheme)
#include "test_scheme.moc"
