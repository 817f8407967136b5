#include "scheme/safefile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace SafeFile {

namespace {

constexpr int MaxLinkHops = 40;
constexpr int LockWaitMs = 10000;
// Another program may swap the file between two looks; after this many the write gives up.
constexpr int MaxRaces = 3;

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
    Descriptor(Descriptor&& other) noexcept : m_fd(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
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

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileIdentity identityOf(const struct stat& info, const std::optional<QByteArray>& head = {})
{
    return {true,
            std::uint64_t(info.st_dev),
            std::uint64_t(info.st_ino),
            qint64(info.st_size),
            nanoseconds(info.st_mtim),
            nanoseconds(info.st_ctim),
            head};
}

// The identity of an open file as it stands now: naming, renaming and writing all move its
// change time, so this is taken after the last of them.
FileIdentity identityNow(int fd, const QByteArray& head)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        return {};
    return identityOf(info, head);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The files this process holds a Lock on, by device and inode.
std::mutex heldLocksMutex;
std::multiset<std::pair<dev_t, ino_t>> heldLocks;

bool holdsLock(const struct stat& info)
{
    const std::lock_guard guard(heldLocksMutex);
    return heldLocks.count({info.st_dev, info.st_ino}) > 0;
}

// Where a name leads: the folder that holds the last entry, the entry's name there, and the
// entry itself when it exists (never a link: links are followed).
struct Place
{
    Descriptor folder; // opened as a path only
    QByteArray base;
    bool exists = false;
    bool magic = false; // the entry is a link of /proc, followed by the kernel
    struct stat info
    {
    };
};

bool onProc(int folder)
{
    struct statfs info
    {
    };
    return ::fstatfs(folder, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// Whether open() would follow the link in this folder with fs.protected_symlinks=1: always,
// unless the folder is sticky and world-writable and the link belongs neither to this user nor
// to the folder's owner. Root is held to it as well.
bool mayFollow(int folder, const struct stat& link)
{
    struct stat info
    {
    };
    if (::fstat(folder, &info) != 0)
        return false;
    if ((info.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    return link.st_uid == ::geteuid() || link.st_uid == info.st_uid;
}

std::deque<QByteArray> partsOf(const QByteArray& path)
{
    const QList<QByteArray> split = path.split('/');
    return {split.begin(), split.end()};
}

// Follows the name one entry at a time, each looked up by the kernel from the folder before it,
// so that what is checked is what is used; 0, or the error that stopped it.
int locate(const QByteArray& name, Place& place)
{
    if (name.isEmpty())
        return ENOENT;
    Descriptor folder(::open(name.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return errno;
    std::deque<QByteArray> parts = partsOf(name);
    const auto isEntry = [](const QByteArray& part) { return !part.isEmpty() && part != "."; };
    for (int hops = 0;;) {
        while (!parts.empty() && !isEntry(parts.front()))
            parts.pop_front();
        if (parts.empty())
            return EISDIR; // the name ends at a folder ("dir/", "dir/.")
        const QByteArray part = parts.front();
        parts.pop_front();
        const bool trailingSlash = !parts.empty();
        const bool last = std::none_of(parts.begin(), parts.end(), isEntry);

        Descriptor entry(::openat(folder.get(), part.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry) {
            if (errno == ENOENT && last && !trailingSlash) {
                place.folder = std::move(folder);
                place.base = part;
                place.exists = false;
                return 0;
            }
            return errno;
        }
        struct stat info
        {
        };
        if (::fstat(entry.get(), &info) != 0)
            return errno;
        // A link of /proc (/dev/fd/N, /dev/stdin) leads to what a process has open, which
        // only the kernel can follow: it does, and the walk goes on from there.
        const bool magic = S_ISLNK(info.st_mode) && onProc(folder.get());
        if (magic) {
            entry.reset(::openat(folder.get(), part.constData(), O_PATH | O_CLOEXEC));
            if (!entry || ::fstat(entry.get(), &info) != 0)
                return errno;
        }
        if (S_ISLNK(info.st_mode)) {
            if (++hops > MaxLinkHops)
                return ELOOP;
            if (!mayFollow(folder.get(), info))
                return EACCES;
            QByteArray target(qsizetype(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
            const ssize_t n = ::readlinkat(entry.get(), "", target.data(), size_t(target.size()));
            if (n < 0)
                return errno;
            target.truncate(n);
            const std::deque<QByteArray> more = partsOf(target);
            parts.insert(parts.begin(), more.begin(), more.end());
            if (target.startsWith('/')) {
                folder.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!folder)
                    return errno;
            }
            continue;
        }
        if (last && !trailingSlash) {
            place.folder = std::move(folder);
            place.base = part;
            place.exists = true;
            place.info = info;
            place.magic = magic;
            return 0;
        }
        if (!S_ISDIR(info.st_mode))
            return ENOTDIR;
        folder = std::move(entry);
    }
}

// Opens the entry a place names, refusing it when it is no longer the file that was looked at.
int openPlace(const Place& place, int flags, Descriptor& file)
{
    file.reset(
        ::openat(place.folder.get(), place.base.constData(),
                 flags | (place.magic ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return errno;
    struct stat info
    {
    };
    const int error = ::fstat(file.get(), &info) != 0 ? errno
                      : sameFile(info, place.info)    ? 0
                                                      : EAGAIN;
    if (error != 0)
        file.reset(-1);
    return error;
}

// Writes all the bytes at the start of the file; empty, or why it could not.
QString writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString why = n < 0 ? systemError(errno) : systemError(EIO);
            if (done == 0)
                return why;
            return QStringLiteral("only %1 of %2 bytes could be written (%3)")
                .arg(done)
                .arg(bytes.size())
                .arg(why);
        }
        done += n;
    }
    return {};
}

// The data reach the disk before anything names them.
int syncFile(int fd)
{
    return ::fsync(fd) == 0 ? 0 : errno;
}

// The folder's entries reach the disk; a folder this user cannot read is left to the system.
void syncFolder(const Place& place)
{
    const Descriptor folder(::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.get());
}

// Flags the file system keeps of itself (how the data is laid out), not asked for with chattr.
constexpr int StorageFlags = FS_EXTENT_FL | FS_INDEX_FL | FS_HUGE_FILE_FL | FS_INLINE_DATA_FL |
                             FS_EOFBLOCKS_FL | FS_EA_INODE_FL | FS_VERITY_FL;

// Gives the new file the old one's chattr flags and the rest of what FS_IOC_FSGETXATTR tells
// (project, extent size hints), and none it took from the folder that the old one lacked. Done
// while the new file is empty: some flags change only then. False when they cannot be given. A
// file system without flags has none to give.
bool copyFlags(int from, int to)
{
    int old = 0, now = 0;
    if (::ioctl(from, FS_IOC_GETFLAGS, &old) == 0) {
        if (::ioctl(to, FS_IOC_GETFLAGS, &now) != 0)
            return false;
        if ((now & ~StorageFlags) != (old & ~StorageFlags)) {
            int wanted = (now & StorageFlags) | (old & ~StorageFlags);
            if (::ioctl(to, FS_IOC_SETFLAGS, &wanted) != 0 ||
                ::ioctl(to, FS_IOC_GETFLAGS, &now) != 0 ||
                (now & ~StorageFlags) != (old & ~StorageFlags))
                return false;
        }
    }
    fsxattr was{}, is{};
    if (::ioctl(from, FS_IOC_FSGETXATTR, &was) != 0)
        return true;
    // Whether a file has extended attributes or space allocated past its end is no flag of its
    // own.
    constexpr unsigned StorageXFlags = FS_XFLAG_HASATTR | FS_XFLAG_PREALLOC;
    was.fsx_xflags &= ~StorageXFlags;
    const auto same = [&] {
        return (is.fsx_xflags & ~StorageXFlags) == was.fsx_xflags &&
               is.fsx_extsize == was.fsx_extsize && is.fsx_projid == was.fsx_projid &&
               is.fsx_cowextsize == was.fsx_cowextsize;
    };
    if (::ioctl(to, FS_IOC_FSGETXATTR, &is) != 0)
        return false;
    if (same())
        return true;
    was.fsx_nextents = 0;
    return ::ioctl(to, FS_IOC_FSSETXATTR, &was) == 0 && ::ioctl(to, FS_IOC_FSGETXATTR, &is) == 0 &&
           same();
}

// Whether the folder takes new names but lets none be removed or replaced (append-only or
// immutable, chattr +a or +i).
bool folderOnlyGrows(const Place& place)
{
    const Descriptor folder(::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    return folder && ::ioctl(folder.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// Writes the existing file itself: it keeps its inode, its hard links, its owner and everything
// else about it. Not atomic: the new content goes first, and a longer old file's tail is cut
// after it, so a kill between the two leaves the new content followed by that tail.
FileResult writeInPlace(int fd, const QByteArray& bytes)
{
    if (const QString why = writeAll(fd, bytes); !why.isEmpty())
        return FileResult::failure(why);
    if (::ftruncate(fd, off_t(bytes.size())) != 0)
        return systemFailure(errno);
    if (const int error = syncFile(fd))
        return systemFailure(error);
    return {};
}

// The extended attributes of a file (the ACLs among them), by name; false when they cannot all
// be read. A file system without them has none.
bool attributesOf(int fd, QList<QPair<QByteArray, QByteArray>>* values, QList<QByteArray>& names)
{
    names.clear();
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;
    QByteArray list(qsizetype(size), '\0');
    size = ::flistxattr(fd, list.data(), size_t(list.size()));
    if (size < 0)
        return false;
    list.truncate(size);
    for (const QByteArray& name : list.split('\0')) {
        if (name.isEmpty())
            continue;
        names.append(name);
        if (!values)
            continue;
        ssize_t length = ::fgetxattr(fd, name.constData(), nullptr, 0);
        if (length < 0)
            return false;
        QByteArray value(qsizetype(length), '\0');
        length = ::fgetxattr(fd, name.constData(), value.data(), size_t(value.size()));
        if (length < 0)
            return false;
        value.truncate(length);
        values->append({name, value});
    }
    return true;
}

// Gives the new file everything the old one had: owner, group, mode, ACLs and extended
// attributes, and nothing the old one lacked (an ACL inherited from the folder). False when any
// of it cannot be given.
bool copyMetadata(int from, const struct stat& old, int to)
{
    struct stat info
    {
    };
    if (::fstat(to, &info) != 0)
        return false;
    // The owner first: changing it clears the set-user-ID and set-group-ID bits.
    if ((info.st_uid != old.st_uid || info.st_gid != old.st_gid) &&
        ::fchown(to, old.st_uid, old.st_gid) != 0)
        return false;
    if (::fchmod(to, old.st_mode & 07777) != 0)
        return false;
    QList<QPair<QByteArray, QByteArray>> values;
    QList<QByteArray> oldNames, newNames;
    if (!attributesOf(from, &values, oldNames))
        return false;
    for (const auto& [name, value] : values)
        if (::fsetxattr(to, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            return false;
    if (!attributesOf(to, nullptr, newNames))
        return false;
    for (const QByteArray& name : newNames)
        if (!oldNames.contains(name) && ::fremovexattr(to, name.constData()) != 0)
            return false;
    // Setting an ACL rewrites the mode's group bits from its mask: the result must be the old.
    if (::fstat(to, &info) != 0)
        return false;
    return info.st_uid == old.st_uid && info.st_gid == old.st_gid && info.st_mode == old.st_mode;
}

// Removes the entry name in the place's folder if it is still the file seen as info and no save
// holds its lock (a save locks its new file as soon as it makes it, until it is renamed).
// Whether it was removed.
bool removeUnlocked(const Place& place, const QByteArray& name, const struct stat& info)
{
    // Opened to be locked: for reading, or for writing where its mode allows only that.
    Descriptor file(::openat(place.folder.get(), name.constData(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        file.reset(::openat(place.folder.get(), name.constData(),
                            O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened
    {
    };
    if (!file || ::fstat(file.get(), &opened) != 0 || !sameFile(info, opened) ||
        ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // The save that held it may have renamed it away meanwhile, and another may have put its own
    // new file at the name: only the file locked here goes.
    struct stat now
    {
    };
    return ::fstatat(place.folder.get(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(now, opened) && ::unlinkat(place.folder.get(), name.constData(), 0) == 0;
}

// Removes what an earlier save of the place's file by this user, killed before renaming, left at
// a side name: a file of this user's with one name that no save holds. Anything else there
// belongs to somebody else, or to a save still going on, and stays; so does the leftover of a
// save that had already given the file to the target's owner, until that owner's next save.
// Whether it was removed.
bool removeLeftover(const Place& place, const QByteArray& name)
{
    struct stat info
    {
    };
    if (::fstatat(place.folder.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == ::geteuid() &&
           removeUnlocked(place, name, info);
}

// The names in the place's folder of the side name with a random ending, as atSideName makes
// them: "-" and up to seven letters or digits.
QList<QByteArray> randomSideNames(const Place& place, const QByteArray& side)
{
    QList<QByteArray> names;
    const int fd = ::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return names;
    }
    const QByteArray prefix = side + '-';
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        const QByteArray ending = name.mid(prefix.size());
        if (name.startsWith(prefix) && !ending.isEmpty() && ending.size() <= 7 &&
            std::all_of(ending.cbegin(), ending.cend(),
                        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }))
            names.append(name);
    }
    ::closedir(folder);
    return names;
}

// Gives the new content a name beside the target with make (0, or why not): the side name, once
// a leftover of an earlier save is removed from it; where another file holds it, the side name
// with a random ending.
template <typename Make> int atSideName(const Place& place, Make make, QByteArray& name)
{
    const QByteArray side = sideName(place.base);
    // Saves killed while the side name was held left theirs under random endings.
    for (const QByteArray& leftover : randomSideNames(place, side))
        removeLeftover(place, leftover);
    name = side;
    int error = make(name);
    if (error == EEXIST && removeLeftover(place, side))
        error = make(name);
    for (int attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
        name = side + '-' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        error = make(name);
    }
    return error;
}

// The new content's file while it is written: unnamed where the file system allows it.
struct NewFile
{
    Descriptor file;
    Descriptor held; // the same open file, keeping its lock once file is closed
    QByteArray name; // empty while unnamed
    int error = 0;
};

// Takes the new file's name away, if it still leads to the file; called while the file's lock is
// held, so that no other save has put its own file at that name meanwhile.
void removeName(const Place& place, NewFile& fresh)
{
    const int fd = fresh.file ? fresh.file.get() : fresh.held.get();
    struct stat mine
    {
    }, named{};
    if (!fresh.name.isEmpty() && fd >= 0 && ::fstat(fd, &mine) == 0 &&
        ::fstatat(place.folder.get(), fresh.name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(mine, named))
        ::unlinkat(place.folder.get(), fresh.name.constData(), 0);
    fresh.name.clear();
}

// Makes a named file beside the target.
void createNamed(const Place& place, mode_t mode, NewFile& fresh)
{
    QByteArray name;
    fresh.error = atSideName(
        place,
        [&](const QByteArray& candidate) {
            const int fd = ::openat(place.folder.get(), candidate.constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd < 0)
                return errno;
            fresh.file.reset(fd);
            // Until the lock is taken, another save may take the file for a leftover and put
            // its own in its place: then the name is held, by that file.
            struct stat mine
            {
            }, named{};
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &mine) != 0 ||
                ::fstatat(place.folder.get(), candidate.constData(), &named, AT_SYMLINK_NOFOLLOW) !=
                    0 ||
                !sameFile(mine, named)) {
                fresh.file.close();
                return EEXIST;
            }
            return 0;
        },
        name);
    if (fresh.error == 0)
        fresh.name = name;
}

bool canNameUnnamed()
{
    static const bool proc = ::access("/proc/self/fd", F_OK) == 0;
    return proc;
}

// Makes the file for the new content. It is locked until its save ends, so that another save
// never takes it for a leftover once it has a side name.
void createFile(const Place& place, mode_t mode, NewFile& fresh)
{
    if (canNameUnnamed()) {
        const int fd = ::openat(place.folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0) {
            fresh.file.reset(fd);
            ::flock(fd, LOCK_EX | LOCK_NB);
            return;
        }
        fresh.error = errno;
        // Only a file system without unnamed files falls back to a named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return;
    }
    createNamed(place, mode, fresh);
}

// Gives the unnamed file a name in the place's folder; 0, or why not.
int linkUnnamed(const NewFile& fresh, const Place& place, const QByteArray& name)
{
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fresh.file.get());
    if (::linkat(AT_FDCWD, self, place.folder.get(), name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    return errno;
}

// Gives a named new file the target's name unless another file took it meanwhile (EEXIST); 0,
// or why not. Where renames cannot refuse to replace (some FUSE file systems), the file gets the
// name as a second link and loses its side name.
int nameNew(const Place& place, const QByteArray& side)
{
    const int folder = place.folder.get();
    if (::renameat2(folder, side.constData(), folder, place.base.constData(), RENAME_NOREPLACE) ==
        0)
        return 0;
    if (errno != EINVAL)
        return errno;
    if (::linkat(folder, side.constData(), folder, place.base.constData(), 0) != 0)
        return errno;
    ::unlinkat(folder, side.constData(), 0);
    return 0;
}

// Fails with EEXIST when another program made the file meanwhile: the caller looks again.
FileResult createNew(const Place& place, const QByteArray& bytes, FileIdentity* written)
{
    NewFile fresh;
    createFile(place, 0666, fresh);
    if (!fresh.file)
        return systemFailure(fresh.error);
    auto removeNamed = qScopeGuard([&] { removeName(place, fresh); });
    if (const QString why = writeAll(fresh.file.get(), bytes); !why.isEmpty())
        return FileResult::failure(why);
    if (const int error = syncFile(fresh.file.get()))
        return systemFailure(error);
    if (fresh.name.isEmpty()) {
        if (const int error = linkUnnamed(fresh, place, place.base))
            return systemFailure(error);
    } else if (const int error = nameNew(place, fresh.name)) {
        return systemFailure(error);
    }
    removeNamed.dismiss();
    const FileIdentity named = identityNow(fresh.file.get(), bytes);
    if (const int error = fresh.file.close())
        return systemFailure(error);
    syncFolder(place);
    if (written)
        *written = named;
    return {};
}

// Where renames cannot refuse to replace, a save killed between giving a new file its name and
// taking its side name away left the file, which it made, with both: the side name goes, unless
// that save is still going on, and whether the file then has one name is told. A second name of
// a file this user did not make is somebody else's, and stays.
bool dropSideName(const Place& place)
{
    if (place.info.st_nlink != 2)
        return false;
    // Where the side name was held, the save took one with a random ending.
    const QByteArray side = sideName(place.base);
    for (const QByteArray& name : QList<QByteArray>{side} + randomSideNames(place, side)) {
        struct stat info
        {
        };
        if (::fstatat(place.folder.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameFile(info, place.info) || info.st_uid != ::geteuid())
            continue;
        // Under this process's Lock on the file, no other save is naming it; otherwise the save
        // that made it may still hold it.
        if (holdsLock(info))
            return ::unlinkat(place.folder.get(), name.constData(), 0) == 0;
        return removeUnlocked(place, name, info);
    }
    return false;
}

FileResult replace(const Place& place, int old, const QByteArray& bytes, FileIdentity* written)
{
    const auto inPlace = [&] {
        const FileResult result = writeInPlace(old, bytes);
        if (result && written)
            *written = identityNow(old, bytes);
        return result;
    };
    // Replacing a file with several names would cut it off from the others; a folder that only
    // takes new names (append-only) would keep the side file for good.
    const bool severalNames = place.info.st_nlink > 1 && !dropSideName(place);
    if (severalNames || folderOnlyGrows(place))
        return inPlace();
    NewFile fresh;
    createFile(place, 0600, fresh);
    if (!fresh.file) // no new file can be made beside it (a folder the user cannot write)
        return inPlace();
    auto removeNamed = qScopeGuard([&] { removeName(place, fresh); });
    const bool flagsGiven = copyFlags(old, fresh.file.get());
    if (const QString why = writeAll(fresh.file.get(), bytes); !why.isEmpty())
        return FileResult::failure(why);
    if (!flagsGiven || !copyMetadata(old, place.info, fresh.file.get())) {
        removeName(place, fresh);
        fresh.file.close();
        return inPlace();
    }
    if (const int error = syncFile(fresh.file.get()))
        return systemFailure(error);
    if (fresh.name.isEmpty()) {
        QByteArray name;
        const int error = atSideName(
            place,
            [&](const QByteArray& candidate) { return linkUnnamed(fresh, place, candidate); },
            name);
        if (error != 0) {
            fresh.file.close();
            return inPlace();
        }
        fresh.name = name;
    }
    // The lock goes with the open file, not with this descriptor: it is kept until the rename.
    fresh.held.reset(::dup(fresh.file.get()));
    if (const int error = fresh.file.close())
        return systemFailure(error);
    if (::renameat(place.folder.get(), fresh.name.constData(), place.folder.get(),
                   place.base.constData()) != 0) {
        const int error = errno;
        // The name cannot be given to another file (a file mounted over it, a folder that
        // refuses renames) though the file itself may be written: it is, in place.
        if (error == EBUSY || error == EPERM || error == EXDEV || error == EACCES)
            return inPlace();
        return systemFailure(error);
    }
    removeNamed.dismiss();
    if (written)
        *written = identityNow(fresh.held.get(), bytes);
    syncFolder(place); // the rename itself reaches the disk; a failure here loses nothing
    return {};
}

} // namespace

QByteArray sideName(const QByteArray& base)
{
    std::uint64_t hash = 1469598103934665603ULL; // FNV-1a
    for (const char c : base)
        hash = (hash ^ std::uint8_t(c)) * 1099511628211ULL;
    return ".wsc-" + QByteArray::number(qulonglong(hash & 0xFFFFFFFFFFFFULL), 16);
}

FileResult read(const QString& name, qsizetype limit, Contents& contents, bool streams)
{
    return read(QFile::encodeName(name), limit, contents, streams);
}

FileResult read(const QByteArray& path, qsizetype limit, Contents& contents, bool streams)
{
    Descriptor owned;
    int fd = 0; // standard input
    const bool standardInput = streams && path == "-";
    for (int attempt = 0; !standardInput && !owned; ++attempt) {
        Place place;
        if (const int error = locate(path, place))
            return systemFailure(error);
        if (!place.exists)
            return systemFailure(ENOENT);
        if (S_ISDIR(place.info.st_mode))
            return systemFailure(EISDIR);
        // A device could be read for ever, and opening some does something; a FIFO in a shared
        // folder could keep us waiting for whoever made it. Refused unopened, unless a process
        // handed it over through /proc.
        if (!S_ISREG(place.info.st_mode) && !(streams && place.magic))
            return FileResult::failure(NotRegular);
        // Opened without waiting: a FIFO would wait for a writer. A file replaced between the
        // look and the open is looked at again.
        const int error = openPlace(place, O_RDONLY, owned);
        if (error == EAGAIN && attempt + 1 < MaxRaces)
            continue;
        if (error != 0)
            return systemFailure(error);
        fd = owned.get();
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        return systemFailure(errno);
    if (S_ISDIR(info.st_mode))
        return systemFailure(EISDIR);

    QByteArray bytes(limit, '\0');
    qsizetype got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(limit - got));
        if (n > 0) {
            got += n;
        } else if (n == 0) {
            break;
        } else if (errno == EAGAIN) { // a stream whose writer has not written yet
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, -1);
        } else if (errno != EINTR) {
            return systemFailure(errno);
        }
    }
    bytes.truncate(got);
    contents.bytes = bytes;
    contents.regular = S_ISREG(info.st_mode);
    contents.size = contents.regular ? qint64(info.st_size) : got;
    contents.identity = identityOf(info, bytes);
    return {};
}

FileResult write(const QString& name, const QByteArray& bytes, FileIdentity* written)
{
    return write(QFile::encodeName(name), bytes, written);
}

FileResult write(const QByteArray& path, const QByteArray& bytes, FileIdentity* written)
{
    for (int attempt = 0; attempt < MaxRaces; ++attempt) {
        Place place;
        if (const int error = locate(path, place))
            return systemFailure(error);
        if (!place.exists) {
            const FileResult result = createNew(place, bytes, written);
            if (result || result.error != systemError(EEXIST))
                return result;
            continue; // made by another program meanwhile: replace it by the rules
        }
        if (S_ISDIR(place.info.st_mode))
            return systemFailure(EISDIR);
        // A FIFO or a device is never replaced by a file.
        if (!S_ISREG(place.info.st_mode))
            return FileResult::failure(NotRegular);
        // The kernel says whether this user may write the file; if not, nothing is written.
        Descriptor old;
        if (const int error = openPlace(place, O_WRONLY, old)) {
            if (error == EAGAIN || error == ELOOP)
                continue; // replaced meanwhile: look again
            return systemFailure(error);
        }
        return replace(place, old.get(), bytes, written);
    }
    return systemFailure(EAGAIN);
}

FileIdentity identify(const QString& name, qsizetype headLimit)
{
    Place place;
    if (locate(QFile::encodeName(name), place) != 0 || !place.exists)
        return {};
    Descriptor file;
    if (headLimit <= 0 || !S_ISREG(place.info.st_mode) || openPlace(place, O_RDONLY, file) != 0)
        return identityOf(place.info);
    QByteArray head(headLimit, '\0');
    const ssize_t got = ::pread(file.get(), head.data(), size_t(headLimit), 0);
    struct stat info
    {
    };
    if (got < 0 || ::fstat(file.get(), &info) != 0)
        return identityOf(place.info);
    head.truncate(got);
    return identityOf(info, head);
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
        int error = openPlace(place, O_RDONLY, file);
        if (error != 0 && error != EAGAIN)
            error = openPlace(place, O_WRONLY, file);
        if (error == EAGAIN)
            continue; // replaced between the look and the open: look again
        if (error != 0)
            return;
        while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() > LockWaitMs) {
                m_result = FileResult::failure(
                    errno == EWOULDBLOCK ? QStringLiteral("the file is locked by another program")
                                         : systemError(errno));
                return;
            }
            if (whileWaiting)
                whileWaiting();
            else
                QThread::msleep(5);
        }
        // The file may have been replaced while this waited: lock the one the name leads to now.
        Place now;
        if (locate(path, now) == 0 && now.exists && sameFile(now.info, place.info)) {
            m_fd = file.release();
            const std::lock_guard guard(heldLocksMutex);
            heldLocks.insert({place.info.st_dev, place.info.st_ino});
            return;
        }
    }
}

Lock::~Lock()
{
    if (m_fd < 0)
        return;
    struct stat info
    {
    };
    if (::fstat(m_fd, &info) == 0) {
        const std::lock_guard guard(heldLocksMutex);
        if (const auto it = heldLocks.find({info.st_dev, info.st_ino}); it != heldLocks.end())
            heldLocks.erase(it);
    }
    ::close(m_fd);
}

} // namespace SafeFile
