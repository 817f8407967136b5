#include "fixture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStatusBar>

namespace {

// The rows of an image, from the top, at which column x shows the given colour.
QList<int> rowsOf(const QImage& image, int x, QColor colour)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) == colour.rgb())
            rows.append(y);
    return rows;
}

} // namespace

// How the window is drawn: grabs of the real widgets, checked against what the layout needs.
class TestLook : public QObject
{
    Q_OBJECT

  private slots:
    void init()
    {
        m_f = std::make_unique<FormFixture>();
        QVERIFY(showAndWait(m_f->form.get()));
    }
    void cleanup() { m_f.reset(); }

    void separatorIsPlain();
    void groupFramesHoldTheirControls_data();
    void groupFramesHoldTheirControls();
    void dropDownOpensEightEntries();
    void menusUseTheWindowFont();
    void statusBarHasAnEdge();
    void aboutLabelsAlignAtTheTop();
    void windowIconHasEverySize();

  private:
    std::unique_ptr<FormFixture> m_f;
};

void TestLook::separatorIsPlain()
{
    auto* file = m_f->get<QMenu>("FileMenu");
    auto* n1 = m_f->form->findChild<QAction*>("N1");
    QVERIFY(n1->isSeparator());
    QVERIFY(n1->text().isEmpty());
    // What a screen reader meets in the open menu: a separator with no name.
    m_f->form->menuBar()->setActiveAction(file->menuAction());
    QTRY_VERIFY(file->isVisible());
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(file);
    QVERIFY(menu);
    QAccessibleInterface* item = menu->child(3);
    QCOMPARE(item->role(), QAccessible::Separator);
    QCOMPARE(item->text(QAccessible::Name), QString());
    // Drawn as a thin line, not a row of text as tall as the items.
    QVERIFY(file->actionGeometry(n1).height() <
            file->actionGeometry(file->actions()[0]).height() / 2);
    file->close();
}

void TestLook::groupFramesHoldTheirControls_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"grpMiscOpts", "grpCrateDrops", "grpWeaponEdit", "grpEnergy",
                             "grpTimings", "grpMatchStyle", "grpWeaponUpgrades", "grpSuperWeapons"})
        QTest::newRow(name) << name;
}

void TestLook::groupFramesHoldTheirControls()
{
    QFETCH(QString, name);
    auto* group = m_f->get<QGroupBox>(name.toLatin1().constData());
    int firstControl = group->height();
    for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        firstControl = std::min(firstControl, child->y());
    // The frame's top line, in the frame's dark colour, right of the title: it runs above the
    // first control, through the middle of the title text.
    const QImage image = group->grab().toImage();
    const int x = image.width() - int(4 * image.devicePixelRatio());
    const QList<int> rows = rowsOf(image, x, group->palette().color(QPalette::Dark));
    QVERIFY2(!rows.isEmpty(), "no frame line");
    const qreal top = rows.first() / image.devicePixelRatio();
    QVERIFY2(top < firstControl, qPrintable(QString("frame at %1").arg(top)));
    const int titleHeight = group->fontMetrics().height();
    QVERIFY(qAbs(top - titleHeight / 2) <= 1);
}

void TestLook::dropDownOpensEightEntries()
{
    auto* ammo = m_f->get<QComboBox>("cmbAmmo");
    QTest::mouseClick(ammo, Qt::LeftButton);
    QAbstractItemView* view = ammo->view();
    QTRY_VERIFY(view->isVisible());
    QWidget* popup = view->window();
    const QImage shot = popup->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    // Eight entries 13 pixels apart fill the open list, which scrolls for the rest.
    QVERIFY(view->verticalScrollBar()->isVisible());
    QCOMPARE(view->visualRect(view->model()->index(0, 0)).height(), 13);
    const int rows = view->viewport()->height() / 13;
    QCOMPARE(rows, 8);
    QVERIFY(shot.height() / ratio <= 8 * 13 + 8);
    view->hide();
    popup->hide();
}

void TestLook::menusUseTheWindowFont()
{
    const QFontInfo window(m_f->form->font());
    for (const char* name : {"FileMenu", "Help1"}) {
        auto* menu = m_f->get<QMenu>(name);
        const QFontInfo drawn(menu->font());
        QCOMPARE(drawn.family(), window.family());
        QCOMPARE(drawn.pixelSize(), window.pixelSize());
    }
    QCOMPARE(QFontInfo(m_f->form->menuBar()->font()).pixelSize(), window.pixelSize());
    QCOMPARE(QFontInfo(m_f->get<QStatusBar>("StatusBar")->font()).pixelSize(), window.pixelSize());
    QCOMPARE(QFontInfo(m_f->about->font()).family(), window.family());
}

void TestLook::statusBarHasAnEdge()
{
    auto* bar = m_f->get<QStatusBar>("StatusBar");
    QCOMPARE(bar->geometry(), QRect(0, 354, 632, 19));
    const QImage image = bar->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // A sunken edge: dark along the top, light along the bottom, across the window.
    const QColor dark = bar->palette().color(QPalette::Dark);
    const QColor light = bar->palette().color(QPalette::Light);
    for (const int x : {2, 316, 629}) {
        QCOMPARE(image.pixel(int(x * ratio), 0), dark.rgb());
        QCOMPARE(image.pixel(int(x * ratio), image.height() - 1), light.rgb());
    }
}

void TestLook::aboutLabelsAlignAtTheTop()
{
    // The first row of ink in each label's grab: the same for every label of the box.
    QVERIFY(showAndWait(m_f->about.get()));
    QList<int> firstInk;
    for (const char* name : {"ProductName", "Notice", "Comments"}) {
        auto* label = m_f->about->findChild<QLabel*>(name);
        const QImage image = label->grab().toImage();
        const QColor background = image.pixelColor(image.width() - 1, image.height() - 1);
        int ink = -1;
        for (int y = 0; y < image.height() && ink < 0; ++y)
            for (int x = 0; x < image.width() && ink < 0; ++x)
                if (image.pixelColor(x, y) != background)
                    ink = y;
        firstInk.append(ink);
    }
    // Within a device pixel, as rounding at another scale may leave it.
    const int slack = int(m_f->about->devicePixelRatioF()) - 1;
    QVERIFY2(qAbs(firstInk[2] - firstInk[0]) <= slack, qPrintable(QString::number(firstInk[2])));
    QVERIFY2(qAbs(firstInk[1] - firstInk[0]) <= slack, qPrintable(QString::number(firstInk[1])));
    m_f->about->hide();
}

void TestLook::windowIconHasEverySize()
{
    const QIcon icon = ProgramIcon();
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
                 qPrintable(QString::number(size)));
    // At twice the pixels, the 32-pixel picture comes from the 64-pixel source, not blown up.
    const QPixmap sharp = icon.pixmap(QSize(32, 32), 2.0);
    QCOMPARE(sharp.size(), QSize(64, 64));
    QImage drawn = sharp.toImage().convertToFormat(QImage::Format_ARGB32);
    drawn.setDevicePixelRatio(1);
    QCOMPARE(drawn,
             QImage(":/icons/zarnock-scheme-editor-64.png").convertToFormat(QImage::Format_ARGB32));
}

QTEST_MAIN(TestLook)
#include "test_look.moc"
