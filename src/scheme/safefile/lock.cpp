#include "scheme/safefile/lock.h"

#include "scheme/safefile/error.h"
#include "scheme/safefile/follow.h"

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

// The files this process holds a Lock on, by device and inode; a file may be locked twice over by
// two Locks of the same name, each counted.
class HeldLocks
{
  public:
    void add(const struct stat& info)
    {
        const std::lock_guard guard(m_mutex);
        m_files.insert(key(info));
    }
    void remove(const struct stat& info)
    {
        const std::lock_guard guard(m_mutex);
        if (const auto it = m_files.find(key(info)); it != m_files.end())
            m_files.erase(it);
    }
    bool holds(const struct stat& info)
    {
        const std::lock_guard guard(m_mutex);
        return m_files.count(key(info)) > 0;
    }

  private:
    static std::pair<dev_t, ino_t> key(const struct stat& info)
    {
        return {info.st_dev, info.st_ino};
    }
    std::mutex m_mutex;
    std::multiset<std::pair<dev_t, ino_t>> m_files;
};

HeldLocks heldLocks;

// Opens the file a place names to lock it: for reading, or for writing where its mode allows
// only that.
int openToLock(const Place& place, Descriptor& file)
{
    const int error = openPlace(place, O_RDONLY, file);
    return error != 0 && error != EAGAIN ? openPlace(place, O_WRONLY, file) : error;
}

// Takes the lock on an open file, waiting up to LockWaitMs since waited started; 0, or why not.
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
    return heldLocks.holds(info);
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
        Descriptor file;
        const int error = openToLock(place, file);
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
            heldLocks.add(place.info);
            return;
        }
    }
}

Lock::~Lock()
{
    if (m_fd < 0)
        return;
    if (const auto info = statOf(m_fd))
        heldLocks.remove(*info);
    ::close(m_fd);
}

} // namespace SafeFile
