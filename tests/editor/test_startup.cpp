#include "fixture.h"

#include "schemefiles.h"
#include "toolkit/filedialog.h"
#include "toolkit/messagedlg.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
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

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
