#include "scheme/safefile/internal.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>

namespace SafeFile {

namespace {

Attempt stopped(Setback setback, int error)
{
    return {setback, {error}, {}};
}

// Unlike the overload above, this hands the made file on with the setback, so its side name and
// lock last until the caller drops the Attempt.
Attempt stopped(Attempt&& attempt, Setback setback, const Error& error)
{
    attempt.setback = setback;
    attempt.error = error;
    return std::move(attempt);
}

Error writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // The explicit offset lets a short write resume where it ended: with 100 of 221 bytes
        // written, the next call asks for 121 at offset 100.
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno and would repeat forever, so it counts as EIO.
        if (n <= 0)
            return {n < 0 ? errno : EIO, done, bytes.size()};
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
    if (const Descriptor folder = openFolder(place))
        ::fsync(folder.get());
}

int makeNamed(const Place& place, mode_t mode, NewFile& fresh)
{
    const int folder = place.folder.get();
    const auto make = [&](const QByteArray& candidate) {
        // O_EXCL refuses a name in use with EEXIST, the one error on which atSideName clears a
        // leftover or tries another ending.
        const int fd = ::openat(folder, candidate.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0)
            return errno;
        fresh.file.reset(fd);
        // Until the lock is taken, another save may take the file for a leftover and put its own
        // in its place: then the name is held, by that file.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !namesFile(folder, candidate, fd)) {
            // The entry is not unlinked here, since the name may lead to another save's file by
            // now.
            fresh.file.close();
            return EEXIST;
        }
        return 0;
    };
    QByteArray name;
    const int error = atSideName(place, make, name);
    if (error == 0)
        fresh.name = name;
    return error;
}

Attempt makeFile(const Place& place, bool unnamed, mode_t mode)
{
    Attempt made;
    made.file.place = &place;
    if (!unnamed) {
        if (const int error = makeNamed(place, mode, made.file))
            return stopped(Setback::NoNewFile, error);
        return made;
    }
    const int fd = ::openat(place.folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) {
        // EOPNOTSUPP comes from a file system without O_TMPFILE, EISDIR from a kernel without it;
        // both are told apart from a folder that takes no new file.
        const bool none = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        return stopped(none ? Setback::NoUnnamedFile : Setback::NoNewFile, errno);
    }
    made.file.file.reset(fd);
    ::flock(fd, LOCK_EX | LOCK_NB);
    return made;
}

int linkUnnamed(const NewFile& fresh, const QByteArray& name)
{
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fresh.file.get());
    // The /proc entry is a symbolic link, so AT_SYMLINK_FOLLOW is needed to link the open file
    // itself. linkat never replaces a name: a taken one gives EEXIST.
    if (::linkat(AT_FDCWD, self, fresh.place->folder.get(), name.constData(), AT_SYMLINK_FOLLOW) ==
        0)
        return 0;
    return errno;
}

// EEXIST when another file took the target's name meanwhile. Where renames cannot refuse to
// replace (some FUSE file systems), the file gets the name as a second link and loses its side
// name.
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

} // namespace

// The name is emptied in other, so that its destructor finds nothing to unlink.
NewFile::NewFile(NewFile&& other) noexcept
    : file(std::move(other.file)), held(std::move(other.held)), name(std::exchange(other.name, {})),
      place(other.place)
{
}

NewFile& NewFile::operator=(NewFile&& other) noexcept
{
    // The file held so far loses its side name first, while its name, place and descriptor are
    // still here to find it by.
    discard();
    file = std::move(other.file);
    held = std::move(other.held);
    name = std::exchange(other.name, {});
    place = other.place;
    return *this;
}

void NewFile::dropName()
{
    // replaceWhole closes file before the rename and keeps only held, so either may be what the
    // name is checked against.
    const int fd = file ? file.get() : held.get();
    if (!name.isEmpty() && fd >= 0 && namesFile(place->folder.get(), name, fd))
        ::unlinkat(place->folder.get(), name.constData(), 0);
    name.clear();
}

void NewFile::discard()
{
    // The name goes first: dropName needs an open descriptor for its check, and the lock ends with
    // the last one.
    dropName();
    file.close();
    held.close();
}

Attempt writeNew(const Place& place, bool unnamed, const QByteArray& bytes, FileIdentity* written)
{
    Attempt made = makeFile(place, unnamed, 0666);
    if (made.setback != Setback::None)
        return stopped(std::move(made),
                       made.setback == Setback::NoUnnamedFile ? made.setback : Setback::Failed,
                       made.error);
    NewFile& fresh = made.file;
    const int fd = fresh.file.get();
    if (const Error error = writeAll(fd, bytes))
        return stopped(std::move(made), Setback::Failed, error);
    if (const int error = syncFile(fd))
        return stopped(std::move(made), Setback::Failed, {error});
    const int error =
        fresh.name.isEmpty() ? linkUnnamed(fresh, place.base) : nameNew(place, fresh.name);
    if (error != 0)
        return stopped(std::move(made), Setback::Failed, {error});
    fresh.name.clear(); // the side name, if any, is the target's now
    const FileIdentity named = identityNow(fd, bytes);
    if (const int error = fresh.file.close())
        return stopped(Setback::Failed, error);
    syncFolder(place);
    if (written)
        *written = named;
    return {};
}

Attempt replaceWhole(const Place& place, int old, bool unnamed, const QByteArray& bytes,
                     FileIdentity* written)
{
    Attempt made = makeFile(place, unnamed, 0600);
    if (made.setback != Setback::None)
        return made;
    NewFile& fresh = made.file;
    const bool flagsGiven = copyFlags(old, fresh.file.get());
    if (const Error error = writeAll(fresh.file.get(), bytes))
        return stopped(std::move(made), Setback::Failed, error);
    const Reason notGiven =
        flagsGiven ? copyMetadata(old, place.info, fresh.file.get()) : Reason::FlagsNotGiven;
    if (notGiven != Reason::None) {
        fresh.discard();
        Attempt stop = stopped(Setback::NotGiven, 0);
        stop.notGiven = notGiven;
        return stop;
    }
    if (const int error = syncFile(fresh.file.get()))
        return stopped(std::move(made), Setback::Failed, {error});
    if (fresh.name.isEmpty()) {
        const auto link = [&](const QByteArray& candidate) {
            return linkUnnamed(fresh, candidate);
        };
        QByteArray name;
        if (const int error = atSideName(place, link, name)) {
            fresh.file.close();
            return stopped(Setback::NoSideName, error);
        }
        fresh.name = name;
    }
    // The lock goes with the open file, not with this descriptor: it is kept until the rename.
    fresh.held.reset(::dup(fresh.file.get()));
    if (const int error = fresh.file.close())
        return stopped(std::move(made), Setback::Failed, {error});
    if (::renameat(place.folder.get(), fresh.name.constData(), place.folder.get(),
                   place.base.constData()) != 0)
        return stopped(std::move(made), Setback::NotRenamed, {errno});
    fresh.name.clear(); // the target's now
    if (written)
        *written = identityNow(fresh.held.get(), bytes);
    syncFolder(place); // the rename itself reaches the disk; a failure here loses nothing
    return {};
}

Error writeInPlace(int fd, const struct stat& old, const QByteArray& bytes, FileIdentity* written,
                   Report& report)
{
    const QByteArray capabilities = capabilitiesOf(fd);
    if (const Error error = writeAll(fd, bytes))
        return error;
    if (::ftruncate(fd, off_t(bytes.size())) != 0)
        return {errno};
    // The write cleared the set-ID bits a user without CAP_FSETID may set again (the plan
    // refused the others): they are.
    const auto now = statOf(fd);
    if (!now)
        return {errno};
    if (now->st_mode != old.st_mode) {
        const auto again = ::fchmod(fd, old.st_mode & 07777) == 0 ? statOf(fd) : std::nullopt;
        if (!again || again->st_mode != old.st_mode)
            return {SetIdNotPutBack};
        report.setIdPutBack = true;
    }
    // Every write drops them, whoever writes; the plan refused those this user may not give.
    if (!capabilities.isEmpty() && capabilitiesOf(fd) != capabilities) {
        if (::fsetxattr(fd, "security.capability", capabilities.constData(),
                        size_t(capabilities.size()), 0) != 0 ||
            capabilitiesOf(fd) != capabilities)
            return {CapabilitiesNotPutBack};
        report.capabilitiesPutBack = true;
    }
    if (const int error = syncFile(fd))
        return {error};
    if (written)
        *written = identityNow(fd, bytes);
    return {};
}

} // namespace SafeFile
