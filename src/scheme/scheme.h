#pragma once

#include <QString>

#include <array>
#include <cstdint>

// The scheme record: one fixed 221-byte block, byte i of the record is byte i of the file.
constexpr int SchemeSize = 221;
constexpr int WeaponBase = 41; // slot w starts at WeaponBase + 4 * w
constexpr int WeaponCount = 45;
constexpr int MineTypeOffset = 22;

using TScheme = std::array<std::uint8_t, SchemeSize>;

// The process-wide scheme state, zero-filled at start.
extern TScheme Scheme;         // the current scheme
extern TScheme SavedScheme;    // Scheme as it stood after the last load or save that worked
extern QString SchemeFileName; // the file Save writes to; empty when the scheme has none

// What a load or save did: ok, or the reason it failed as the system words it.
struct [[nodiscard]] FileResult
{
    bool ok = true;
    QString error;

    explicit operator bool() const { return ok; }
    static FileResult failure(const QString& why) { return {false, why}; }
};

// Reads up to SchemeSize bytes from the start of the file over record: a shorter file fills only
// its own length. On failure record is left as it was. Tells the file's whole size if asked.
// Needs read access only; never blocks on a FIFO or a device, which it refuses.
FileResult ReadSchemeRecord(const QString& FileName, TScheme& record, qint64* fileSize = nullptr);

// Writes the record to the file a name leads to (through symbolic links), atomically where it
// can: a new file beside it, renamed over it once complete, keeping its mode, owner and group.
// A file with several hard links, or one in a folder where no new file can be made (or whose
// owner the process may not keep), is written in place instead. A FIFO, a device or a folder
// is never replaced. Every failure says why.
FileResult WriteSchemeRecord(const QString& FileName, const TScheme& record);

// An advisory lock (flock) on an existing scheme file, held from a read to the write that
// follows it, so that concurrent updates of one file take turns and none is lost. Waits up to
// ten seconds for another holder; a file that does not exist yet needs no lock.
class SchemeFileLock
{
  public:
    explicit SchemeFileLock(const QString& FileName);
    SchemeFileLock(const SchemeFileLock&) = delete;
    SchemeFileLock& operator=(const SchemeFileLock&) = delete;
    ~SchemeFileLock();

    // Whether the lock is held, or there was nothing to lock; otherwise why not.
    const FileResult& result() const { return m_result; }

  private:
    int m_fd = -1;
    FileResult m_result;
};

// Reads up to SchemeSize bytes from the start of the file straight into Scheme, then takes the
// snapshot. A shorter file fills only its own length; the rest of Scheme keeps what it held.
// On failure neither Scheme nor SavedScheme changes. Never blocks on a FIFO or a device.
FileResult LoadSchemeFile(const QString& FileName);

// Writes the SchemeSize bytes of Scheme as WriteSchemeRecord does, holding the file's lock, then
// takes the snapshot. On failure the snapshot is not taken.
FileResult SaveSchemeFile(const QString& FileName);

// True when any byte of Scheme differs from SavedScheme.
bool SchemeChanged();
