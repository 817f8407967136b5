#pragma once

// Following a name as the kernel would, one entry at a time, so that what is checked is what is
// then opened: nothing that changes between the two is taken for what was looked at.

#include "scheme/safefile/descriptor.h"

#include <QByteArray>

namespace SafeFile {

// Where a name leads: the folder that holds the last entry, the entry's name there, and the
// entry itself when it exists (never a link: links are followed).
struct Place
{
    Descriptor folder; // opened as a path only
    QByteArray base;
    bool exists = false;
    bool magic = false; // the entry is a link of /proc, followed by the kernel
    struct stat info = {};
};

// Follows name to its place; 0, or the errno value that stopped it. A link is followed only where
// open() would follow it with fs.protected_symlinks=1, whatever the machine's setting.
int locate(const QByteArray& name, Place& place);

// Opens the entry a place names with flags, never waiting and never through a link (but a link of
// /proc); EAGAIN when it is no longer the file that was looked at.
int openPlace(const Place& place, int flags, Descriptor& file);

// The place's folder opened for reading its entries or its flags; none where it cannot be.
Descriptor openFolder(const Place& place);

} // namespace SafeFile
