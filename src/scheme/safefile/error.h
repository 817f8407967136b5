#pragma once

// Failures inside the safe-file unit travel as numbers: an errno value, or one of the unit's own
// below. They are put into words once, where a result leaves the unit (words()).

#include "scheme/safefile.h"

#include <QtGlobal>

namespace SafeFile {

// The unit's own reasons, below every errno value.
constexpr int NotRegular = -1;      // a folder entry that is no regular file, where one must be
constexpr int LockedElsewhere = -2; // another holder kept the lock past the wait

// Why something failed: 0 for nothing. A write that stopped part way also says how far it got.
struct Error
{
    int code = 0;
    qsizetype written = 0; // the bytes that did reach the file, where some did
    qsizetype wanted = 0;  // of these

    explicit operator bool() const { return code != 0; }
};

// The words for a failure, as the user reads them.
QString words(const Error& error);

inline FileResult resultOf(const Error& error)
{
    return error ? FileResult::failure(words(error)) : FileResult{};
}

} // namespace SafeFile
