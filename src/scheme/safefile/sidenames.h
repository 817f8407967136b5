#pragma once

// The names a new file takes beside the one it replaces, and the leftovers that saves killed
// part way leave at them.

#include "scheme/safefile/follow.h"

#include <functional>

namespace SafeFile {

// Gives the new content a name beside the target with make (0, or make's errno value): the side
// name, once a leftover of an earlier save is removed from it; where another file holds it, the
// side name with a random ending. Leftovers at such endings are removed first.
int atSideName(const Place& place, const std::function<int(const QByteArray&)>& make,
               QByteArray& name);

// Where renames cannot refuse to replace, a save killed between giving a new file its name and
// taking its side name away left the file with both: the side name goes, unless that save is
// still going on. Whether the file then has one name.
bool dropSideName(const Place& place);

} // namespace SafeFile
