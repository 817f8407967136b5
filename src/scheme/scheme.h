#pragma once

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
extern TScheme Scheme;         // the current scheme
extern TScheme SavedScheme;    // Scheme as it stood after the last load or save that worked
extern QString SchemeFileName; // the file Save writes to; empty when the scheme has none

// Reads up to SchemeSize bytes from the start of the file straight into Scheme, then takes the
// snapshot. A shorter file fills only its own length; the rest of Scheme keeps what it held.
// On failure neither Scheme nor SavedScheme changes. Never blocks on a FIFO or a device. Tells
// the identity of the file read (with its first SchemeIdentityBytes bytes), if asked.
FileResult LoadSchemeFile(const QString& FileName, FileIdentity* identity = nullptr);

// Writes the SchemeSize bytes of Scheme by the rules of SafeFile::write, holding the file's lock
// (whileWaiting runs while another program holds it), then takes the snapshot. With the lock
// held and before anything is written, mayWrite (if given) may call the save off: it then writes
// nothing and reports success, and the snapshot is not taken. On failure the snapshot is not
// taken. Tells the identity of the file written, if asked.
FileResult SaveSchemeFile(const QString& FileName, FileIdentity* identity = nullptr,
                          const std::function<void()>& whileWaiting = {},
                          const std::function<bool()>& mayWrite = {});

// True when any byte of Scheme differs from SavedScheme.
bool SchemeChanged();
