/*
 * Checks that unsaved edits outlive the window they were made in. While the controls differ from
 * the saved scheme, the store behind Document::recovery() keeps a record; copyAsEnded() duplicates
 * that record under another id, as if a program had ended and left it. The first window is then
 * settled and destroyed, and a second one in the same process restores the copy by its id or
 * offers it to the user. The copy must be taken before Document::settle(), while the record is
 * still being kept.
 */
#include "fixture.h"

#include "scheme/document.h"
#include "scheme/recovery.h"
#include "toolkit/messagedlg.h"
#include "toolkit/spinedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

namespace {

// The record this window keeps, as a program that ended would have left it: the same bytes
// under a name no running window holds.
QByteArray copyAsEnded()
{
    RecoveryStore& store = Document::recovery();
    const QByteArray folder = store.folderPath();
    QFile own(QFile::decodeName(folder + '/' + store.id() + ".record"));
    // An empty id means failure, here when this window has no record to read and below when the
    // copy is not written in full.
    if (!own.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = own.readAll();
    static int copies = 0;
    // The counter gives each copy in this run an id of its own: the first is e101 in hexadecimal,
    // padded with zeros on the left to 16 digits.
    const QByteArray id = QByteArray::number(0xe100 + ++copies, 16).rightJustified(16, '0');
    QFile copy(QFile::decodeName(folder + '/' + id + ".record"));
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() ||
        !copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return {};
    return id;
}

} // namespace

class TestRecovered : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void editsAreKeptWhileTheyDiffer();
    void whatTheControlsShowedComesBack_data();
    void whatTheControlsShowedComesBack();
    void offerAnswers_data();
    void offerAnswers();

  private:
    // Lives as long as the test object, so all rows share the directory.
    QTemporaryDir m_dir;
};

void TestRecovered::init()
{
    // Clears what an earlier test or row left in the store, so each starts with nothing kept.
    Document::recovery().drop();
}

void TestRecovered::editsAreKeptWhileTheyDiffer()
{
    FormFixture f;
    auto* fall = f.get<QCheckBox>("chkFallDamage");
    QVERIFY(!Document::recovery().keeping());
    QTest::mouseClick(fall, Qt::LeftButton);
    QVERIFY(Document::recovery().keeping());
    QTest::mouseClick(fall, Qt::LeftButton); // undone by hand
    QVERIFY(!Document::recovery().keeping());
    // A weapon value is stored at once, and kept as such.
    auto* ammo = f.get<QComboBox>("cmbAmmo");
    ammo->setFocus();
    QTest::keyClick(ammo, Qt::Key_End);
    QVERIFY(Document::recovery().keeping());
    // A save settles the edits.
    SchemeFileName = m_dir.filePath(QStringLiteral("saved.wsc"));
    // Calls the menu item's handler directly; the file name has to be set first, as it is where
    // the save goes.
    f.form->SaveItemClick(f.form.get());
    QVERIFY(!Document::recovery().keeping());
}

void TestRecovered::whatTheControlsShowedComesBack_data()
{
    // What the box at Exit says: a text that reads as no number counts as the lowest value.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("closeSays");
    const QString question = QStringLiteral("save your changes");
    QTest::newRow("a value") << "45" << question;
    // 300 must come back as typed, not clamped to 255, and closing the restored window then meets
    // the same range error as the first window would have.
    QTest::newRow("beyond the byte") << "300"
                                     << "Range check error";
    QTest::newRow("nothing") << "" << question;
    QTest::newRow("a sign alone") << "-" << question;
}

void TestRecovered::whatTheControlsShowedComesBack()
{
    QFETCH(QString, typed);
    QFETCH(QString, closeSays);
    const QString file = m_dir.filePath(QStringLiteral("match.wsc"));
    QByteArray id;
    TScheme snapshot{};
    {
        // The block ends this window before the next is built, so whatever the second one shows
        // has come through the copied record.
        FormFixture f;
        TScheme scheme{};
        scheme[27] = 20;
        f.show(scheme);
        SchemeFileName = file;
        auto* turn = f.get<TSpinEdit>("spnTurnTime");
        turn->setFocus();
        turn->edit()->selectAll();
        QTest::keyClick(turn, Qt::Key_Delete);
        QTest::keyClicks(turn, typed);
        QTest::mouseClick(f.get<QCheckBox>("chkFallDamage"), Qt::LeftButton);
        f.get<QListWidget>("lstWeapons")->setCurrentRow(3);
        QVERIFY(Document::recovery().keeping());
        id = copyAsEnded();
        QVERIFY(!id.isEmpty());
        // Remembers the saved state the edits were made against. The restored window must have the
        // same one, or it would measure its changes from the wrong base.
        snapshot = SavedScheme;
        Document::settle();
    }
    FormFixture next;
    QVERIFY(next.form->restoreKept(id));
    QCOMPARE(next.get<TSpinEdit>("spnTurnTime")->text(), typed);
    QVERIFY(next.get<QCheckBox>("chkFallDamage")->isChecked());
    QCOMPARE(next.get<QListWidget>("lstWeapons")->currentRow(), 3);
    QCOMPARE(QString(SchemeFileName), file);
    QCOMPARE(SavedScheme, snapshot);
    // The window counts as changed: Exit asks, or says why the typed text cannot be saved.
    const bool asks = closeSays.contains(QStringLiteral("save"));
    setNextMessageAnswer(asks ? TMsgDlgBtn::Cancel : TMsgDlgBtn::OK);
    next.form->close();
    QVERIFY2(lastMessageText().contains(closeSays), qPrintable(lastMessageText()));
    Document::settle();
}

// "recovered" says whether the edit shows in the new window, "kept" whether the record's file
// still exists afterwards. Yes leaves the file in place too; only No removes it.
void TestRecovered::offerAnswers_data()
{
    QTest::addColumn<TMsgDlgBtn>("answer");
    QTest::addColumn<bool>("recovered");
    QTest::addColumn<bool>("kept");
    QTest::newRow("Yes recovers") << TMsgDlgBtn::Yes << true << true;
    QTest::newRow("No discards") << TMsgDlgBtn::No << false << false;
    QTest::newRow("Cancel keeps it for later") << TMsgDlgBtn::Cancel << false << true;
}

void TestRecovered::offerAnswers()
{
    QFETCH(TMsgDlgBtn, answer);
    QFETCH(bool, recovered);
    QFETCH(bool, kept);
    QByteArray id;
    {
        FormFixture f;
        // Two edits of different kinds, an option and a weapon value, so the offer has to describe
        // both, each with its old and new value.
        QTest::mouseClick(f.get<QCheckBox>("chkFallDamage"), Qt::LeftButton);
        auto* ammo = f.get<QComboBox>("cmbAmmo");
        ammo->setFocus();
        QTest::keyClick(ammo, Qt::Key_End);
        id = copyAsEnded();
        Document::settle();
    }
    FormFixture next;
    // The answer has to be set before the offer, which asks its question during the call.
    setNextMessageAnswer(answer);
    next.form->offerKeptEdits();
    const QString text = lastMessageText();
    QVERIFY2(text.contains(QStringLiteral("a new scheme")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Fall damage: off \u2192 on")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Bazooka ammo: 0 \u2192 infinite")), qPrintable(text));
    QCOMPARE(next.get<QCheckBox>("chkFallDamage")->isChecked(), recovered);
    const QString record =
        QFile::decodeName(Document::recovery().folderPath() + '/' + id + ".record");
    QCOMPARE(QFile::exists(record), kept);
    Document::settle();
    // The copy and its lock file carry an id of their own, so they are removed by name here and
    // cannot be offered to a later row. Removing a file that No has already deleted just returns
    // false.
    QFile::remove(record);
    QFile::remove(QFile::decodeName(Document::recovery().folderPath() + '/' + id + ".lock"));
}

QTEST_MAIN(TestRecovered)
#include "test_recovered.moc"
