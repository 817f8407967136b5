#include "scheme.h"
#include "schemefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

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

QTEST_GUILESS_MAIN(TestScheme)
#include "test_scheme.moc"
