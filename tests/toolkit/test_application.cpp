#include "toolkit/application.h"

#include <QApplication>
#include <QEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

// Work put off until after the first paint runs once: after the window's first paint, or
// without one when the window is never painted.
class TestApplication : public QObject
{
    Q_OBJECT

  private slots:
    void afterFirstPaintRunsOnceAfterThePaint();
    void afterFirstPaintRunsForAWindowNeverPainted();
    void windowFontFamily_data();
    void windowFontFamily();
};

namespace {

class PaintCounter : public QWidget
{
  public:
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

} // namespace

void TestApplication::afterFirstPaintRunsOnceAfterThePaint()
{
    PaintCounter window;
    window.resize(200, 100);
    int runs = 0;
    int paintsSeen = -1;
    Application::afterFirstPaint(&window, [&] {
        ++runs;
        paintsSeen = window.paints;
    });
    window.show();
    QTRY_COMPARE(runs, 1);
    QCOMPARE(paintsSeen, 1);
    // Nothing is left behind to run it again: no paint, and no fallback for an unpainted window.
    QTRY_VERIFY(window.findChildren<QObject*>(Qt::FindDirectChildrenOnly).isEmpty());
    window.update();
    QTRY_COMPARE(window.paints, 2);
    QCOMPARE(runs, 1);
}

void TestApplication::afterFirstPaintRunsForAWindowNeverPainted()
{
    PaintCounter window;
    int runs = 0;
    Application::afterFirstPaint(&window, [&] { ++runs; });
    QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 5000);
    QCOMPARE(window.paints, 0);
}

void TestApplication::windowFontFamily_data()
{
    // The families installed, as QFontDatabase lists them, and the family the window font takes.
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("chosen");
    const QStringList common{"DejaVu Sans", "DejaVu Sans Condensed", "Noto Sans"};
    QTest::newRow("the designed font")
        << common + QStringList{"MS Sans Serif", "Arial"} << "MS Sans Serif";
    QTest::newRow("first substitute")
        << common + QStringList{"Arial", "Liberation Sans"} << "Liberation Sans";
    QTest::newRow("made by two foundries")
        << common + QStringList{"Liberation Sans [1ASC]", "Liberation Sans [ZZZZ]", "Arial"}
        << "Liberation Sans";
    QTest::newRow("case aside") << common + QStringList{"liberation sans"} << "Liberation Sans";
    QTest::newRow("last substitute") << common << "DejaVu Sans Condensed";
    QTest::newRow("none installed") << QStringList{"Noto Sans"} << "MS Sans Serif";
}

void TestApplication::windowFontFamily()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, chosen);
    const QStringList wanted{"MS Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans Condensed"};
    QCOMPARE(Application::firstInstalledFamily(wanted, installed), chosen);
}

QTEST_MAIN(TestApplication)
#include "test_application.moc"
