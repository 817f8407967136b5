#include "fixture.h"
#include "form.h"

#include "toolkit/hints.h"
#include "toolkit/spinedit.h"

#include <QCursor>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolButton>

class TestHints : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test runs this before each test function and before each data row, so no row inherits a
    // hint or a changed property from the one before.
    void init();
    // Destroys the form while m_shown is still alive. m_shown is declared after m_f, so at
    // destruction of the test object it would go first, and a late message would reach a dead
    // list.
    void cleanup() { m_f.reset(); }

    void pointerHint_data();
    void pointerHint();
    void disabledControlStillHints();
    void partAfterBarOnly();
    void noTooltip();
    void menuHighlight();
    void showHintOnlyOnChange();
    void altAloneBlanksBar();
    void menuBarFocusAloneKeepsPointerHint();
    void menuClosedFollowsPointer_data();
    void menuClosedFollowsPointer();

  private:
    QStatusBar* bar() const { return m_f->get<QStatusBar>("StatusBar"); }
    // Moves the pointer, then lets the program handle all waiting input and go idle.
    void pointAt(QWidget* w, QPoint local)
    {
        // This moves the system cursor instead of sending a mouse event, so the window must be
        // shown and uncovered at that point. The resulting events arrive through the platform,
        // hence the settle() that follows.
        QCursor::setPos(w->mapToGlobal(local));
        settle();
    }
    std::unique_ptr<FormFixture> m_f;
    // Texts from messageChanged in order, blanks included. Tests clear it just before the step
    // they want to observe.
    QStringList m_shown;
};

void TestHints::init()
{
    m_f = std::make_unique<FormFixture>();
    m_shown.clear();
    connect(bar(), &QStatusBar::messageChanged, this, [this](const QString& t) { m_shown << t; });
    QVERIFY(showAndWait(m_f->form.get()));
}

void TestHints::pointerHint_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("part"); // "", "up", "down", "edit", "frame"
    QTest::addColumn<QString>("hint");
    QTest::newRow("check box") << "chkFallDamage"
                               << "" << formRow(QStringLiteral("chkFallDamage")).hint;
    QTest::newRow("check box without hint") << "chkSheepHeaven"
                                            << "" << formRow(QStringLiteral("chkSheepHeaven")).hint;
    QTest::newRow("spin edit box") << "spnTurnTime"
                                   << "edit" << formRow(QStringLiteral("spnTurnTime")).hint;
    QTest::newRow("spin up button") << "spnTurnTime"
                                    << "up" << formRow(QStringLiteral("spnTurnTime")).hint;
    QTest::newRow("spin down button") << "spnWaterRate"
                                      << "down" << formRow(QStringLiteral("spnWaterRate")).hint;
    QTest::newRow("drop-down list") << "cmbMineType"
                                    << "" << formRow(QStringLiteral("cmbMineType")).hint;
    QTest::newRow("weapon list") << "lstWeapons"
                                 << "" << formRow(QStringLiteral("lstWeapons")).hint;
    QTest::newRow("label with hint") << "Label8"
                                     << "" << formRow(QStringLiteral("Label8")).hint;
    QTest::newRow("label without hint") << "Label5"
                                        << "" << formRow(QStringLiteral("Label5")).hint;
    QTest::newRow("group box frame") << "grpTimings"
                                     << "frame" << formRow(QStringLiteral("grpTimings")).hint;
    QTest::newRow("status bar") << "StatusBar"
                                << "" << formRow(QStringLiteral("StatusBar")).hint;
    QTest::newRow("empty window") << "Bevel1"
                                  << "corner" << formRow(QStringLiteral("Bevel1")).hint;
}

void TestHints::pointerHint()
{
    QFETCH(QString, name);
    QFETCH(QString, part);
    QFETCH(QString, hint);
    // Start from a control with a hint, so that every row sees a change.
    pointAt(m_f->get<QWidget>("chkBlood"), {5, 5});
    QCOMPARE(bar()->currentMessage(), QString("Worms spurt blood when they are hurt"));

    auto* w = m_f->get<QWidget>(qPrintable(name));
    // A spin edit is covered by child widgets, so the pointer lands on one of them, yet the
    // expected text is the one for the spin edit as a whole. A part other than "up" or "down"
    // selects the edit field.
    if (auto* spin = qobject_cast<TSpinEdit*>(w)) {
        QWidget* inner = part == "up"     ? static_cast<QWidget*>(spin->upButton())
                         : part == "down" ? static_cast<QWidget*>(spin->downButton())
                                          : static_cast<QWidget*>(spin->edit());
        pointAt(inner, inner->rect().center());
        // Proves that the pointer really hit the intended child, so a layout change can't make the
        // row pass over another widget.
        QCOMPARE(QApplication::widgetAt(QCursor::pos()), inner);
    } else if (part == "frame") {
        // One pixel in from the left edge at half height, for example (1, 50) in a box 100 high,
        // touches the group box itself and not a control inside it.
        pointAt(w, {1, w->height() / 2});
        QCOMPARE(QApplication::widgetAt(QCursor::pos()), w);
    } else if (part == "corner") {
        // In a 200 by 100 widget this is (198, 98), one pixel short of the last one at (199, 99).
        pointAt(w, {w->width() - 2, w->height() - 2});
        QCOMPARE(QApplication::widgetAt(QCursor::pos()), w);
    } else {
        pointAt(w, {4, 4});
    }
    QCOMPARE(bar()->currentMessage(), hint);
}

void TestHints::disabledControlStillHints()
{
    auto* check = m_f->get<QWidget>("chkIndLand");
    // Qt withholds mouse events from disabled widgets, so the hint can't depend on the control
    // handling them itself.
    check->setEnabled(false);
    pointAt(check, {4, 4});

    QCOMPARE(bar()->currentMessage(), QString("The land is not destroyed by weapons"));
}

void TestHints::partAfterBarOnly()
{
    auto* check = m_f->get<QWidget>("chkSheepHeaven");
    // Only the first bar separates: "Sheep" is dropped and the second bar stays in the text shown.
    check->setProperty("Hint", "Sheep|Sheep go to heaven|when they die");
    pointAt(check, {4, 4});
    QCOMPARE(bar()->currentMessage(), QString("Sheep go to heaven|when they die"));
}

void TestHints::noTooltip()
{
    auto* check = m_f->get<QWidget>("chkIndLand");
    check->setToolTip("a tooltip"); // even a control that has one never shows it
    // Sending the event directly avoids waiting for the tooltip delay, and sendEvent() returns
    // only after it has been handled.
    QHelpEvent event(QEvent::ToolTip, {4, 4}, check->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(check, &event);
    // A tooltip's window is made as the event is handled, though it may fade in later: none is.
    for (QWidget* top : QApplication::topLevelWidgets())
        QVERIFY2(!top->inherits("QTipLabel"), "a tooltip was made");
}

void TestHints::menuHighlight()
{
    pointAt(m_f->get<QWidget>("chkBlood"), {5, 5});
    QCOMPARE(bar()->currentMessage(), QString("Worms spurt blood when they are hurt"));

    auto* file = m_f->get<QMenu>("FileMenu");
    m_f->form->menuBar()->setActiveAction(file->menuAction());
    QTRY_VERIFY(file->isVisible());
    settle();
    file->setActiveAction(m_f->form->findChild<QAction*>("OpenItem"));
    // Compared without waiting, so the bar has to change within setActiveAction() itself.
    QCOMPARE(bar()->currentMessage(), QString("Open a file"));
    file->setActiveAction(m_f->form->findChild<QAction*>("ExitItem"));
    QCOMPARE(bar()->currentMessage(), QString("Exit application"));
    file->setActiveAction(nullptr);
    SETTLED_COMPARE(bar()->currentMessage(), QString());

    file->setActiveAction(m_f->form->findChild<QAction*>("SaveItem"));
    QCOMPARE(bar()->currentMessage(), QString("Save current file"));
    m_shown.clear();
    file->close();
    // Closing the menu blanks the bar; then it follows the pointer again.
    SETTLED_COMPARE(bar()->currentMessage(), QString("Worms spurt blood when they are hurt"));
    // value(0) would also give an empty string for an empty list, but the text has just changed
    // from the "SaveItem" hint, so at least one entry exists. A direct jump to the pointer's hint
    // would put that hint first and fail.
    QCOMPARE(m_shown.value(0), QString());

    auto* help = m_f->get<QMenu>("Help1");
    m_f->form->menuBar()->setActiveAction(help->menuAction());
    QTRY_VERIFY(help->isVisible());
    settle();
    // This item has no hint, so the bar must stay blank and not fall back to the check box under
    // the pointer.
    help->setActiveAction(m_f->form->findChild<QAction*>("About1"));
    QCOMPARE(bar()->currentMessage(), QString());
    help->close();
}

void TestHints::showHintOnlyOnChange()
{
    pointAt(m_f->get<QWidget>("chkBlood"), {5, 5});
    QCOMPARE(bar()->currentMessage(), QString("Worms spurt blood when they are hurt"));
    m_shown.clear();
    pointAt(m_f->get<QWidget>("chkBlood"), {9, 9});
    pointAt(m_f->get<QWidget>("chkBlood"), {7, 7});
    // Blanking the bar and showing the same text again would leave two entries here, which
    // comparing the final text alone would miss.
    QVERIFY(m_shown.isEmpty());
}

void TestHints::altAloneBlanksBar()
{
    pointAt(m_f->get<QWidget>("chkSheepHeaven"), {5, 5}); // no hint: the bar shows the next one
    pointAt(m_f->get<QWidget>("chkBlood"), {5, 5});
    QCOMPARE(bar()->currentMessage(), QString("Worms spurt blood when they are hurt"));
    // Alt pressed and released alone: the menu bar takes the keyboard, its titles have no hint.
    QWidget* focused = QApplication::focusWidget();
    QTest::keyPress(focused, Qt::Key_Alt);
    // The focus widget is read again because the key press may have moved the focus.
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt);
    SETTLED_VERIFY(m_f->form->menuBar()->hasFocus());
    QCOMPARE(bar()->currentMessage(), QString());
    QTest::keyClick(m_f->form->menuBar(), Qt::Key_Right); // "&Help" highlighted
    settle();
    QCOMPARE(bar()->currentMessage(), QString());
    // Escape leaves the mode: the bar follows the pointer again.
    QTest::keyClick(m_f->form->menuBar(), Qt::Key_Escape);
    SETTLED_VERIFY(!m_f->form->menuBar()->hasFocus());
    SETTLED_COMPARE(bar()->currentMessage(), QString("Worms spurt blood when they are hurt"));
}

void TestHints::menuBarFocusAloneKeepsPointerHint()
{
    // Once it has left keyboard mode, a menu bar may keep the focus (a menu left with Escape in
    // a window that was not active): with no title highlighted, the bar follows the pointer.
    m_f->form->menuBar()->setFocus(Qt::MenuBarFocusReason);
    SETTLED_VERIFY(m_f->form->menuBar()->hasFocus());
    // This sets the case apart from altAloneBlanksBar(), where the menu bar has the focus too but
    // a highlighted title keeps the bar blank.
    QVERIFY(!m_f->form->menuBar()->activeAction());
    pointAt(m_f->get<QWidget>("chkSheepHeaven"), {5, 5}); // no hint: the bar shows the next one
    pointAt(m_f->get<QWidget>("chkBlood"), {5, 5});
    QCOMPARE(bar()->currentMessage(), QString("Worms spurt blood when they are hurt"));
}

void TestHints::menuClosedFollowsPointer_data()
{
    // How the menu opens and closes, and whether the pointer moves onto the label while the menu
    // is open (it rests there otherwise).
    QTest::addColumn<QString>("opened"); // "keys": Alt+F; "title": File set active
    QTest::addColumn<int>("closing");    // the key that closes it
    QTest::addColumn<bool>("moved");
    QTest::newRow("Alt+F, Escape, pointer resting") << "keys" << int(Qt::Key_Escape) << false;
    QTest::newRow("Alt+F, Escape, pointer moved") << "keys" << int(Qt::Key_Escape) << true;
    QTest::newRow("title, Escape, pointer moved") << "title" << int(Qt::Key_Escape) << true;
    QTest::newRow("Alt+F, Alt, pointer resting") << "keys" << int(Qt::Key_Alt) << false;
}

void TestHints::menuClosedFollowsPointer()
{
    // As soon as a menu closes, the bar shows the hint of what the pointer is on, though the
    // menu bar keeps its title highlighted for the keyboard.
    QFETCH(QString, opened);
    QFETCH(int, closing);
    QFETCH(bool, moved);
    auto* label = m_f->get<QWidget>("Label8"); // "Swapping time (sec)"
    const QString hint("The time between turns");
    pointAt(m_f->form->centralWidget(), {2, 2}); // the gap between the group boxes: no hint
    if (!moved)
        pointAt(label, {5, 5});
    QCOMPARE(bar()->currentMessage(), moved ? QString() : hint);
    auto* file = m_f->get<QMenu>("FileMenu");
    if (opened == "keys")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
    else
        m_f->form->menuBar()->setActiveAction(file->menuAction());
    QTRY_VERIFY(file->isVisible());
    settle();
    if (opened == "keys") // the keys highlight the first entry
        QCOMPARE(bar()->currentMessage(), QString("Open a file"));
    if (moved)
        pointAt(label, {5, 5});
    QTest::keyClick(file, Qt::Key(closing));
    QTRY_VERIFY(!file->isVisible());
    SETTLED_COMPARE(bar()->currentMessage(), hint);
}

QTEST_MAIN(TestHints)
#include "test_hints.moc"
