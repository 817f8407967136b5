/*
 * Keeps one known-file entry for the whole process and moves the global scheme state between
 * files, the template and recovery records. Opening, saving and recovering set the known name and
 * identity together, and changedOnDisk later compares that identity with a fresh look at the disk.
 * An open that worked or a save that really wrote also drops the recovery record, as recordEdits
 * does when there is nothing to keep.
 */
#include "scheme/document.h"

#include <QDateTime>
#include <QFile>

#include <memory>

namespace {

Document::KnownFile knownFile;

} // namespace

const Document::KnownFile& Document::known()
{
    return knownFile;
}

void Document::setKnown(const KnownFile& file)
{
    knownFile = file;
}

void Document::loadTemplate(const FileName& fileName)
{
    // A missing or unreadable template is not reported: the scheme stays all zero.
    static_cast<void>(LoadSchemeFile(fileName));
    SchemeFileName.clear();
}

FileResult Document::open(const FileName& fileName)
{
    FileIdentity identity;
    const FileResult result = LoadSchemeFile(fileName, &identity);
    if (!result)
        return result;
    SchemeFileName = fileName;
    knownFile = {fileName, identity};
    settle();
    return result;
}

bool Document::changedOnDisk(const FileName& fileName)
{
    if (fileName != knownFile.name)
        return false;
    const FileIdentity now = SafeFile::identify(fileName.bytes(), SchemeIdentityBytes);
    return now.exists && !(now == knownFile.identity);
}

FileResult Document::save(const FileName& fileName, const std::function<void()>& whileWaiting,
                          const std::function<bool()>& mayWrite)
{
    FileIdentity written;
    bool declined = false;
    // A refusal by mayWrite still comes back as success, so it is noted here: only a real write
    // may replace the known identity and drop the kept edits. An empty mayWrite lets the write go
    // ahead.
    const FileResult result = SaveSchemeFile(fileName, &written, whileWaiting, [&] {
        declined = mayWrite && !mayWrite();
        return !declined;
    });
    if (result && !declined) {
        knownFile = {fileName, written};
        settle();
    }
    return result;
}

RecoveryStore& Document::recovery()
{
    static const std::unique_ptr<RecoveryStore> store = std::make_unique<RecoveryStore>();
    return *store;
}

Document::RecordAction Document::recordEdits(const TScheme& shown,
                                             const QList<QPair<QString, QString>>& view,
                                             bool changed, bool keepUnchanged, bool sync)
{
    RecoveryStore& store = recovery();
    if (!changed && !keepUnchanged) {
        store.drop();
        return RecordAction::Removed;
    }
    RecoveryRecord record;
    record.savedAtMs = QDateTime::currentMSecsSinceEpoch();
    record.fileName = SchemeFileName.bytes();
    // The identity belongs to the known file's name. When the scheme goes by another name a blank
    // one is stored, so that recover does not pair this name with another file's state.
    record.known = knownFile.name == SchemeFileName ? knownFile.identity : FileIdentity{};
    record.scheme = shown;
    record.snapshot = SavedScheme;
    record.view = view;
    record.changed = changed;
    return store.keep(record, sync) ? RecordAction::Written : RecordAction::Failed;
}

void Document::settle()
{
    recovery().drop();
}

void Document::recover(const RecoveryStore::Found& found)
{
    const RecoveryRecord& record = found.record;
    Scheme = record.scheme;
    SavedScheme = record.snapshot;
    // Set before knownFile, which takes its name from here.
    SchemeFileName = FileName::fromBytes(record.fileName);
    knownFile = {SchemeFileName, record.known};
    recovery().adopt(found.id);
}
