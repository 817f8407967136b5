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

QTEST_MAIN(TestApplication)
#include "test_application.moc"
