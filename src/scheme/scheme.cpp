#include "scheme/scheme.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

TScheme Scheme{};
TScheme SavedScheme{};
QString SchemeFileName;

namespace {

constexpr int MaxLinkHops = 40;
constexpr int LockWaitMs = 10000;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

FileResult systemFailure(int code)
{
    return FileResult::failure(systemError(code));
}

const QString NotRegular = QStringLiteral("Not a regular file");

// Owns a file descriptor and closes it when it goes out of scope.
class Descriptor
{
  public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd)
    {
        close();
        m_fd = fd;
    }
    explicit operator bool() const { return m_fd >= 0; }
    // Closes now; the error a close reports (a delayed write error), or 0.
    int close()
    {
        const int fd = std::exchange(m_fd, -1);
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

  private:
    int m_fd;
};

// The file a name leads to, symbolic links followed to the end (which need not exist yet);
// 0, or the error that stopped it (a loop of links).
int resolveLinks(QByteArray& path)
{
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat info
        {
        };
        if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return 0;
        QByteArray target(qsizetype(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return errno;
        target.truncate(n);
        if (target.startsWith('/'))
            path = target;
        else
            path = path.left(path.lastIndexOf('/') + 1) + target;
    }
    return ELOOP;
}

// Writes the whole record at the descriptor's position; empty, or why it could not.
QString writeRecord(int fd, const TScheme& record)
{
    const auto* bytes = reinterpret_cast<const char*>(record.data());
    qsizetype done = 0;
    while (done < SchemeSize) {
        const ssize_t n = ::write(fd, bytes + done, size_t(SchemeSize - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString why = n < 0 ? systemError(errno) : systemError(EIO);
            if (done == 0)
                return why;
            return QStringLiteral("only %1 of %2 bytes could be written (%3)")
                .arg(done)
                .arg(SchemeSize)
                .arg(why);
        }
        done += n;
    }
    return {};
}

// Writes the record over the existing file itself: not atomic, but it keeps the file's owner,
// its hard links and everything else about it.
FileResult writeInPlace(const QByteArray& path, const TScheme& record)
{
    Descriptor file(::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return systemFailure(errno);
    struct stat info
    {
    };
    if (::fstat(file.get(), &info) != 0)
        return systemFailure(errno);
    if (!S_ISREG(info.st_mode))
        return FileResult::failure(NotRegular);
    if (const QString why = writeRecord(file.get(), record); !why.isEmpty())
        return FileResult::failure(why);
    if (::ftruncate(file.get(), SchemeSize) != 0 || ::fsync(file.get()) != 0)
        return systemFailure(errno);
    if (const int error = file.close())
        return systemFailure(error);
    return {};
}

// A new file with a short random name in the folder, for the record to be written to before it
// is renamed over the target: short, so that a target with a name of 255 bytes still has one.
struct TempFile
{
    Descriptor file;
    QByteArray name;
    int error = 0;
};

void createTemp(int folder, mode_t mode, TempFile& temp)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp.name = ".wsc-";
        for (int i = 0; i < 6; ++i)
            temp.name += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
        const int fd = ::openat(folder, temp.name.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0) {
            temp.file.reset(fd);
            temp.error = 0;
            return;
        }
        temp.error = errno;
        if (errno != EEXIST)
            return;
    }
}

} // namespace

FileResult ReadSchemeRecord(const QString& FileName, TScheme& record, qint64* fileSize)
{
    // Opened without waiting (a FIFO would wait for a writer) and refused unless it is a regular
    // file (a device could be read for ever); only read access is needed.
    const Descriptor file(
        ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return FileResult::failure(systemError(errno));
    struct stat info
    {
    };
    if (::fstat(file.get(), &info) != 0)
        return FileResult::failure(systemError(errno));
    if (S_ISDIR(info.st_mode))
        return FileResult::failure(systemError(EISDIR));
    if (!S_ISREG(info.st_mode))
        return FileResult::failure(QStringLiteral("Not a regular file"));

    TScheme bytes = record;
    qsizetype got = 0;
    while (got < SchemeSize) {
        const ssize_t n = ::read(file.get(), bytes.data() + got, size_t(SchemeSize - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FileResult::failure(systemError(errno));
        if (n == 0)
            break;
        got += n;
    }
    record = bytes;
    if (fileSize)
        *fileSize = info.st_size;
    return {};
}

FileResult WriteSchemeRecord(const QString& FileName, const TScheme& record)
{
    QByteArray path = QFile::encodeName(FileName);
    if (const int error = resolveLinks(path))
        return systemFailure(error);
    struct stat existing
    {
    };
    const bool exists = ::stat(path.constData(), &existing) == 0;
    if (!exists && errno != ENOENT)
        return systemFailure(errno);
    if (exists && S_ISDIR(existing.st_mode))
        return systemFailure(EISDIR);
    // A FIFO or a device is never replaced by a file.
    if (exists && !S_ISREG(existing.st_mode))
        return FileResult::failure(NotRegular);
    // Replacing a file with several names would cut it off from the others.
    if (exists && existing.st_nlink > 1)
        return writeInPlace(path, record);

    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folderName =
        slash < 0 ? QByteArray(".") : path.left(std::max<qsizetype>(slash, 1));
    const QByteArray base = path.mid(slash + 1);
    const Descriptor folder(::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return systemFailure(errno);
    TempFile temp;
    createTemp(folder.get(), exists ? 0600 : 0666, temp);
    if (!temp.file) {
        // No new file can be made beside it (a folder the user cannot write): write the file
        // itself, as long as there is one.
        if (exists)
            return writeInPlace(path, record);
        return systemFailure(temp.error);
    }
    auto removeTemp = qScopeGuard([&] { ::unlinkat(folder.get(), temp.name.constData(), 0); });
    if (const QString why = writeRecord(temp.file.get(), record); !why.isEmpty())
        return FileResult::failure(why);
    if (exists) {
        // The new file keeps the mode, owner and group of the one it replaces. Where the process
        // may not give it that owner or group, the file itself is written instead.
        const bool sameOwner = existing.st_uid == ::geteuid() && existing.st_gid == ::getegid();
        if (!sameOwner && ::fchown(temp.file.get(), existing.st_uid, existing.st_gid) != 0)
            return writeInPlace(path, record);
        if (::fchmod(temp.file.get(), existing.st_mode & 07777) != 0)
            return systemFailure(errno);
    }
    if (::fsync(temp.file.get()) != 0)
        return systemFailure(errno);
    if (const int error = temp.file.close())
        return systemFailure(error);
    if (::renameat(folder.get(), temp.name.constData(), folder.get(), base.constData()) != 0)
        return systemFailure(errno);
    removeTemp.dismiss();
    ::fsync(folder.get()); // the rename itself reaches the disk; a failure here loses nothing
    return {};
}

SchemeFileLock::SchemeFileLock(const QString& FileName)
{
    QByteArray path = QFile::encodeName(FileName);
    if (resolveLinks(path) != 0)
        return; // the write that follows reports it
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        Descriptor file(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat held
        {
        };
        // Nothing to lock: no file yet, or none that a scheme can be written to.
        if (!file || ::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode))
            return;
        while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() > LockWaitMs) {
                m_result = FileResult::failure(
                    errno == EWOULDBLOCK ? QStringLiteral("the file is locked by another program")
                                         : systemError(errno));
                return;
            }
            QThread::msleep(5);
        }
        // The file may have been replaced while this waited: lock the one the name leads to now.
        struct stat now
        {
        };
        if (::stat(path.constData(), &now) == 0 && now.st_dev == held.st_dev &&
            now.st_ino == held.st_ino) {
            m_fd = file.release();
            return;
        }
    }
}

SchemeFileLock::~SchemeFileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FileResult LoadSchemeFile(const QString& FileName)
{
    const FileResult result = ReadSchemeRecord(FileName, Scheme);
    if (result)
        SavedScheme = Scheme;
    return result;
}

FileResult SaveSchemeFile(const QString& FileName)
{
    const SchemeFileLock lock(FileName);
    if (!lock.result())
        return lock.result();
    const FileResult result = WriteSchemeRecord(FileName, Scheme);
    if (result)
        SavedScheme = Scheme;
    return result;
}

bool SchemeChanged()
{
    return Scheme != SavedScheme;
}
