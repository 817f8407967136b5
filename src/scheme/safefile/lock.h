#pragma once

// The advisory locks this process holds through SafeFile::Lock, known by file.

#include <sys/stat.h>

namespace SafeFile {

// Whether this process holds a Lock on the file: flock() would refuse this process as it
// refuses any other, since each open of a file locks apart.
bool holdsLock(const struct stat& info);

} // namespace SafeFile
