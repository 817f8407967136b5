#pragma once

// The three ways a write is carried out: a new file, a whole replacement, the old file in place.
// Each does what the plan says and reports what stopped it; none decides another way itself.

#include "scheme/safefile.h"
#include "scheme/safefile/error.h"
#include "scheme/safefile/follow.h"

namespace SafeFile {

// What kept a new file from being made or put in the target's place.
enum class Setback
{
    None,
    NoUnnamedFile, // the file system makes no unnamed files (O_TMPFILE)
    NoNewFile,     // no file could be made in the folder
    NotGiven,      // the new file could not be given the old one's owner, mode, ACLs, attributes
                   // or flags
    NoSideName,    // the unnamed file could take no name beside the target
    NotRenamed,    // the rename over the target failed
    Failed,        // writing, syncing or naming failed
};

// The new content's file while it is written: unnamed where the file system allows it. It is
// locked from its making until its save ends, so that another save never takes it for a leftover
// once it has a side name; that name goes with it unless it was renamed over the target.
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

    // Takes the side name away, if it still leads to this file, and closes the file.
    void discard();
    // Takes the side name away, if it still leads to this file: a save's lock on it is still
    // held, so no other save has put its own file at that name meanwhile.
    void dropName();
};

// How far an attempt got: done (Setback::None), or what stopped it and why. A file it made stays
// until the attempt is dropped, so that what is done instead comes first.
struct Attempt
{
    Setback setback = Setback::None;
    Error error;
    NewFile file;
};

// Whether unnamed files can be named here at all (through /proc/self/fd).
bool canNameUnnamed();

// Makes the file at place, which has none; Failed with EEXIST when another program made one
// meanwhile.
Attempt writeNew(const Place& place, bool unnamed, const QByteArray& bytes, FileIdentity* written);

// Writes a new file beside the old one, gives it everything the old one had and renames it over.
Attempt replaceWhole(const Place& place, int old, bool unnamed, const QByteArray& bytes,
                     FileIdentity* written);

// Writes the existing file itself: it keeps its inode, its hard links, its owner and everything
// else about it. Not atomic: the new content goes first, and a longer old file's tail is cut
// after it, so a kill between the two leaves the new content followed by that tail.
Error writeInPlace(int fd, const QByteArray& bytes, FileIdentity* written);

} // namespace SafeFile
