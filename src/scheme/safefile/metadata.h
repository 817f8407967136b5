#pragma once

// Reading what stands about a file beside its content, and giving it to a new file.

#include "scheme/safefile.h"
#include "scheme/safefile/follow.h"

namespace SafeFile {

FileIdentity identityOf(const struct stat& info, const std::optional<QByteArray>& head = {});

// The identity of an open file as it stands now: naming, renaming and writing all move its
// change time, so this is taken after the last of them.
FileIdentity identityNow(int fd, const QByteArray& head);

// Gives the new file the old one's chattr flags, project and extent size hints, and none it took
// from the folder that the old one lacked. Done while the new file is empty: some flags change
// only then. False when they cannot be given.
bool copyFlags(int from, int to);

// Gives the new file the old one's owner, group, mode, ACLs and extended attributes, and none the
// old one lacked (an ACL inherited from the folder). Done once the content is written: a write
// may clear the set-user-ID bit. False when any of it cannot be given.
bool copyMetadata(int from, const struct stat& old, int to);

// Whether the place's folder takes new names but lets none be removed or replaced (chattr +a or
// +i).
bool folderOnlyGrows(const Place& place);

} // namespace SafeFile
