#include "scheme/safefile/internal.h"

#include <QList>

#include <algorithm>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>

namespace SafeFile {

namespace {

constexpr int MaxLinkHops = 40;

bool onProc(int folder)
{
    struct statfs info = {};
    return ::fstatfs(folder, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// Whether open() would follow the link in this folder with fs.protected_symlinks=1: always,
// unless the folder is sticky and world-writable and the link belongs neither to this user nor
// to the folder's owner. Root is held to it as well.
bool mayFollow(int folder, const struct stat& link)
{
    const auto info = statOf(folder);
    if (!info)
        return false;
    if ((info->st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    return link.st_uid == ::geteuid() || link.st_uid == info->st_uid;
}

std::deque<QByteArray> partsOf(const QByteArray& path)
{
    const QList<QByteArray> split = path.split('/');
    return {split.begin(), split.end()};
}

bool isEntry(const QByteArray& part)
{
    return !part.isEmpty() && part != ".";
}

} // namespace

// Follows a link only where open() would with fs.protected_symlinks=1, whatever the machine's
// setting.
int locate(const QByteArray& name, Place& place)
{
    if (name.isEmpty())
        return ENOENT;
    Descriptor folder(::open(name.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return errno;
    std::deque<QByteArray> parts = partsOf(name);
    for (int hops = 0;;) {
        while (!parts.empty() && !isEntry(parts.front()))
            parts.pop_front();
        if (parts.empty())
            return EISDIR; // the name ends at a folder ("dir/", "dir/.")
        const QByteArray part = parts.front();
        parts.pop_front();
        const bool trailingSlash = !parts.empty();
        const bool last = std::none_of(parts.begin(), parts.end(), isEntry);
        const auto found = [&](bool exists) {
            place.folder = std::move(folder);
            place.base = part;
            place.exists = exists;
            return 0;
        };

        Descriptor entry(::openat(folder.get(), part.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry)
            return errno == ENOENT && last && !trailingSlash ? found(false) : errno;
        auto info = statOf(entry.get());
        if (!info)
            return errno;
        // A link of /proc (/dev/fd/N, /dev/stdin) leads to what a process has open, which
        // only the kernel can follow: it does, and the walk goes on from there.
        const bool magic = S_ISLNK(info->st_mode) && onProc(folder.get());
        if (magic) {
            entry.reset(::openat(folder.get(), part.constData(), O_PATH | O_CLOEXEC));
            if (!entry || !(info = statOf(entry.get())))
                return errno;
        }
        if (S_ISLNK(info->st_mode)) {
            if (++hops > MaxLinkHops)
                return ELOOP;
            if (!mayFollow(folder.get(), *info))
                return EACCES;
            QByteArray target(qsizetype(info->st_size > 0 ? info->st_size : PATH_MAX) + 1, '\0');
            const ssize_t n = ::readlinkat(entry.get(), "", target.data(), size_t(target.size()));
            if (n < 0)
                return errno;
            target.truncate(n);
            const std::deque<QByteArray> more = partsOf(target);
            parts.insert(parts.begin(), more.begin(), more.end());
            if (target.startsWith('/') &&
                !(folder = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC))))
                return errno;
            continue;
        }
        if (last && !trailingSlash) {
            place.info = *info;
            place.magic = magic;
            return found(true);
        }
        if (!S_ISDIR(info->st_mode))
            return ENOTDIR;
        folder = std::move(entry);
    }
}

int openPlace(const Place& place, int flags, Descriptor& file)
{
    file.reset(
        ::openat(place.folder.get(), place.base.constData(),
                 flags | (place.magic ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return errno;
    const auto info = statOf(file.get());
    const int error = !info ? errno : sameFile(*info, place.info) ? 0 : EAGAIN;
    if (error != 0)
        file.reset(-1);
    return error;
}

Descriptor openFolder(const Place& place)
{
    return Descriptor(::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

} // namespace SafeFile
