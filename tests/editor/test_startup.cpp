#include "fixture.h"

#include "app/arguments.h"
#include "schemefiles.h"
#include "toolkit/filedialog.h"
#include "toolkit/messagedlg.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

namespace {

QString templatePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/default.wsc");
}

} // namespace

// Start-up loads the template beside the executable, never from the current folder.
class TestStartup : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void loadsTemplateBesideExecutable();
    void missingTemplateGivesZeroScheme();
    void firstSaveAsksForAName();
    void dropDownPopupsAreMadeOnFirstUse();
    void arguments_data();
    void arguments();
    void fileGivenOpensInPlaceOfTemplate_data();
    void fileGivenOpensInPlaceOfTemplate();

  private:
    QTemporaryDir m_elsewhere;
    QString m_previousDir;
};

void TestStartup::init()
{
    // A decoy template in the current folder.
    QVERIFY(m_elsewhere.isValid());
    TScheme decoy{};
    decoy.fill(0x77);
    writeFile(m_elsewhere.filePath("default.wsc"), bytesOf(decoy));
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_elsewhere.path()));
}

void TestStartup::cleanup()
{
    QDir::setCurrent(m_previousDir);
    QFile::remove(templatePath());
}

void TestStartup::loadsTemplateBesideExecutable()
{
    const TScheme scheme = sampleScheme();
    writeFile(templatePath(), bytesOf(scheme));
    FormFixture f;
    QCOMPARE(Scheme, scheme);
    QCOMPARE(SavedScheme, scheme);
    QVERIFY(SchemeFileName.isEmpty());
    QCOMPARE(f.get<QListWidget>("lstWeapons")->currentRow(), 0);
    QCOMPARE(f.get<QListWidget>("lstWeapons")->currentItem()->text(), QString("Bazooka"));
    QCOMPARE(f.get<QComboBox>("cmbMineType")->currentText(), QString("Both"));
    QCOMPARE(f.get<QComboBox>("cmbStockpiling")->currentIndex(), int(scheme[13]));
    QCOMPARE(f.get<QComboBox>("cmbPower")->currentIndex(), int(scheme[42]));
    // Nothing the user touched: closing asks nothing.
    f.form->GetOptsFromForm();
    QVERIFY(!SchemeChanged());
}

void TestStartup::missingTemplateGivesZeroScheme()
{
    QFile::remove(templatePath());
    FormFixture f;
    QCOMPARE(Scheme, TScheme{});
    QCOMPARE(SavedScheme, TScheme{});
    QVERIFY(lastMessageText().isEmpty()); // no message
    QCOMPARE(f.get<QComboBox>("cmbAmmo")->currentText(), QString("0"));
    QCOMPARE(f.get<QComboBox>("cmbPower")->currentText(), QString("1"));
}

void TestStartup::firstSaveAsksForAName()
{
    writeFile(templatePath(), bytesOf(sampleScheme()));
    FormFixture f;
    const QString target = m_elsewhere.filePath("named.wsc");
    TFileDialog::setNextResult(target);
    f.form->findChild<QAction*>("SaveItem")->trigger();
    QCOMPARE(SchemeFileName, target);
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), bytesOf(sampleScheme()));
    // The template itself is untouched.
    QFile original(templatePath());
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), bytesOf(sampleScheme()));
}

void TestStartup::dropDownPopupsAreMadeOnFirstUse()
{
    // The window starts without the eight lists' pop-ups; the first key a list gets makes its
    // pop-up, with the entries 13 pixels high, and the entry shown selected for a screen reader.
    FormFixture f;
    QVERIFY(showAndWait(f.form.get()));
    for (auto* list : f.form->findChildren<QComboBox*>())
        QVERIFY2(!list->findChild<QAbstractItemView*>(), qPrintable(list->objectName()));
    auto* ammo = f.get<QComboBox>("cmbAmmo");
    ammo->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(ammo->hasFocus());
    QTest::keyClick(ammo, Qt::Key_Down, Qt::AltModifier);
    QAbstractItemView* view = ammo->findChild<QAbstractItemView*>();
    QVERIFY(view);
    QTRY_VERIFY(view->isVisible());
    QCOMPARE(view->visualRect(view->model()->index(0, 0)).height(), 13);
    QCOMPARE(view->selectionModel()->selectedIndexes().value(0).row(), ammo->currentIndex());
    QTest::keyClick(view, Qt::Key_Escape);
    QTRY_VERIFY(!view->isVisible());
}

void TestStartup::arguments_data()
{
    // The words after the program's name; what they ask for, the file or what the error says.
    QTest::addColumn<QList<QByteArray>>("args");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("fileOrError");
    const int window = int(StartRequest::Kind::Window), help = int(StartRequest::Kind::Help),
              version = int(StartRequest::Kind::Version),
              usage = int(StartRequest::Kind::UsageError);
    using Args = QList<QByteArray>;
    QTest::newRow("a file") << Args{"match.wsc"} << window << "match.wsc";
    QTest::newRow("a file after --") << Args{"--", "-x.wsc"} << window << "-x.wsc";
    QTest::newRow("-- alone") << Args{"--"} << window << "";
    QTest::newRow("- is a file") << Args{"-"} << window << "-";
    QTest::newRow("UTF-8 name") << Args{"\xc3\xa9t\xc3\xa9.wsc"} << window << "\u00e9t\u00e9.wsc";
    QTest::newRow("--help") << Args{"--help"} << help << "";
    QTest::newRow("--help with a file") << Args{"a.wsc", "--help"} << help << "";
    QTest::newRow("--version") << Args{"--version"} << version << "";
    QTest::newRow("Qt's own option") << Args{"-reverse"} << usage << "unknown option '-reverse'";
    QTest::newRow("unknown option")
        << Args{"a.wsc", "--open"} << usage << "unknown option '--open'";
    QTest::newRow("short help") << Args{"-h"} << usage << "unknown option '-h'";
    QTest::newRow("two files") << Args{"a.wsc", "b.wsc"} << usage << "one file at most; got 2";
    QTest::newRow("--help after --")
        << Args{"--", "--help", "a.wsc"} << usage << "one file at most; got 2";
    QTest::newRow("two files with --help")
        << Args{"--help", "a", "b"} << usage << "one file at most; got 2";
    QTest::newRow("empty name") << Args{""} << usage << "the file name is empty";
    // Not valid UTF-8: named by its bytes, as the system gave them.
    QTest::newRow("undecodable name") << Args{"\xff.wsc"} << window << decodeName("\xff.wsc");
    QTest::newRow("an option's control characters are shown escaped")
        << Args{"--\x1b]0;x\x07"} << usage << "unknown option '--\\x1b]0;x\\x07'";
}

void TestStartup::arguments()
{
    QFETCH(QList<QByteArray>, args);
    QFETCH(int, kind);
    QFETCH(QString, fileOrError);
    const StartRequest request = readStartArguments(args);
    QCOMPARE(int(request.kind), kind);
    QCOMPARE(kind == int(StartRequest::Kind::UsageError) ? request.error : request.file.text(),
             fileOrError);
}

void TestStartup::fileGivenOpensInPlaceOfTemplate_data()
{
    // The file given, as named on the command line; whether it is read, and the name Save
    // then writes to.
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("saveName");
    QTest::newRow("absolute") << "$DIR/given.wsc" << true << "$DIR/given.wsc";
    QTest::newRow("relative to the start folder") << "given.wsc" << true << "$DIR/given.wsc";
    QTest::newRow("missing") << "$DIR/missing.wsc" << false << "";
    QTest::newRow("a folder") << "$DIR" << false << "";
}

void TestStartup::fileGivenOpensInPlaceOfTemplate()
{
    QFETCH(QString, given);
    QFETCH(bool, read);
    QFETCH(QString, saveName);
    const QString dir = QDir::currentPath(); // the decoy's folder
    given.replace("$DIR", dir);
    saveName.replace("$DIR", dir);
    TScheme file = sampleScheme();
    file[27] = 50;
    writeFile(templatePath(), bytesOf(sampleScheme()));
    writeFile(dir + "/given.wsc", bytesOf(file));
    FormFixture f;
    f.form->openAtStart(given);
    // Read before the window is shown: it never shows the template.
    QCOMPARE(Scheme, read ? file : sampleScheme());
    QCOMPARE(SavedScheme, Scheme);
    QCOMPARE(SchemeFileName, saveName);
    QCOMPARE(f.get<QWidget>("spnTurnTime")->findChild<QLineEdit*>()->text(),
             QString::number(Scheme[27]));
    // A file that cannot be read is told once the window is on the screen, as Open tells it
    // (a box before that finds no answer and fails the test).
    if (!read)
        setNextMessageAnswer(TMsgDlgBtn::OK);
    QVERIFY(showAndWait(f.form.get()));
    SETTLED_COMPARE(Seams::pending(), 0);
    if (!read) {
        QVERIFY2(lastMessageText().startsWith(QString("Could not open \"%1\":\n").arg(given)),
                 qPrintable(lastMessageText()));
        QVERIFY(lastMessageText().contains("directory")); // no such file, or is one
    }
    f.form->GetOptsFromForm();
    QVERIFY(!SchemeChanged());
}

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
