#include "scheme/safefile/internal.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <mutex>
#include <set>
#include <sys/file.h>

namespace SafeFile {

namespace {

constexpr int LockWaitMs = 10000;
// flock() has no time limit of its own: a wait is tries this far apart, or the caller's own work
// between them.
constexpr int LockPollMs = 5;

// The files this process holds a Lock on; two Locks of one name lock a file twice over.
std::mutex heldMutex;
std::multiset<std::pair<dev_t, ino_t>> heldFiles;

// Waits up to LockWaitMs since waited started.
int takeLock(int fd, const QElapsedTimer& waited, const std::function<void()>& whileWaiting)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() > LockWaitMs)
            return errno == EWOULDBLOCK ? LockedElsewhere : errno;
        if (whileWaiting)
            whileWaiting();
        else
            QThread::msleep(LockPollMs);
    }
    return 0;
}

} // namespace

bool holdsLock(const struct stat& info)
{
    const std::lock_guard guard(heldMutex);
    return heldFiles.count({info.st_dev, info.st_ino}) > 0;
}

Lock::Lock(const QString& name, const std::function<void()>& whileWaiting)
    : Lock(QFile::encodeName(name), whileWaiting)
{
}

Lock::Lock(const QByteArray& path, const std::function<void()>& whileWaiting)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        Place place;
        // Nothing to lock: no file yet, or none that a scheme can be written to; the write
        // that follows says why where there is a reason.
        if (locate(path, place) != 0 || !place.exists || !S_ISREG(place.info.st_mode))
            return;
        // Opened for reading, or for writing where the mode allows only that.
        Descriptor file;
        int error = openPlace(place, O_RDONLY, file);
        if (error != 0 && error != EAGAIN)
            error = openPlace(place, O_WRONLY, file);
        if (error == EAGAIN)
            continue; // replaced between the look and the open: look again
        if (error != 0)
            return;
        if (const int error = takeLock(file.get(), waited, whileWaiting)) {
            m_result = resultOf({error});
            return;
        }
        // The file may have been replaced while this waited: lock the one the name leads to now.
        Place now;
        if (locate(path, now) == 0 && now.exists && sameFile(now.info, place.info)) {
            m_fd = file.release();
            const std::lock_guard guard(heldMutex);
            heldFiles.insert({place.info.st_dev, place.info.st_ino});
            return;
        }
    }
}

Lock::~Lock()
{
    if (m_fd < 0)
        return;
    if (const auto info = statOf(m_fd)) {
        const std::lock_guard guard(heldMutex);
        if (const auto it = heldFiles.find({info->st_dev, info->st_ino}); it != heldFiles.end())
            heldFiles.erase(it);
    }
    ::close(m_fd);
}

} // namespace SafeFile
