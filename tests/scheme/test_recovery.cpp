/*
 * Checks how a recovery record survives encoding, which damaged bytes the decoder refuses, where
 * the recovery folder lies, and how stores sharing one folder treat each other's records. Tests of
 * the store work in a temporary folder of their own, with the store's folder one level below it. A
 * program that ended is played by a RecoveryStore that has gone out of scope, a running one by a
 * store still alive in the test. Both leave a ".record" and a ".lock" file, and whether the lock
 * is held decides if another store is offered the record. So the scopes and the order in which
 * stores are made are part of each test.
 */
#include "scheme/recovery.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Chooses values that a careless encoding would spoil: a file name that is not valid UTF-8,
// numbers too large for 32 bits, and a view entry with an empty text.
RecoveryRecord sampleRecord(qint64 at = 1000)
{
    RecoveryRecord record;
    record.savedAtMs = at;
    record.fileName = QByteArray("/tmp/bad\xFF name.wsc");
    record.known.exists = true;
    record.known.device = 7;
    record.known.inode = 123456789012ULL;
    record.known.size = 221;
    record.known.modifiedNs = 1700000000123456789LL;
    record.known.changedNs = 1700000000987654321LL;
    record.known.head = QByteArray(222, '\x5A');
    // The two arrays differ at each offset, since i equals 255 - i for no whole number, so a
    // decoder that swapped them would be caught.
    for (int i = 0; i < SchemeSize; ++i) {
        record.scheme[i] = std::uint8_t(i);
        record.snapshot[i] = std::uint8_t(255 - i);
    }
    record.view = {{"chkFallDamage", "1"}, {"spnTurnTime", "300"}, {"spnRoundTime", ""}};
    record.changed = true;
    return record;
}

// The store's folder does not exist yet, so the store has to make it. The temporary folder above
// it stays free for files the store must not touch.
QByteArray folderOf(const QTemporaryDir& dir)
{
    return QFile::encodeName(dir.path()) + "/state";
}

// The mode given to open is cut by the umask and ignored for a file that exists, so fchmod sets it
// exactly. Under a umask of 077, a file asked for as 0644 would otherwise come out as 0600 and not
// be open to others at all.
bool writeFile(const QByteArray& path, const QByteArray& bytes, mode_t mode = 0600)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::fchmod(fd, mode);
    // Closing comes first in the condition, so the descriptor is closed even after a short write.
    return ::close(fd) == 0 && ok;
}

} // namespace

class TestRecovery : public QObject
{
    Q_OBJECT

  private slots:
    void recordRoundTrips();
    void damagedRecordsAreRefused_data();
    void damagedRecordsAreRefused();
    void folderFollowsXdgStateHome_data();
    void folderFollowsXdgStateHome();
    void keptRecordIsPrivateAndReplacedWhole();
    void endedRecordsNewestFirstLiveOnesNever();
    void untrustedEntriesAreSetAsideOnce_data();
    void untrustedEntriesAreSetAsideOnce();
    void folderOthersCouldWriteIsNotTrusted();
    void adoptDiscardRelease();
};

void TestRecovery::recordRoundTrips()
{
    const RecoveryRecord record = sampleRecord();
    const std::optional<RecoveryRecord> back = DecodeRecoveryRecord(EncodeRecoveryRecord(record));
    QVERIFY(back);
    QVERIFY(*back == record);
    // The second pass takes the opposite of the sample's values: no change, no head and no file
    // name. Fields left out must come back as left out.
    RecoveryRecord unchanged = record;
    unchanged.changed = false;
    unchanged.known.head.reset();
    unchanged.fileName.clear();
    const auto again = DecodeRecoveryRecord(EncodeRecoveryRecord(unchanged));
    QVERIFY(again && *again == unchanged);
}

// The rows start from a record that decodes, or from one with a single part out of range, so each
// has one thing wrong with it.
void TestRecovery::damagedRecordsAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = EncodeRecoveryRecord(sampleRecord());
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut short") << good.left(good.size() - 1);
    QTest::newRow("one byte more") << good + 'x';
    QByteArray flipped = good;
    // One bit changes and the length stays as it was, so a check of the length alone would let
    // this row through.
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 1);
    QTest::newRow("a byte flipped") << flipped;
    QByteArray version = good;
    version[8] = 2;
    QTest::newRow("another version") << version;
    QByteArray magic = good;
    magic[0] = 'X';
    QTest::newRow("another magic") << magic;
    // The padding alone is as long as the limit, so the sum is past it whatever the size of the
    // good record.
    QTest::newRow("too large") << good + QByteArray(RecoveryRecordLimit, '\0');
    RecoveryRecord longText = sampleRecord();
    longText.view.append({"spnTurnTime", QString(RecoveryViewTextLimit + 1, u'9')});
    QTest::newRow("a view text too long") << EncodeRecoveryRecord(longText);
    RecoveryRecord many = sampleRecord();
    // With the sample's own 3 entries this makes 303. Their texts are short, so it is the count
    // that is out of range and not a text's length.
    for (int i = 0; i < 300; ++i)
        many.view.append({QStringLiteral("x"), QStringLiteral("y")});
    QTest::newRow("too many view entries") << EncodeRecoveryRecord(many);
}

void TestRecovery::damagedRecordsAreRefused()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!DecodeRecoveryRecord(bytes));
}

void TestRecovery::folderFollowsXdgStateHome_data()
{
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("set") << QByteArray("/s/state") << QByteArray("/s/state/zarnock-scheme-editor");
    QTest::newRow("unset") << QByteArray() << QByteArray("/h/.local/state/zarnock-scheme-editor");
    // The XDG rules accept only an absolute path here, so a relative one counts as unset and the
    // folder under HOME is taken.
    QTest::newRow("relative") << QByteArray("state")
                              << QByteArray("/h/.local/state/zarnock-scheme-editor");
}

void TestRecovery::folderFollowsXdgStateHome()
{
    QFETCH(QByteArray, state);
    QFETCH(QByteArray, expected);
    const QByteArray oldState = qgetenv("XDG_STATE_HOME"), oldHome = qgetenv("HOME");
    qputenv("HOME", "/h");
    // An empty value in the row means that the variable is absent, not that it is set to an empty
    // text.
    if (state.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", state);
    const QByteArray path = RecoveryFolderPath();
    // The environment belongs to the whole process, and a failing QCOMPARE returns at once.
    // Putting the values back before comparing keeps "/h" from reaching the tests that follow.
    qputenv("HOME", oldHome);
    qputenv("XDG_STATE_HOME", oldState);
    QCOMPARE(path, expected);
}

void TestRecovery::keptRecordIsPrivateAndReplacedWhole()
{
    QTemporaryDir dir;
    const QByteArray folder = folderOf(dir);
    RecoveryStore store(folder);
    QVERIFY(store.result());
    struct stat info = {};
    QVERIFY(::stat(folder.constData(), &info) == 0);
    // The mask drops the file type but keeps the set-ID and sticky bits, so a stray one of those
    // fails the test too.
    QCOMPARE(info.st_mode & 07777, mode_t(0700));

    QVERIFY(store.keep(sampleRecord(1)));
    const QByteArray record = folder + '/' + store.id() + ".record";
    QVERIFY(::stat(record.constData(), &info) == 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    // A link planted at the record's name is replaced, never followed.
    const QByteArray victim = QFile::encodeName(dir.path()) + "/victim";
    QVERIFY(writeFile(victim, "keep"));
    QVERIFY(::unlink(record.constData()) == 0 &&
            ::symlink(victim.constData(), record.constData()) == 0);
    QVERIFY(store.keep(sampleRecord(2), true));
    QFile kept(QFile::decodeName(victim));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));
    // lstat looks at the name itself. stat would follow a link still there and report the victim,
    // a regular file, and the next check would pass wrongly.
    QVERIFY(::lstat(record.constData(), &info) == 0);
    QVERIFY(S_ISREG(info.st_mode)); // the record again, not the link
    store.drop();
    QVERIFY(::lstat(record.constData(), &info) != 0);
    QCOMPARE(QDir(QFile::decodeName(folder)).entryList(QDir::Files).size(), 1); // the lock only
}

void TestRecovery::endedRecordsNewestFirstLiveOnesNever()
{
    QTemporaryDir dir;
    const QByteArray folder = folderOf(dir);
    QByteArray older, newer, live;
    {
        // Both stores end with this block. Their records and lock files stay on disk, but the
        // locks are free again.
        RecoveryStore a(folder), b(folder);
        QVERIFY(a.keep(sampleRecord(10)) && b.keep(sampleRecord(20)));
        older = a.id();
        newer = b.id();
    } // both programs ended
    RecoveryStore running(folder);
    QVERIFY(running.keep(sampleRecord(30)));
    live = running.id();
    // Another window's lock, held as a running program holds it: flock locks are taken per
    // open file, so another open in this process is refused as another program's would be.
    const int holder = ::open((folder + '/' + older + ".lock").constData(), O_RDWR);
    // LOCK_NB makes a lock that is still taken fail the test at once instead of hanging it.
    QVERIFY(holder >= 0 && ::flock(holder, LOCK_EX | LOCK_NB) == 0);
    const auto closeHolder = qScopeGuard([&] { ::close(holder); });

    // Three records lie in the folder: 10, whose lock the holder has, 20, whose lock is free, and
    // 30, whose store is running. Only 20 may be offered.
    RecoveryStore next(folder);
    QList<SetAsideRecord> setAside;
    const QList<RecoveryStore::Found> found = next.endedRecords(&setAside);
    QVERIFY(setAside.isEmpty());
    QCOMPARE(found.size(), 1); // the live store's and the held one are not offered
    QCOMPARE(found[0].id, newer);
    QCOMPARE(found[0].record.savedAtMs, 20);
    // While this store holds it, no other start offers it.
    RecoveryStore third(folder);
    // All three are taken by now: 10 by the holder, 20 by next, which was offered it, and 30 by
    // running.
    QVERIFY(third.endedRecords().isEmpty());
}

void TestRecovery::untrustedEntriesAreSetAsideOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("corrupt") << "corrupt";
    QTest::newRow("link") << "link";
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("open to others") << "mode";
    QTest::newRow("a second link") << "hardlink";
    QTest::newRow("a name the program never gives") << "name";
    QTest::newRow("empty") << "empty";
    QTest::newRow("set aside before, under the same name") << "again";
    QTest::newRow("a lock that is a FIFO") << "lockfifo";
    // Only root may give a file to another user, so the row is left out for anyone else.
    if (::geteuid() == 0)
        QTest::newRow("another user's") << "foreign";
}

// Plants one bad entry, then looks twice. The first look must offer nothing, report the entry with
// a reason and move it; the second must be silent. A FIFO without a writer would block a plain
// open for reading, so a store that opened one that way would hang here.
void TestRecovery::untrustedEntriesAreSetAsideOnce()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QByteArray folder = folderOf(dir);
    {
        // Made and ended at once, just so that the folder exists before the entry is planted in
        // it.
        RecoveryStore make(folder);
    }
    const QByteArray id = kind == "name" ? "../../x" : "0123456789abcdef";
    const QByteArray path =
        folder + '/' + (kind == "name" ? QByteArray("not-ours") : id) + ".record";
    // The same good bytes serve the link, hard link, mode, name, lock and owner cases, so those
    // entries must be refused for what they are and not for their content.
    const QByteArray good = EncodeRecoveryRecord(sampleRecord());
    const QByteArray outside = QFile::encodeName(dir.path()) + "/outside";
    QVERIFY(writeFile(outside, good));
    if (kind == "corrupt")
        QVERIFY(writeFile(path, good.left(100)));
    else if (kind == "link")
        QVERIFY(::symlink(outside.constData(), path.constData()) == 0);
    else if (kind == "fifo")
        QVERIFY(::mkfifo(path.constData(), 0600) == 0);
    else if (kind == "folder")
        QVERIFY(::mkdir(path.constData(), 0700) == 0);
    else if (kind == "mode")
        QVERIFY(writeFile(path, good, 0644));
    else if (kind == "hardlink")
        QVERIFY(::link(outside.constData(), path.constData()) == 0);
    else if (kind == "name")
        QVERIFY(writeFile(path, good));
    else if (kind == "empty")
        QVERIFY(writeFile(path, QByteArray()));
    else if (kind == "again")
        QVERIFY(writeFile(path, good.left(10)) &&
                writeFile(folder + '/' + id + ".set-aside", "earlier"));
    else if (kind == "lockfifo")
        QVERIFY(writeFile(path, good) &&
                ::mkfifo((folder + '/' + id + ".lock").constData(), 0600) == 0);
    else if (kind == "foreign")
        QVERIFY(writeFile(path, good) && ::chown(path.constData(), 65534, 65534) == 0);

    RecoveryStore store(folder);
    QList<SetAsideRecord> setAside;
    QVERIFY(store.endedRecords(&setAside).isEmpty());
    QCOMPARE(setAside.size(), 1);
    QVERIFY2(!setAside[0].why.isEmpty(), setAside[0].name.constData());
    struct stat info = {};
    QVERIFY(::lstat(path.constData(), &info) != 0); // moved out of the way
    // The reported name is used as a path just as it stands, so it must lead to the entry's new
    // place and not be a bare file name.
    QVERIFY2(::lstat(setAside[0].name.constData(), &info) == 0, setAside[0].name.constData());
    // Named once: the next look finds nothing to say.
    RecoveryStore later(folder);
    QList<SetAsideRecord> again;
    QVERIFY(later.endedRecords(&again).isEmpty());
    QVERIFY(again.isEmpty());
    // Setting a link aside must move the link only; the file it leads to keeps its bytes.
    QFile kept(QFile::decodeName(outside));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), good);
}

void TestRecovery::folderOthersCouldWriteIsNotTrusted()
{
    QTemporaryDir dir;
    const QByteArray folder = folderOf(dir);
    {
        RecoveryStore ended(folder);
        QVERIFY(ended.keep(sampleRecord()));
    }
    // The record itself is good and private. Only the folder's mode makes it doubtful, since
    // anyone could have put it there. The store must still work, set the record aside and bring
    // the folder back to 0700.
    QVERIFY(::chmod(folder.constData(), 0777) == 0);
    RecoveryStore store(folder);
    QVERIFY(store.result());
    QList<SetAsideRecord> setAside;
    QVERIFY(store.endedRecords(&setAside).isEmpty());
    QCOMPARE(setAside.size(), 1);
    struct stat info = {};
    QVERIFY(::stat(folder.constData(), &info) == 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0700));
}

void TestRecovery::adoptDiscardRelease()
{
    QTemporaryDir dir;
    const QByteArray folder = folderOf(dir);
    QByteArray ids[3];
    for (int i = 0; i < 3; ++i) {
        RecoveryStore ended(folder);
        QVERIFY(ended.keep(sampleRecord(i)));
        ids[i] = ended.id();
    }
    RecoveryStore store(folder);
    QVERIFY(store.keep(sampleRecord(99))); // the window's own, before it recovers one
    const QByteArray own = store.id();
    // This look takes hold of the three ended records, which the calls below then act on. It finds
    // 3 and not 4 because the store's own record is live.
    QCOMPARE(store.endedRecords().size(), 3);
    store.adopt(ids[2]);
    store.discard(ids[1]);
    store.release(ids[0]);
    QCOMPARE(store.id(), ids[2]);
    const QStringList left = QDir(QFile::decodeName(folder)).entryList(QDir::Files, QDir::Name);
    QStringList expected{
        QString::fromLatin1(ids[0] + ".lock"), QString::fromLatin1(ids[0] + ".record"),
        QString::fromLatin1(ids[2] + ".lock"), QString::fromLatin1(ids[2] + ".record")};
    // The ids need not rise in the order the stores were made, so both lists are sorted before
    // they are compared.
    expected.sort();
    QCOMPARE(left, expected); // the window's own record went with its adopting another
    RecoveryStore other(folder);
    const auto found = other.endedRecords();
    QCOMPARE(found.size(), 1); // the released one; the adopted one is held
    QCOMPARE(found[0].id, ids[0]);
    // The store began under another id, so its match with ids[2] above can only come from
    // adopting.
    QVERIFY(own != ids[2]);
}

QTEST_GUILESS_MAIN(TestRecovery)
#include "test_recovery.moc"
