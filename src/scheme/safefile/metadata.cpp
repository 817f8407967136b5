#include "scheme/safefile/internal.h"

#include <QList>

#include <acl/libacl.h>
#include <algorithm>
#include <attr/libattr.h>
#include <cstring>
#include <grp.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>

namespace SafeFile {

namespace {

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Flags the file system keeps of itself (how the data is laid out), not asked for with chattr.
constexpr int StorageFlags = FS_EXTENT_FL | FS_INDEX_FL | FS_HUGE_FILE_FL | FS_INLINE_DATA_FL |
                             FS_EOFBLOCKS_FL | FS_EA_INODE_FL | FS_VERITY_FL;
// Whether a file has extended attributes or space allocated past its end is no flag of its own.
constexpr unsigned StorageXFlags = FS_XFLAG_HASATTR | FS_XFLAG_PREALLOC;

// The chattr flags (FS_IOC_GETFLAGS); a file system without them has none to give.
bool copyChattrFlags(int from, int to)
{
    int old = 0, now = 0;
    if (::ioctl(from, FS_IOC_GETFLAGS, &old) != 0)
        return true;
    if (::ioctl(to, FS_IOC_GETFLAGS, &now) != 0)
        return false;
    if ((now & ~StorageFlags) == (old & ~StorageFlags))
        return true;
    int wanted = (now & StorageFlags) | (old & ~StorageFlags);
    return ::ioctl(to, FS_IOC_SETFLAGS, &wanted) == 0 && ::ioctl(to, FS_IOC_GETFLAGS, &now) == 0 &&
           (now & ~StorageFlags) == (old & ~StorageFlags);
}

// The rest of what FS_IOC_FSGETXATTR tells: the project, the extent size hints.
bool copyProject(int from, int to)
{
    fsxattr was{}, is{};
    if (::ioctl(from, FS_IOC_FSGETXATTR, &was) != 0)
        return true;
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

// False when they cannot be read; a file system without them has none.
bool attributeNames(int fd, QList<QByteArray>& names)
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
    for (const QByteArray& name : list.split('\0'))
        if (!name.isEmpty())
            names.append(name);
    return true;
}

bool isPosixAcl(const char* name)
{
    return std::strcmp(name, "system.posix_acl_access") == 0 ||
           std::strcmp(name, "system.posix_acl_default") == 0;
}

// Which attributes attr_copy_fd copies: all but the POSIX ACLs, which perm_copy_fd gives with
// the mode. Its default leaves out whatever /etc/xattr.conf names (NFSv4 ACLs, XFS's trusted.SGI_*,
// security.evm, user.Beagle.*), which the old file had and the new one must have too.
int copiedAttribute(const char* name, struct error_context*)
{
    return !isPosixAcl(name);
}

} // namespace

FileIdentity identityOf(const struct stat& info, const std::optional<QByteArray>& head)
{
    return {true,
            std::uint64_t(info.st_dev),
            std::uint64_t(info.st_ino),
            qint64(info.st_size),
            nanoseconds(info.st_mtim),
            nanoseconds(info.st_ctim),
            head};
}

FileIdentity identityNow(int fd, const QByteArray& head)
{
    const auto info = statOf(fd);
    return info ? identityOf(*info, head) : FileIdentity{};
}

bool copyFlags(int from, int to)
{
    return copyChattrFlags(from, to) && copyProject(from, to);
}

Reason copyMetadata(int from, const struct stat& old, int to)
{
    const auto now = statOf(to);
    if (!now)
        return Reason::OwnerNotGiven;
    // The owner first: changing it clears the set-user-ID and set-group-ID bits. perm_copy_fd
    // gives the permission bits and ACL only; fchmod gives the set-ID and sticky bits too.
    if ((now->st_uid != old.st_uid || now->st_gid != old.st_gid) &&
        ::fchown(to, old.st_uid, old.st_gid) != 0)
        return now->st_uid != old.st_uid ? Reason::OwnerNotGiven : Reason::GroupNotGiven;
    if (::fchmod(to, old.st_mode & 07777) != 0)
        return Reason::ModeNotGiven;
    if (perm_copy_fd("", from, "", to, nullptr) != 0)
        return Reason::AclNotGiven;
    if (attr_copy_fd("", from, "", to, copiedAttribute, nullptr) != 0)
        return Reason::AttributesNotGiven;
    // attr_copy_fd only adds: what the new file took from the folder and the old one lacked goes.
    QList<QByteArray> oldNames, newNames;
    if (!attributeNames(from, oldNames) || !attributeNames(to, newNames))
        return Reason::AttributesNotGiven;
    for (const QByteArray& name : newNames)
        if (!oldNames.contains(name) && ::fremovexattr(to, name.constData()) != 0)
            return isPosixAcl(name.constData()) ? Reason::AclNotGiven : Reason::AttributesNotGiven;
    // Setting an ACL rewrites the mode's group bits from its mask: the result must be the old.
    // The kernel drops a set-group-ID bit that this user may not give without saying so.
    const auto given = statOf(to);
    if (!given || given->st_uid != old.st_uid)
        return Reason::OwnerNotGiven;
    if (given->st_gid != old.st_gid)
        return Reason::GroupNotGiven;
    return given->st_mode == old.st_mode ? Reason::None : Reason::ModeNotGiven;
}

bool folderOnlyGrows(const Place& place)
{
    const Descriptor folder = openFolder(place);
    int flags = 0;
    return folder && ::ioctl(folder.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

bool hasCapability(int capability)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[capability / 32].effective & (1U << (capability % 32))) != 0;
}

namespace {

// As the kernel's in_group_p: the file system's group of this process, or a supplementary one.
bool ofGroup(gid_t group)
{
    if (::getegid() == group)
        return true;
    const int count = ::getgroups(0, nullptr);
    QList<gid_t> groups(count > 0 ? count : 0);
    const int got = count > 0 ? ::getgroups(count, groups.data()) : 0;
    return std::find(groups.begin(), groups.begin() + std::max(got, 0), group) !=
           groups.begin() + std::max(got, 0);
}

} // namespace

bool setIdLostInPlace(const struct stat& info)
{
    if ((info.st_mode & (S_ISUID | S_ISGID)) == 0 || hasCapability(CAP_FSETID))
        return false;
    const bool groupBit = (info.st_mode & S_ISGID) != 0;
    const bool groupCleared = groupBit && ((info.st_mode & S_IXGRP) || !ofGroup(info.st_gid));
    const bool cleared = (info.st_mode & S_ISUID) || groupCleared;
    if (!cleared)
        return false;
    const bool mayChangeMode = info.st_uid == ::geteuid() || hasCapability(CAP_FOWNER);
    return !mayChangeMode || (groupBit && !ofGroup(info.st_gid));
}

QByteArray capabilitiesOf(int fd)
{
    QByteArray value(64, '\0');
    const ssize_t size = ::fgetxattr(fd, "security.capability", value.data(), size_t(value.size()));
    return size > 0 ? value.left(size) : QByteArray();
}

bool capabilitiesLostInPlace(int fd)
{
    return !capabilitiesOf(fd).isEmpty() && !hasCapability(CAP_SETFCAP);
}

bool mayHideAttributes(int fd)
{
    if (hasCapability(CAP_SYS_ADMIN))
        return false;
    return ::flistxattr(fd, nullptr, 0) >= 0 || errno != ENOTSUP;
}

} // namespace SafeFile
