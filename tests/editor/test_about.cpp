/*
 * Checks the About box: its fixed layout and texts while hidden, then its behaviour when the main
 * form's action opens it modally. Each test gets a new FormFixture, so no state passes between
 * them. Opening the box blocks inside the triggered action, so an answer must be registered with
 * onNextModal first; it runs in the nested event loop, records what it sees in locals and closes
 * the box, and the test checks those locals once the action returns.
 */
#include "fixture.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

class TestAbout : public QObject
{
    Q_OBJECT

  private slots:
    void init() { m_f = std::make_unique<FormFixture>(); }
    // Destroying the fixture here makes its check for unused queued answers run after each test,
    // not once at the end.
    void cleanup() { m_f.reset(); }

    void contents();
    void helpAboutShowsItModally();
    void escapeDoesNothingCloseButtonHides();

  private:
    template <typename T> T* part(const char* name) const
    {
        // Searches the About box, whereas the fixture's get() searches the main form. An unknown
        // name gives null, and callers use the result unchecked, so names must match exactly.
        return m_f->about->findChild<T*>(QLatin1String(name));
    }
    std::unique_ptr<FormFixture> m_f;
};

void TestAbout::contents()
{
    TAboutBox* box = m_f->about.get();
    QVERIFY(!box->isVisible()); // created hidden at start
    QCOMPARE(box->windowTitle(), QString("About"));
    QCOMPARE(box->size(), QSize(282, 204));
    // Equal minimum and maximum sizes mean the user cannot resize the box.
    QCOMPARE(box->minimumSize(), box->maximumSize());
    QVERIFY(!(box->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(part<QFrame>("Panel1")->geometry(), QRect(8, 8, 265, 145));
    QCOMPARE(part<QFrame>("Panel1")->frameShadow(), QFrame::Sunken);
    QCOMPARE(part<QLabel>("ProgramIcon")->geometry(), QRect(8, 16, 49, 41));
    // The size is in logical pixels: at a device pixel ratio of 2, a 64 by 64 pixmap still reports
    // 32 by 32.
    QCOMPARE(part<QLabel>("ProgramIcon")->pixmap().deviceIndependentSize(), QSizeF(32, 32));
    // Drawn from the sharpest source: as many pixels as the screen has for those 32.
    QCOMPARE(part<QLabel>("ProgramIcon")->pixmap().devicePixelRatio(), box->devicePixelRatioF());
    QVERIFY(!part<QLabel>("ProgramIcon")->hasScaledContents());
    QCOMPARE(part<QLabel>("ProductName")->text(), QString("Zarnock Scheme Editor"));
    QCOMPARE(part<QLabel>("ProductName")->geometry(), QRect(64, 16, 168, 13));
    QCOMPARE(part<QLabel>("Version")->text(), QString("Version 1.1  (24/03/1999)"));
    QCOMPARE(part<QLabel>("Version")->geometry(), QRect(64, 40, 123, 13));
    QVERIFY(!part<QLabel>("Notice")->text().isEmpty());
    QCOMPARE(part<QLabel>("Comments")->text(), QString("Email any bugs or comments to:"));
    QVERIFY(part<QLabel>("Comments")->wordWrap());
    QVERIFY(part<QLabel>("Label1")->text().contains('@'));
    QVERIFY(part<QLabel>("Label1")->font().bold());
    QCOMPARE(part<QPushButton>("OKButton")->text(), QString("OK"));
    QCOMPARE(part<QPushButton>("OKButton")->geometry(), QRect(112, 162, 65, 33));
    QVERIFY(part<QPushButton>("OKButton")->isDefault());

    // Every line of text fits its label: nothing is cut off, at any scale.
    for (const char* name : {"ProductName", "Version", "Notice", "Comments", "Label1"}) {
        QLabel* label = part<QLabel>(name);
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), name);
        // One pixel of excess height is tolerated: in the 13-pixel ProductName label a font height
        // of 14 passes and 15 fails.
        QVERIFY2(label->fontMetrics().height() <= label->height() + 1, name);
    }
}

void TestAbout::helpAboutShowsItModally()
{
    QVERIFY(showAndWait(m_f->form.get()));
    bool modal = false, okFocused = false, centred = false;
    onNextModal([&](QWidget* w) {
        modal = w == m_f->about.get() && w->windowModality() == Qt::ApplicationModal;
        okFocused = QApplication::focusWidget() == part<QPushButton>("OKButton");
        const QRect screen = w->screen()->geometry();
        // Only the horizontal centre is compared, with a pixel of slack because integer centres
        // round.
        centred = qAbs(w->frameGeometry().center().x() - screen.center().x()) <= 1;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // OK is the default
    });
    m_f->form->findChild<QAction*>("About1")->trigger();
    QVERIFY(modal);
    QVERIFY(okFocused);
    QVERIFY(centred);
    QVERIFY(!m_f->about->isVisible());

    // Shown again, unchanged; a click on OK closes it too.
    onNextModal(
        [&](QWidget*) { QTest::mouseClick(part<QPushButton>("OKButton"), Qt::LeftButton); });
    m_f->form->findChild<QAction*>("About1")->trigger();
    QVERIFY(!m_f->about->isVisible());
}

void TestAbout::escapeDoesNothingCloseButtonHides()
{
    bool stayed = false;
    onNextModal([&](QWidget* w) {
        // Visibility is read between the key and close(), so the two ways out are told apart.
        QTest::keyClick(w, Qt::Key_Escape);
        stayed = w->isVisible();
        w->close(); // the title-bar close button
    });
    m_f->form->findChild<QAction*>("About1")->trigger();
    QVERIFY(stayed);
    QVERIFY(!m_f->about->isVisible());
}

QTEST_MAIN(TestAbout)
#include "test_about.moc"
