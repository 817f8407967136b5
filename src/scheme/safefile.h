#pragma once

// The one place that reads, locks and writes files.
//
// The kernel decides which file a name leads to and whether this user may read or write it; a
// symbolic link is followed only where open() follows it with fs.protected_symlinks=1, whatever
// the machine's setting. Nothing but the file the name leads to ever changes. A write, and the
// way and reason it reports (Report):
//
//   case                                          written          why
//   no file yet                                   new              a kill leaves none or all
//   a folder, a FIFO, a device                    refused          never replaced nor waited on
//   a file this user may not open for writing     refused          the kernel says so
//   a regular file                                replaced whole   a kill leaves old or new
//   ... with other hard links                     in place         a new file cuts them off
//   ... in a folder that only grows (chattr +a)   in place         the side file would stay
//   ... in a folder this user cannot write        in place         no new file can be made
//   ... with an owner, group, mode, ACL,          in place         the new file would lack it
//       attribute or flag this user cannot give
//   ... whose name will not move (a mount)        in place         no other file can take it
//   ... in place, with a set-ID bit the write     refused          its mode would change
//       clears and this user may not set again
//   ... in place, with file capabilities, by a    refused          the write drops them
//       user who may not set them (CAP_SETFCAP)
//
// Replaced whole: the new content is written unnamed (or at the side name), given all the old
// file had, synced, named at the side name (sideName) and renamed over the old file. A kill
// before the rename leaves the side file, which the next write of that name by the same user
// removes before it chooses its way, in place too; a side name held by somebody else's file, or
// by a write still going on, is left alone and a random-ended one taken instead. In place: the
// new content, then the old tail cut off, then the set-ID bits and file capabilities
// (security.capability) that the write cleared set again.
// Attributes this user cannot list (trusted.*, which only CAP_SYS_ADMIN sees) are not carried by
// a replace: nothing shows that a file has them, and writing every file of such a user in place
// would give up whole-or-nothing for all; the report says so (unseenAttributesNotCarried).
// Writers of one file take turns through an advisory lock (flock) held from the read to the
// write. Every failure says why, in the system's words.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace SafeFile {

// How a write was done, or would have been where it failed.
enum class Way
{
    None,     // nothing was written
    New,      // the file was made
    Replaced, // a new file with all the old one had was renamed over it
    InPlace,  // the old file itself was written
};

// Why that way: the rows of the table above.
enum class Reason
{
    None,
    NoFileYet,
    Whole,                   // a kill at any moment leaves the old content or the new
    NoUnnamedFiles,          // replaced all the same, the new file made at the side name
    OtherNames,              // other hard links
    FolderOnlyGrows,         // chattr +a or +i on the folder
    NoNewFile,               // the folder takes no new file from this user
    OwnerNotGiven,           // this user may not give the file its owner
    GroupNotGiven,           // ... its group
    ModeNotGiven,            // ... its mode bits
    AclNotGiven,             // ... its ACLs
    AttributesNotGiven,      // ... an extended attribute (security.*, ...)
    FlagsNotGiven,           // ... a chattr flag, its project or its extent size hints
    NoSideName,              // no name beside the file could be taken
    NameNotMovable,          // the name cannot be given to another file (a mount, a folder's rule)
    SetIdWouldBeLost,        // refused: the write clears a set-ID bit this user may not set again
    CapabilitiesWouldBeLost, // refused: the write drops file capabilities this user may not give
};

// What a write reports of how it was done; the editor and the command line keep it to
// themselves, a test asserts it.
struct Report
{
    Way way = Way::None;
    Reason reason = Reason::None;
    // Written in place, the set-ID bits or the file capabilities (security.capability) that the
    // write cleared were set again.
    bool setIdPutBack = false;
    bool capabilitiesPutBack = false;
    // Replaced by a user who cannot list trusted.* attributes: any the file had are not carried.
    bool unseenAttributesNotCarried = false;
};

const char* wayName(Way way);
const char* reasonText(Reason reason);

} // namespace SafeFile

struct [[nodiscard]] FileResult
{
    bool ok = true;
    QString error;
    SafeFile::Report written; // for a write: how it was done, or would have been

    explicit operator bool() const { return ok; }
    static FileResult failure(const QString& why) { return {false, why, {}}; }
};

// Which file a name led to and how it stood: device, inode, size, modification time, the
// inode's change time (which no user can set back) and its first bytes, as far as they were read
// or written. Two identities differ when the file was replaced or written since, whatever its
// times were set back to, and even within one tick of the clock: then only the bytes tell.
struct FileIdentity
{
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    std::optional<QByteArray> head; // none where the file could not be read

    // The first bytes count only where both sides have them: a file this user may write but
    // not read is told by its inode and times alone.
    friend bool operator==(const FileIdentity& a, const FileIdentity& b)
    {
        return a.exists == b.exists && a.device == b.device && a.inode == b.inode &&
               a.size == b.size && a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs &&
               (!a.head || !b.head || *a.head == *b.head);
    }
};

namespace SafeFile {

// What a read found.
struct Contents
{
    QByteArray bytes;    // the first bytes, at most as many as asked for
    bool regular = true; // a regular file; otherwise a stream
    qint64 size = 0;     // a regular file's size from where the read began (standard input
                         // may have been read part way)
    FileIdentity identity;
};

// Reads up to limit bytes from the start of the file a name leads to. With streams, "-" is
// standard input, and what a link of /proc leads to (/dev/fd/N, the name <(...) gives) is read
// whatever it is, waiting for its writer; a FIFO, a socket or a device reached through a folder
// is refused without waiting, as every stream is without.
FileResult read(const QString& name, qsizetype limit, Contents& contents, bool streams = false);
// For a name given as its bytes, which need not be valid in the locale's encoding.
FileResult read(const QByteArray& path, qsizetype limit, Contents& contents, bool streams = false);

// Replaces the content of the file a name leads to, or makes the file, by the rules above, under
// the caller's Lock on the name. written's first bytes are the bytes written. The result's
// report tells the way and the reason, on failure too.
FileResult write(const QString& name, const QByteArray& bytes, FileIdentity* written = nullptr);
FileResult write(const QByteArray& path, const QByteArray& bytes, FileIdentity* written = nullptr);

// The name in the same folder a write of base gives the new content before it renames it over
// the file: the same for every write of that name.
QByteArray sideName(const QByteArray& base);

// The identity of the file a name leads to now, with up to headLimit of its first bytes where
// this user may read them; exists is false when there is none. Never waits on a FIFO.
FileIdentity identify(const QString& name, qsizetype headLimit = 0);
FileIdentity identify(const QByteArray& path, qsizetype headLimit = 0);

// The advisory lock on the file a name leads to, held from a read to the write that follows it.
// Waits up to ten seconds for another holder, calling whileWaiting (if given) between tries so
// that a window goes on handling its events; a name that leads to no file needs no lock.
class Lock
{
  public:
    explicit Lock(const QString& name, const std::function<void()>& whileWaiting = {});
    explicit Lock(const QByteArray& path, const std::function<void()>& whileWaiting = {});
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock();

    // Held, or nothing to lock; otherwise why not.
    const FileResult& result() const { return m_result; }

  private:
    int m_fd = -1;
    FileResult m_result;
};

} // namespace SafeFile
