#include "editor/lockwait.h"

#include "scheme/document.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>

namespace {

// How often a save waiting for another program's lock looks again, handling events between.
constexpr int LockPollMs = 20;

} // namespace

FileResult saveWithoutFreezing(const FileName& fileName, const QList<QAction*>& fileCommands,
                               bool& saving, const std::function<bool()>& mayWrite)
{
    saving = true;
    bool busy = false;
    const auto done = qScopeGuard([&] {
        saving = false;
        for (QAction* command : fileCommands)
            command->setEnabled(true);
        if (busy)
            QApplication::restoreOverrideCursor();
    });
    return Document::save(
        fileName,
        [&] {
            if (!busy) {
                busy = true;
                QApplication::setOverrideCursor(Qt::BusyCursor);
                for (QAction* command : fileCommands)
                    command->setEnabled(false);
            }
            QEventLoop wait;
            QTimer::singleShot(LockPollMs, &wait, &QEventLoop::quit);
            wait.exec();
        },
        [&] {
            // The lock is held: what is on disk now is what the write replaces.
            if (std::exchange(busy, false))
                QApplication::restoreOverrideCursor();
            return mayWrite();
        });
}
