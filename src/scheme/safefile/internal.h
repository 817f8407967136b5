#pragma once

// What the parts of the safe-file unit give each other. Failures travel as numbers (an errno
// value, or one of the unit's own below) and are put into words once, where a result leaves the
// unit.

#include "scheme/safefile.h"

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace SafeFile {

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
    ~Descriptor() { close(); }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd)
    {
        close();
        m_fd = fd;
    }
    explicit operator bool() const { return m_fd >= 0; }
    // The error a close reports (a delayed write error), or 0.
    int close()
    {
        const int fd = std::exchange(m_fd, -1);
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

  private:
    int m_fd;
};

inline std::optional<struct stat> statOf(int fd)
{
    struct stat info = {};
    return ::fstat(fd, &info) == 0 ? std::optional(info) : std::nullopt;
}

// The entry itself, never what a link leads to.
inline std::optional<struct stat> entryIn(int folder, const QByteArray& name)
{
    struct stat info = {};
    return ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
               ? std::optional(info)
               : std::nullopt;
}

inline bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the entry name in a folder is the open file fd, and not one put there since.
inline bool namesFile(int folder, const QByteArray& name, int fd)
{
    const auto mine = statOf(fd);
    const auto named = entryIn(folder, name);
    return mine && named && sameFile(*mine, *named);
}

constexpr int NotRegular = -1;      // a folder entry that is no regular file, where one must be
constexpr int LockedElsewhere = -2; // another holder kept the lock past the wait
constexpr int SetIdLost = -3;       // a write in place would clear a set-ID bit for good
constexpr int SetIdNotPutBack = -4; // written in place, but a set-ID bit the write cleared stays so
constexpr int CapabilitiesLost = -5;       // a write in place would drop file capabilities for good
constexpr int CapabilitiesNotPutBack = -6; // written in place, its file capabilities gone

struct Error
{
    int code = 0;
    qsizetype written = 0; // where a write stopped part way: the bytes that reached the file
    qsizetype wanted = 0;  // of these

    explicit operator bool() const { return code != 0; }
};

FileResult resultOf(const Error& error);

// follow.cpp: following a name as the kernel would, one entry at a time, so that what is checked
// is what is then opened.

// Where a name leads: the folder that holds the last entry, the entry's name there, and the entry
// itself when it exists (never a link: links are followed).
struct Place
{
    Descriptor folder; // opened as a path only
    QByteArray base;
    bool exists = false;
    bool magic = false; // the entry is a link of /proc, followed by the kernel
    struct stat info = {};
};

int locate(const QByteArray& name, Place& place);
// Never waits and never goes through a link (but a link of /proc); EAGAIN when the entry is no
// longer the file that was looked at.
int openPlace(const Place& place, int flags, Descriptor& file);
// For reading its entries or its flags.
Descriptor openFolder(const Place& place);

// metadata.cpp: what stands about a file beside its content.

FileIdentity identityOf(const struct stat& info, const std::optional<QByteArray>& head = {});
// Taken after the last naming, renaming or write: each moves the change time.
FileIdentity identityNow(int fd, const QByteArray& head);
// The chattr flags, project and extent size hints; done while the new file is empty, as some
// flags change only then.
bool copyFlags(int from, int to);
// Owner, group, mode, ACLs and extended attributes, and none the old file lacked; done once the
// content is written, as a write may clear the set-user-ID bit. Reason::None, or what of it this
// user could not give.
Reason copyMetadata(int from, const struct stat& old, int to);
// chattr +a or +i: new names are taken but none is removed or replaced.
bool folderOnlyGrows(const Place& place);
// Whether this process has a capability (CAP_FSETID, ...) in its effective set.
bool hasCapability(int capability);
// Whether a write of the file by this user clears a set-ID bit that it may not set again: the
// kernel clears set-user-ID on every write, set-group-ID where the group may run the file or the
// writer is not of its group, unless the writer has CAP_FSETID; only the file's owner (or
// CAP_FOWNER) sets them again, set-group-ID only as one of the group.
bool setIdLostInPlace(const struct stat& info);
// The file's capabilities (security.capability), which every write drops; empty where it has
// none.
QByteArray capabilitiesOf(int fd);
// Whether a write of the file drops capabilities that this user may not set again (it lacks
// CAP_SETFCAP).
bool capabilitiesLostInPlace(int fd);
// Whether the file may have attributes this user cannot list (trusted.*, which only a process
// with CAP_SYS_ADMIN sees), on a file system that holds extended attributes.
bool mayHideAttributes(int fd);

// sidenames.cpp: the names a new file takes beside the one it replaces, and what saves killed
// part way leave at them.

// Names the new content with make: the side name, once a leftover is removed from it; where
// another file holds it, the side name with a random ending.
int atSideName(const Place& place, const std::function<int(const QByteArray&)>& make,
               QByteArray& name);
// Removes what saves of the place's file by this user, killed before renaming, left at its side
// names: the leftover rules of atSideName.
void removeLeftovers(const Place& place);
// Where renames cannot refuse to replace, a save killed between naming its new file and taking
// the side name away left the file with both: the side name goes, unless that save is still
// going on. Whether the file then has one name.
bool dropSideName(const Place& place);

// lock.cpp: whether this process holds a Lock on the file; flock() would refuse it as it refuses
// any other, since each open of a file locks apart.
bool holdsLock(const struct stat& info);

// writers.cpp: each carries out what the plan says and reports what stopped it; none decides
// another way itself.

enum class Setback
{
    None,
    NoUnnamedFile, // the file system makes no unnamed files (O_TMPFILE)
    NoNewFile,     // no file could be made in the folder
    NotGiven,      // the old file's owner, mode, ACLs, attributes or flags could not be given
    NoSideName,
    NotRenamed,
    Failed, // writing, syncing or naming failed
};

// Locked from its making until its save ends, so that another save never takes it for a
// leftover once it has a side name; that name goes with it unless it was renamed over the target.
class NewFile
{
  public:
    NewFile() = default;
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    ~NewFile() { discard(); }

    Descriptor file;
    Descriptor held; // the same open file, keeping its lock once file is closed
    QByteArray name; // empty while unnamed
    const Place* place = nullptr;

    void discard();
    // The side name goes if it still leads to this file: its lock is still held, so no other save
    // has put its own file at that name meanwhile.
    void dropName();
};

// A file an attempt made stays until the attempt is dropped, so that what is done instead comes
// first.
struct Attempt
{
    Setback setback = Setback::None;
    Error error;
    NewFile file;
    Reason notGiven = Reason::None; // with Setback::NotGiven: what could not be given
};

// Failed with EEXIST when another program made the file meanwhile.
Attempt writeNew(const Place& place, bool unnamed, const QByteArray& bytes, FileIdentity* written);
Attempt replaceWhole(const Place& place, int old, bool unnamed, const QByteArray& bytes,
                     FileIdentity* written);
// Not atomic: the new content goes first and a longer old file's tail is cut after it. The
// set-ID bits of old's mode and the file capabilities that the write cleared are set again, as
// the report then says.
Error writeInPlace(int fd, const struct stat& old, const QByteArray& bytes, FileIdentity* written,
                   Report& report);

} // namespace SafeFile
