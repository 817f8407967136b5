#pragma once

#include "scheme/filename.h"
#include "scheme/safefile.h"

#include <QString>

#include <array>
#include <cstdint>

// The scheme record: one fixed 221-byte block, byte i of the record is byte i of the file.
constexpr int SchemeSize = 221;
constexpr int WeaponBase = 41; // slot w starts at WeaponBase + 4 * w
constexpr int WeaponCount = 45;
constexpr int MineTypeOffset = 22;
// How much of a scheme file its identity keeps: the record and one byte beyond it, so that a
// file that grew past the record differs too.
constexpr int SchemeIdentityBytes = SchemeSize + 1;

using TScheme = std::array<std::uint8_t, SchemeSize>;

// The process-wide scheme state, zero-filled at start.
extern TScheme Scheme;          // the current scheme
extern TScheme SavedScheme;     // Scheme as it stood after the last load or save that worked
extern FileName SchemeFileName; // the file Save writes to; empty when the scheme has none

// What reading a scheme file found.
struct SchemeFileRead
{
    FileResult result;
    qsizetype length = 0; // the bytes of the record the file filled: at most SchemeSize
    bool longer = false;  // the file goes on past the record
    // What there was to read: the bytes read, or, for a longer regular file, its size from
    // where the read began; -1 for a longer stream, whose end is not waited for.
    qint64 size = 0;
    FileIdentity identity; // with the first SchemeIdentityBytes bytes
};

// The one reader of scheme files, for the editor and the command line alike. Reads the file a
// name leads to over record: a file shorter than a record fills only its own length, and the
// rest of record keeps what it held; a longer one fills the record and is told longer. Only a
// regular file is read, never waited on; a FIFO, a socket or a device in a folder is refused at
// once ("Not a regular file"), and so is a folder. With streams, "-" (standard input) and what a
// link of /proc leads to (/dev/fd/N, <(...)) are read as they come. On failure record is
// untouched.
SchemeFileRead ReadSchemeFile(const FileName& name, TScheme& record, bool streams = false);

// Reads the file into Scheme by ReadSchemeFile's rules, then takes the snapshot. On failure
// neither Scheme nor SavedScheme changes. Tells the identity of the file read, if asked.
FileResult LoadSchemeFile(const FileName& FileName, FileIdentity* identity = nullptr);

// Writes the SchemeSize bytes of Scheme by the rules of SafeFile::write, holding the file's lock
// (whileWaiting runs while another program holds it), then takes the snapshot. With the lock
// held and before anything is written, mayWrite (if given) may call the save off: it then writes
// nothing and reports success, and the snapshot is not taken. On failure the snapshot is not
// taken. Tells the identity of the file written, if asked.
FileResult SaveSchemeFile(const FileName& FileName, FileIdentity* identity = nullptr,
                          const std::function<void()>& whileWaiting = {},
                          const std::function<bool()>& mayWrite = {});

// True when any byte of Scheme differs from SavedScheme.
bool SchemeChanged();
