#include "scheme/scheme.h"
#include "schemefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <grp.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) & 0xFF);
    return bytes;
}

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

constexpr uid_t Nobody = 65534;

// Runs body as an unprivileged user: in a child process as "nobody" when the test runs as root,
// so that folder permissions hold as they do for an ordinary user. Returns what body returns
// (the save's error, or "ok"); an empty text when privileges could not be dropped.
QString asUnprivileged(const std::function<FileResult()>& body)
{
    const auto outcome = [&] {
        const FileResult result = body();
        return result ? QStringLiteral("ok") : result.error;
    };
    if (::geteuid() != 0)
        return outcome();
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
            ::_exit(1);
        const QByteArray text = outcome().toUtf8();
        const bool sent = ::write(channel[1], text.constData(), size_t(text.size())) == text.size();
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    QByteArray text;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? QString::fromUtf8(text) : QString();
}

// Runs body under a file-size limit of the given bytes; a write past it fails with EFBIG.
template <typename Body> auto underSizeLimit(rlim_t bytes, Body body)
{
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto result = body();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);
    return result;
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

class TestScheme : public QObject
{
    Q_OBJECT

  private slots:
    // Before any test touches it: the state as the program starts with it.
    void initTestCase()
    {
        QCOMPARE(Scheme, TScheme{});
        QCOMPARE(SavedScheme, TScheme{});
        QVERIFY(SchemeFileName.isEmpty());
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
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

  private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString folder() const { return m_dir->path(); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestScheme::layoutConstants()
{
    QCOMPARE(SchemeSize, 221);
    QCOMPARE(int(sizeof(TScheme)), 221);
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
    const TScheme before = fromBytes(pattern(SchemeSize, 90));
    Scheme = before;
    const QByteArray file = pattern(size, 5);
    writeFile(path("f.wsc"), file);

    QVERIFY(LoadSchemeFile(path("f.wsc")).ok);
    for (int i = 0; i < SchemeSize; ++i) {
        const auto expected = i < size ? std::uint8_t(file.at(i)) : before[i];
        QVERIFY2(Scheme[i] == expected, qPrintable(QString("offset %1").arg(i)));
    }
    QCOMPARE(SavedScheme, Scheme);

    QVERIFY(SaveSchemeFile(path("saved.wsc")).ok);
    QCOMPARE(QFileInfo(path("saved.wsc")).size(), qint64(SchemeSize));
}

void TestScheme::readOnlyFileLoads()
{
    const QByteArray file = pattern(SchemeSize, 8);
    writeFile(path("ro.wsc"), file);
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
        target = path("pipe.wsc");
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
    } else if (kind == "device") {
        target = "/dev/zero";
    } else {
        writeFile(path("plain"), "x");
        target = path("plain/inner.wsc");
    }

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
        target = path("no/such/folder/out.wsc");
    }

    setEditedState();
    const TScheme saved = SavedScheme;
    const QStringList before = QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden);
    const FileResult result = SaveSchemeFile(target);
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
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
    small.rlim_cur = 100;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const FileResult result = SaveSchemeFile(path("keep.wsc"));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY2(!result.ok, qPrintable(readFile(path("keep.wsc")).toHex()));
    QVERIFY(!result.error.isEmpty());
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
    QVERIFY(QFileInfo(path("link.wsc")).isSymLink());
    QCOMPARE(readFile(path("real.wsc")), pattern(SchemeSize, 6));
}

void TestScheme::changeTest()
{
    QVERIFY(!SchemeChanged());
    Scheme[220] = 1;
    QVERIFY(SchemeChanged());
    QVERIFY(SaveSchemeFile(path("c.wsc")).ok);
    QVERIFY(!SchemeChanged());
    Scheme[0] = 9;
    QVERIFY(SchemeChanged());
    QVERIFY(LoadSchemeFile(path("c.wsc")).ok);
    QVERIFY(!SchemeChanged());
    QCOMPARE(Scheme[0], std::uint8_t(0));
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
    QCOMPARE(result.error, QString("Not a regular file"));
    QVERIFY(SchemeChanged());
    struct stat info
    {
    };
    QCOMPARE(::lstat(encoded(special).constData(), &info), 0);
    QVERIFY(kind == "fifo" ? S_ISFIFO(info.st_mode) : S_ISCHR(info.st_mode));
    QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden), before);
    QVERIFY(!QFileInfo(target).isFile() || QFileInfo(target).isSymLink());
}

void TestScheme::longNamesSave_data()
{
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<int>("pathLength"); // 0: whatever the folder gives
    QTest::newRow("255-byte name") << 255 << 0;
    QTest::newRow("249-byte name") << 249 << 0;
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
            const int part = std::min<int>(200, int(pathLength - nameLength - dir.size() - 2));
            const QString name(std::max(part, 1), u'd');
            QVERIFY(QDir(dir).mkdir(name));
            dir += u'/' + name;
        }
    }
    const QString target = dir + u'/' + QString(nameLength - 4, u'n') + ".wsc";
    if (pathLength > 0)
        QCOMPARE(target.size(), pathLength);
    writeFile(target, pattern(SchemeSize, 3));
    const QStringList before = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden);

    Scheme = fromBytes(pattern(SchemeSize, 8));
    const FileResult result = SaveSchemeFile(target);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(readFile(target), pattern(SchemeSize, 8));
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
    const QString outcome = asUnprivileged([&] { return SafeFile::write(target, bytesOf(Scheme)); });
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
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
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
    QTest::newRow("save, file-size limit")
        << "save"
        << "limit"
        << "only 100 of 221 bytes could be written (File too large)";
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

QTEST_GUILESS_MAIN(TestScheme)
#include "test_scheme.moc"
