#pragma once

#include "about/about.h"
#include "editor/sdimain.h"
#include "scheme/fields.h"
#include "scheme/scheme.h"
#include "toolkit/application.h"
#include "toolkit/seams.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <functional>
#include <memory>

// The two forms as start-up makes them, over a clean scheme state.
struct FormFixture
{
    FormFixture()
    {
        // Every seam starts empty; a box or dialog that finds no answer fails the test at once.
        Seams::reset();
        Seams::setUnexpectedHandler([](const QString& what) {
            QTest::qFail(qPrintable(what + " opened with no answer queued and none expected"),
                         __FILE__, __LINE__);
        });
        Scheme.fill(0);
        SavedScheme.fill(0);
        SchemeFileName.clear();
        Application::setUp();
        Application::setTitle(QStringLiteral("Zarnock Scheme Editor"));
        form = std::make_unique<TMainForm>();
        MainForm = form.get();
        about = std::make_unique<TAboutBox>();
        AboutBox = about.get();
    }

    ~FormFixture()
    {
        MainForm = nullptr;
        AboutBox = nullptr;
        // A queued answer that no box or dialog took is a fault of the test or of the program.
        if (const int left = Seams::pending(); left > 0)
            QTest::qFail(qPrintable(QStringLiteral("%1 queued answer(s) left unused").arg(left)),
                         __FILE__, __LINE__);
        Seams::reset();
    }

    template <typename T> T* get(const char* name) const
    {
        T* found = form->findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no component %s", name);
        return found;
    }

    // Puts these bytes in Scheme and the snapshot, and shows them as Open does.
    void show(const TScheme& scheme)
    {
        Scheme = scheme;
        SavedScheme = scheme;
        form->SetOptsOnForm();
    }

    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TAboutBox> about;
};

// Shows the window and waits until it is exposed and active, as the user meets it; a loaded
// machine may take seconds. False, with a warning of what it saw, when it never gets there.
[[nodiscard]] inline bool showAndWait(QWidget* window)
{
    constexpr int DeadlineMs = 20000;
    window->show();
    if (QTest::qWaitForWindowExposed(window, DeadlineMs) &&
        QTest::qWaitForWindowActive(window, DeadlineMs))
        return true;
    const QWidget* active = QApplication::activeWindow();
    qWarning("%s after %d ms: visible %d, exposed %d, active %d; the active window is %s",
             qPrintable(window->objectName()), DeadlineMs, window->isVisible(),
             window->windowHandle() && window->windowHandle()->isExposed(),
             window->isActiveWindow(), active ? qPrintable(active->objectName()) : "none");
    return false;
}

// Runs the event loop until it has handled all waiting input and waited idle a moment, as the
// program does between the user's actions.
inline void settle(int ms = 30)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets the program run, going idle between events as it does between the user's actions, until
// done() holds or the deadline passes; says whether it holds. What the program does when idle (the
// hint in the status bar) needs a real event loop: QTRY_* only polls.
[[nodiscard]] inline bool settleUntil(const std::function<bool()>& done, int deadlineMs = 10000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > deadlineMs)
            return false;
        settle(20);
    }
    return true;
}

// QCOMPARE once the program has had time to go idle and get there.
#define SETTLED_COMPARE(actual, expected)                                                          \
    do {                                                                                           \
        static_cast<void>(settleUntil([&] { return (actual) == (expected); }));                    \
        QCOMPARE(actual, expected);                                                                \
    } while (false)
#define SETTLED_VERIFY(condition)                                                                  \
    do {                                                                                           \
        static_cast<void>(settleUntil([&] { return bool(condition); }));                           \
        QVERIFY(condition);                                                                        \
    } while (false)

// Closes a modal window as its close button would.
inline void closeModal(QWidget* window)
{
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->reject();
    else
        window->close();
}

// Runs answer on the next modal window that opens, from the event loop; that window may open
// for real though no answer is queued. Gives up when none opens within a few seconds, and
// closes the window, failing the test, if it is still open a few seconds after answer ran.
inline void onNextModal(std::function<void(QWidget*)> answer)
{
    constexpr int GiveUpMs = 5000;
    // A loaded machine and a sanitizer build may take long to show and activate a dialog.
    constexpr int ActivationDeadlineMs = 30000;
    Seams::allowRealDialog();
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    auto* waited = new QElapsedTimer;
    waited->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, waited, answer] {
        // The window is answered once it is active, as a user sees it, with the keyboard focus
        // in it; a slow build may show it a moment before.
        QWidget* modal = QApplication::activeModalWidget();
        const bool ready = modal && modal->isActiveWindow();
        if (!ready && waited->elapsed() < (modal ? ActivationDeadlineMs : GiveUpMs))
            return;
        if (modal && !ready)
            qWarning("%s was answered %d ms after it opened, still not active",
                     modal->metaObject()->className(), ActivationDeadlineMs);
        timer->stop();
        timer->deleteLater();
        delete waited;
        Seams::takeBackPermit(); // a window that is no box or dialog of the seams took none
        if (!modal)
            return;
        const QPointer<QWidget> window = modal;
        answer(modal);
        // An answer whose check failed has returned early: its window goes at once, and the test
        // runs on to its end with that failure.
        if (QTest::currentTestFailed() && window && window->isVisible())
            closeModal(window);
        QTimer::singleShot(GiveUpMs, qApp, [window] {
            if (!window || !window->isVisible())
                return;
            QTest::qFail("a modal window was left open after its answer", __FILE__, __LINE__);
            closeModal(window);
        });
    });
    timer->start();
}

// Waits until a real file dialog lists folder whole: every entry there that passes the dialog's
// filter, as a person waits for a folder to load. Says what it saw at the deadline.
[[nodiscard]] inline bool folderListed(QFileDialog* dialog, const QString& folder)
{
    constexpr int DeadlineMs = 20000;
    QString saw;
    const bool listed = QTest::qWaitFor(
        [&] {
            auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            auto* model = qobject_cast<QFileSystemModel*>(view ? view->model() : nullptr);
            if (!model)
                return false;
            const QModelIndex root = view->rootIndex();
            const QDir dir(folder);
            const qsizetype expected =
                dir.entryList(model->nameFilters(), QDir::Files | QDir::System).size() +
                dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
            saw = QStringLiteral("%1 with %2 of %3 entries")
                      .arg(model->filePath(root))
                      .arg(model->rowCount(root))
                      .arg(expected);
            return QDir(model->filePath(root)).canonicalPath() == dir.canonicalPath() &&
                   model->rowCount(root) == expected;
        },
        DeadlineMs);
    if (!listed)
        qWarning("the dialog did not list %s within %d ms: it showed %s", qPrintable(folder),
                 DeadlineMs, qPrintable(saw));
    return listed;
}

// A scheme whose every option byte lies in its control's range (check boxes on and off in
// turn, a byte beyond a control's range brought down to its highest), with distinct weapon bytes.
inline TScheme sampleScheme()
{
    TScheme s{};
    for (int i = 0; i < SchemeSize; ++i)
        s[i] = std::uint8_t(i * 37 + 11);
    int flags = 0;
    for (const SchemeField& f : SchemeFields()) {
        if (f.offset >= WeaponBase)
            continue;
        if (f.kind == FieldKind::Flag)
            s[f.offset] = std::uint8_t((flags++) % 2);
        else if (FieldSavedAs(f, s[f.offset]) != s[f.offset])
            s[f.offset] = std::uint8_t(f.max);
    }
    for (int w = 0; w < WeaponCount; ++w) {
        s[WeaponBase + 4 * w + 1] = std::uint8_t(w);
        s[WeaponBase + 4 * w + 2] = std::uint8_t(w % 10);
        s[WeaponBase + 4 * w + 3] = std::uint8_t(w * 2);
    }
    return s;
}
