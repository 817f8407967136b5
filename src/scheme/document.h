#pragma once

#include "scheme/safefile.h"
#include "scheme/scheme.h"

#include <QString>

#include <functional>

// The document the window shows: the scheme state (Scheme, SavedScheme, SchemeFileName), the
// file as it stood when it was last opened or saved, and the commands that move the scheme
// between them. It knows nothing of windows: the window shows it and asks the user.
namespace Document {

// The file this document last opened or saved, as it stood then: what the changed-on-disk
// question compares with.
struct KnownFile
{
    FileName name;
    FileIdentity identity;
};
const KnownFile& known();
void setKnown(const KnownFile& file);

// Reads the template: the scheme gets its bytes (none when it cannot be read) and no file name,
// so that the first Save asks for one and the template is never overwritten.
void loadTemplate(const FileName& fileName);

// Reads a file into the scheme and makes it the scheme's file. A file that cannot be read
// changes nothing: the name, the scheme and the snapshot stay.
FileResult open(const FileName& fileName);

// Whether the file a save would replace changed on disk since this document opened or saved
// it; only that file has a state to compare, and one that is gone is simply written.
bool changedOnDisk(const FileName& fileName);

// Writes Scheme to the file by the safe-file rules under its lock (whileWaiting runs while
// another program holds it); with the lock held, mayWrite may call the save off, which writes
// nothing and reports success. A save that worked takes the snapshot and makes the file the
// known one.
FileResult save(const FileName& fileName, const std::function<void()>& whileWaiting,
                const std::function<bool()>& mayWrite);

} // namespace Document

#include "scheme/recovery.h"

namespace Document {

// The process's recovery records, made on first use.
RecoveryStore& recovery();

// Brings the recovery record up to date with what the controls show: written while it differs
// from the snapshot, or always with keepUnchanged (a session that will restore the window);
// removed otherwise. With sync, it is on the disk when this returns.
enum class RecordAction
{
    Written,
    Removed,
    Failed,
};
RecordAction recordEdits(const TScheme& shown, const QList<QPair<QString, QString>>& view,
                         bool changed, bool keepUnchanged = false, bool sync = false);

// The user's own answer or a save settled the edits: the record goes.
void settle();

// The document becomes the one a record kept: its scheme, snapshot, file and that file's known
// state. The record becomes this document's own.
void recover(const RecoveryStore::Found& found);

} // namespace Document
