/*
 * Keeps a folder for the current user alone and works on the files in it. The constructor makes
 * the folder, checks its owner and narrows its mode, then holds it open; the methods reach their
 * files through that descriptor, so another folder put at the path later does not draw them there.
 * A negative descriptor means the set-up failed, with the reason in m_result. Content is replaced
 * by a rename, so a reader opening the name gets the old file or the new one, not a mixture.
 */
#include "scheme/privatefolder.h"

#include "scheme/safefile/internal.h"

#include <QByteArrayList>

#include <dirent.h>
#include <sys/file.h>

using SafeFile::Descriptor;

namespace {

FileResult failure(int error)
{
    return FileResult::failure(QString::fromLocal8Bit(std::strerror(error)));
}

// Makes each missing folder of the path; the last one only this user may enter.
int makeFolders(const QByteArray& path)
{
    const QByteArrayList parts = path.split('/');
    QByteArray sofar = path.startsWith('/') ? QByteArray("/") : QByteArray();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i].isEmpty())
            continue;
        sofar += parts[i];
        // Relies on the constructor having cut trailing slashes: "/a/b" ends in the part "b",
        // which gets 0700, while "/a/b/" would end in an empty part and give b 0755.
        const bool last = i == parts.size() - 1;
        // EEXIST may also stand for a file or a link; for the last part the constructor's open
        // settles that.
        if (::mkdir(sofar.constData(), last ? 0700 : 0755) != 0 && errno != EEXIST)
            return errno;
        sofar += '/';
    }
    return 0;
}

bool plainAndMine(const struct stat& info)
{
    return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == ::geteuid();
}

} // namespace

PrivateFolder::PrivateFolder(const QByteArray& path) : m_path(path)
{
    while (m_path.size() > 1 && m_path.endsWith('/'))
        m_path.chop(1);
    if (const int error = makeFolders(m_path)) {
        m_result = failure(error);
        return;
    }
    m_fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0) {
        m_result = failure(errno == ELOOP ? ENOTDIR : errno);
        return;
    }
    const auto info = SafeFile::statOf(m_fd);
    if (!info || info->st_uid != ::geteuid()) {
        m_result = FileResult::failure(QStringLiteral("the folder belongs to another user"));
        ::close(std::exchange(m_fd, -1));
        return;
    }
    if ((info->st_mode & 07777) != 0700) {
        // Noted before fchmod removes the evidence: with 0775 the group could have put files here,
        // so the mark is set; 0755 is only narrowed.
        m_untrusted = (info->st_mode & 0022) != 0;
        if (::fchmod(m_fd, 0700) != 0) {
            m_result = failure(errno);
            ::close(std::exchange(m_fd, -1));
        }
    }
}

PrivateFolder::~PrivateFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QList<QByteArray> PrivateFolder::names(const QByteArray& suffix) const
{
    QList<QByteArray> found;
    if (m_fd < 0)
        return found;
    // A fresh open has its own read position, so each call lists from the start; a dup() would
    // share it with m_fd. Once fdopendir succeeds, closedir closes it.
    const int copy = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return found;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return found;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.endsWith(suffix) && name != "." && name != "..")
            found.append(name);
    }
    ::closedir(dir);
    return found;
}

PrivateFolder::Refusal PrivateFolder::read(const QByteArray& name, qsizetype limit,
                                           QByteArray& bytes) const
{
    Descriptor file(::openat(m_fd, name.constData(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT)
            return Refusal::Missing;
        // O_NOFOLLOW gives ELOOP for a link, and opening a socket gives ENXIO. A pipe opens
        // without waiting and fails the regular-file test below.
        return errno == ELOOP || errno == ENXIO ? Refusal::NotPlain : Refusal::Unreadable;
    }
    const auto info = SafeFile::statOf(file.get());
    if (!info || !S_ISREG(info->st_mode) || info->st_nlink != 1)
        return Refusal::NotPlain;
    if (info->st_uid != ::geteuid() || (info->st_mode & 0077) != 0)
        return Refusal::Foreign;
    if (info->st_size > limit)
        return Refusal::TooLarge;
    // The extra byte shows a file that grew after fstat: with a limit of 100, getting 101 bytes
    // means TooLarge, while exactly 100 passes.
    bytes.resize(limit + 1);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Refusal::Unreadable;
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return got > limit ? Refusal::TooLarge : Refusal::None;
}

FileResult PrivateFolder::replace(const QByteArray& name, const QByteArray& bytes, bool sync) const
{
    if (m_fd < 0)
        return m_result;
    // Written unnamed where the file system allows it, so that a kill leaves nothing behind;
    // else at a fresh side name, which the next start's look at the folder does not take up.
    QByteArray side;
    Descriptor file(::openat(m_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!file) {
        // A leftover has to go first, as O_EXCL refuses a name that exists.
        side = name + ".new";
        ::unlinkat(m_fd, side.constData(), 0);
        file.reset(::openat(m_fd, side.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file)
            return failure(errno);
    }
    const auto undo = [&](int error) {
        if (!side.isEmpty())
            ::unlinkat(m_fd, side.constData(), 0);
        // The error was passed by value, so unlinkat cannot change the errno being reported.
        return failure(error);
    };
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(file.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return undo(errno);
        done += n;
    }
    // Synced before the rename, or a crash could leave the name leading to incomplete content.
    if (sync && ::fdatasync(file.get()) != 0)
        return undo(errno);
    if (side.isEmpty()) {
        // A name of its own first: only a named file can be renamed over the old one.
        side = name + ".new";
        ::unlinkat(m_fd, side.constData(), 0);
        // With AT_SYMLINK_FOLLOW, linkat names the open file behind this /proc link instead of the
        // link itself.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.get());
        if (::linkat(AT_FDCWD, self.constData(), m_fd, side.constData(), AT_SYMLINK_FOLLOW) != 0)
            return failure(errno);
    }
    if (::renameat(m_fd, side.constData(), m_fd, name.constData()) != 0)
        return undo(errno);
    // The new file already has the name: a failure from here on does not mean that the old content
    // still stands.
    if (const int error = file.close())
        return failure(error);
    if (sync && ::fsync(m_fd) != 0)
        return failure(errno);
    return {};
}

bool PrivateFolder::remove(const QByteArray& name) const
{
    return m_fd >= 0 && ::unlinkat(m_fd, name.constData(), 0) == 0;
}

bool PrivateFolder::rename(const QByteArray& from, const QByteArray& to) const
{
    return m_fd >= 0 &&
           ::renameat2(m_fd, from.constData(), m_fd, to.constData(), RENAME_NOREPLACE) == 0;
}

std::optional<int> PrivateFolder::lock(const QByteArray& name) const
{
    if (m_fd < 0)
        return std::nullopt;
    Descriptor file(::openat(m_fd, name.constData(),
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                             0600));
    if (!file)
        return std::nullopt;
    const auto info = SafeFile::statOf(file.get());
    if (!info || !plainAndMine(*info) || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return std::nullopt;
    // The caller now owns the descriptor, and closing it gives up the lock. A lock held elsewhere
    // gives nullopt at once, without waiting.
    return file.release();
}
