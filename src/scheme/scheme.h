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
struct FileResult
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

// Writes the record atomically: a failed write leaves an existing file as it was.
FileResult WriteSchemeRecord(const QString& FileName, const TScheme& record);

// Reads up to SchemeSize bytes from the start of the file straight into Scheme, then takes the
// snapshot. A shorter file fills only its own length; the rest of Scheme keeps what it held.
// On failure neither Scheme nor SavedScheme changes. Never blocks on a FIFO or a device.
FileResult LoadSchemeFile(const QString& FileName);

// Writes the SchemeSize bytes of Scheme atomically (an existing file stays as it was if the
// save fails), then takes the snapshot. On failure the snapshot is not taken.
FileResult SaveSchemeFile(const QString& FileName);

// True when any byte of Scheme differs from SavedScheme.
bool SchemeChanged();
