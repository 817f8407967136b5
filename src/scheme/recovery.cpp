/*
 * Writes, finds and hands over recovery records, each a checksummed file in a PrivateFolder with a
 * lock file of the same id beside it. keep obtains the window's id and lock through id() before it
 * writes, and drop removes the record again. A later start calls endedRecords or endedRecord,
 * which lock, read and check what was left behind and park each good record's lock in m_held. From
 * there adopt makes it the window's own, discard deletes it, and release only lets go of the lock.
 * m_id, m_lock and m_kept describe the window's own record and have to change together.
 */
#include "scheme/recovery.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QByteArray Magic("ZSE-RCV\n");
constexpr quint32 FormatVersion = 1;
// Magic in bytes 0 to 7, version in 8 to 11, payload length in 12 to 15. A payload of 100 bytes
// makes a file of 16 + 100 + 32 = 148.
constexpr qsizetype HeaderSize = 16; // the magic, the version, the payload's length
constexpr qsizetype DigestSize = 32;
// DecodeRecoveryRecord refuses a record that claims more, so a wrong count cannot drive a long
// loop.
constexpr int MaxViewEntries = 256;
const QByteArray RecordSuffix(".record");
const QByteArray LockSuffix(".lock");
const QByteArray SetAsideSuffix(".set-aside");
constexpr int IdLength = 16;

// The field order is the file format and must match operator>> below. Device and inode are widened
// to 64 bits so that their size on disk does not depend on the system's types, and the flag before
// head tells a missing head from an empty one.
QDataStream& operator<<(QDataStream& out, const FileIdentity& id)
{
    out << id.exists << quint64(id.device) << quint64(id.inode) << id.size << id.modifiedNs
        << id.changedNs << id.head.has_value() << id.head.value_or(QByteArray());
    return out;
}

QDataStream& operator>>(QDataStream& in, FileIdentity& id)
{
    quint64 device = 0, inode = 0;
    bool hasHead = false;
    QByteArray head;
    in >> id.exists >> device >> inode >> id.size >> id.modifiedNs >> id.changedNs >> hasHead >>
        head;
    id.device = device;
    id.inode = inode;
    id.head = hasHead ? std::optional(head) : std::nullopt;
    return in;
}

QByteArray bytesOf(const TScheme& scheme)
{
    return QByteArray(reinterpret_cast<const char*>(scheme.data()), SchemeSize);
}

bool schemeFrom(const QByteArray& bytes, TScheme& scheme)
{
    // The scheme has a fixed size, so the copy below is only in bounds when the lengths agree
    // exactly.
    if (bytes.size() != SchemeSize)
        return false;
    std::copy(bytes.cbegin(), bytes.cend(), scheme.begin());
    return true;
}

QByteArray digest(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Leaves -1 behind, so closing the same variable twice does nothing the second time. Closing the
// descriptor is what gives up the lock.
void closeLock(int& fd)
{
    if (fd >= 0)
        ::close(std::exchange(fd, -1));
}

} // namespace

QByteArray EncodeRecoveryRecord(const RecoveryRecord& record)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        // Pinned on both sides, so that records stay readable when the program runs with a newer
        // Qt.
        out.setVersion(QDataStream::Qt_6_0);
        // DecodeRecoveryRecord reads these in the same order; a change here needs the same change
        // there and a new FormatVersion. The entry count goes before the entries because the
        // reader loops by it.
        out << record.savedAtMs << record.fileName << record.known << bytesOf(record.scheme)
            << bytesOf(record.snapshot) << record.changed << quint32(record.view.size());
        for (const auto& [name, value] : record.view)
            out << name << value;
    }
    QByteArray bytes = Magic;
    // Makes room for the two integers, which fill bytes 8 to 15 completely. They are
    // little-endian, unlike the payload, where QDataStream writes big-endian by default.
    bytes.resize(HeaderSize);
    qToLittleEndian(FormatVersion, bytes.data() + 8);
    qToLittleEndian(quint32(payload.size()), bytes.data() + 12);
    bytes.append(payload);
    // Computed over header and payload together, so a changed version or length is noticed as
    // well.
    bytes.append(digest(bytes));
    return bytes;
}

std::optional<RecoveryRecord> DecodeRecoveryRecord(const QByteArray& bytes)
{
    // The minimum size comes first, since the reads at offsets 8 and 12 and the digest at the end
    // rely on it.
    if (bytes.size() < HeaderSize + DigestSize || bytes.size() > RecoveryRecordLimit ||
        !bytes.startsWith(Magic))
        return std::nullopt;
    const quint32 version = qFromLittleEndian<quint32>(bytes.constData() + 8);
    const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + 12);
    // The length must account for the file exactly, so a truncated file and one with extra bytes
    // at the end are both refused before anything is hashed.
    if (version != FormatVersion || qsizetype(length) != bytes.size() - HeaderSize - DigestSize)
        return std::nullopt;
    const QByteArrayView body(bytes.constData(), HeaderSize + length);
    if (digest(body) != bytes.right(DigestSize))
        return std::nullopt;

    RecoveryRecord record;
    QByteArray scheme, snapshot;
    quint32 entries = 0;
    QDataStream in(bytes.mid(HeaderSize, length));
    in.setVersion(QDataStream::Qt_6_0);
    in >> record.savedAtMs >> record.fileName >> record.known >> scheme >> snapshot >>
        record.changed >> entries;
    if (in.status() != QDataStream::Ok || !schemeFrom(scheme, record.scheme) ||
        !schemeFrom(snapshot, record.snapshot) || entries > MaxViewEntries)
        return std::nullopt;
    for (quint32 i = 0; i < entries; ++i) {
        QString name, value;
        in >> name >> value;
        if (in.status() != QDataStream::Ok || name.size() > RecoveryViewTextLimit ||
            value.size() > RecoveryViewTextLimit)
            return std::nullopt;
        record.view.append({name, value});
    }
    // Bytes left over mean the payload does not have this layout, even though its checksum
    // matches.
    if (!in.atEnd())
        return std::nullopt;
    return record;
}

QByteArray RecoveryFolderPath()
{
    QByteArray state = qgetenv("XDG_STATE_HOME");
    // An unset variable and a relative path both fall back to $HOME/.local/state.
    if (!state.startsWith('/'))
        state = qgetenv("HOME") + "/.local/state";
    return state + "/zarnock-scheme-editor";
}

RecoveryStore::RecoveryStore(const QByteArray& folder)
    : m_folder(std::make_unique<PrivateFolder>(folder))
{
}

// Only closes the locks. Records still on the disk stay there, for a later start to find.
RecoveryStore::~RecoveryStore()
{
    for (auto& [id, fd] : m_held)
        closeLock(fd);
    closeLock(m_lock);
}

const FileResult& RecoveryStore::result() const
{
    return m_folder->result();
}

QByteArray RecoveryStore::folderPath() const
{
    return m_folder->path();
}

// Accepts just what id() produces, 16 lowercase hex digits. The id becomes part of file names, and
// this check keeps slashes and dots out of them.
bool RecoveryStore::validId(const QByteArray& id)
{
    return id.size() == IdLength && std::all_of(id.cbegin(), id.cend(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Makes the id on first use and returns the same one while the lock is held. Empty when the folder
// is not open or the lock cannot be taken, which keep reports as a failure.
QByteArray RecoveryStore::id()
{
    // A fresh name, locked before anything is written under it.
    while (m_lock < 0 && m_folder->result()) {
        const quint64 random = QRandomGenerator::system()->generate64();
        // Padded to the full length validId asks for: 0xabc becomes "0000000000000abc".
        const QByteArray id = QByteArray::number(random, 16).rightJustified(IdLength, '0');
        if (!m_folder->names(id).isEmpty())
            continue;
        if (const auto fd = m_folder->lock(id + LockSuffix)) {
            m_lock = *fd;
            m_id = id;
        } else {
            break;
        }
    }
    return m_id;
}

FileResult RecoveryStore::keep(const RecoveryRecord& record, bool sync)
{
    if (!m_folder->result())
        return m_folder->result();
    if (id().isEmpty())
        return FileResult::failure(QStringLiteral("the record's lock cannot be taken"));
    const FileResult result =
        m_folder->replace(m_id + RecordSuffix, EncodeRecoveryRecord(record), sync);
    // Set on success only and not cleared on failure, because a record from an earlier keep may
    // still be there for drop to remove.
    if (result)
        m_kept = true;
    return result;
}

// Removes the record but keeps id and lock, so a later keep writes under the same name. Without a
// kept record it does nothing.
void RecoveryStore::drop()
{
    if (std::exchange(m_kept, false))
        m_folder->remove(m_id + RecordSuffix);
}

void RecoveryStore::setRecordAside(const QByteArray& id, const QString& why,
                                   QList<SetAsideRecord>* aside)
{
    // Out of the way of every later start, and there for the user to look at.
    m_folder->rename(id + RecordSuffix, id + SetAsideSuffix);
    if (aside)
        aside->append({m_folder->path() + '/' + id + RecordSuffix, why});
}

// Returns a record only when it was locked, read and decoded, and its lock then stays in m_held. A
// damaged or foreign one is set aside with a reason; a locked or missing one gives nothing and no
// message.
std::optional<RecoveryStore::Found> RecoveryStore::examine(const QByteArray& id,
                                                           QList<SetAsideRecord>* setAside)
{
    if (m_folder->untrusted()) {
        setRecordAside(id, QStringLiteral("other users could change the folder it was in"),
                       setAside);
        return std::nullopt;
    }
    // A record is read with its lock held, so that no other start offers it meanwhile, and
    // the program it belongs to cannot be running.
    const auto lock = m_folder->lock(id + LockSuffix);
    // The lock is taken, normally by a running window that still uses the record, so it is left
    // alone.
    if (!lock)
        return std::nullopt;
    QByteArray bytes;
    QString why;
    switch (m_folder->read(id + RecordSuffix, RecoveryRecordLimit, bytes)) {
    case PrivateFolder::Refusal::None:
        break;
    case PrivateFolder::Refusal::Missing:
        m_folder->remove(id + LockSuffix); // a window that ended with nothing to keep
        break;
    case PrivateFolder::Refusal::NotPlain:
        why = QStringLiteral("it is not a plain file");
        break;
    case PrivateFolder::Refusal::Foreign:
        why = QStringLiteral("it is not the user's own");
        break;
    case PrivateFolder::Refusal::TooLarge:
    case PrivateFolder::Refusal::Unreadable:
        why = QStringLiteral("it cannot be read as a record");
        break;
    }
    std::optional<RecoveryRecord> record;
    if (!bytes.isEmpty() || why.isEmpty()) {
        record = bytes.isEmpty() ? std::nullopt : DecodeRecoveryRecord(bytes);
        if (!bytes.isEmpty() && !record)
            why = QStringLiteral("its size, version or checksum is wrong");
    }
    // Done before the lock is closed below, so no other start can pick the record up between the
    // check and the rename.
    if (!why.isEmpty())
        setRecordAside(id, why, setAside);
    if (!record) {
        int fd = *lock;
        closeLock(fd);
        return std::nullopt;
    }
    // The descriptor passes to m_held and stays open; adopt, discard, release or the destructor
    // deals with it.
    m_held.append({id, *lock});
    return Found{id, *record};
}

QList<RecoveryStore::Found> RecoveryStore::endedRecords(QList<SetAsideRecord>* setAside)
{
    QList<Found> found;
    for (QByteArray name : m_folder->names(RecordSuffix)) {
        name.chop(RecordSuffix.size());
        // The window's own record is live, not left behind by an ended program.
        if (name == m_id)
            continue;
        if (!validId(name)) {
            setRecordAside(name, QStringLiteral("its name is not one the program gives"), setAside);
            continue;
        }
        if (auto record = examine(name, setAside))
            found.append(*record);
    }
    // Newest first; records with the same time keep the order in which the folder listed them.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.record.savedAtMs > b.record.savedAtMs;
    });
    return found;
}

std::optional<RecoveryStore::Found> RecoveryStore::endedRecord(const QByteArray& id,
                                                               QList<SetAsideRecord>* setAside)
{
    if (!validId(id) || id == m_id)
        return std::nullopt;
    // A record already offered is held by this store, and offering it again would give it two
    // owners.
    for (const auto& [held, fd] : std::as_const(m_held))
        if (held == id)
            return std::nullopt;
    return examine(id, setAside);
}

// Takes over a record that endedRecords or endedRecord returned; an id not in m_held changes
// nothing. drop and the removal of the old lock file use m_id, so both come before it is
// overwritten.
void RecoveryStore::adopt(const QByteArray& id)
{
    for (qsizetype i = 0; i < m_held.size(); ++i) {
        if (m_held[i].first != id)
            continue;
        // The window's own record, if it had one, goes: the adopted one replaces it.
        drop();
        if (m_lock >= 0) {
            m_folder->remove(m_id + LockSuffix);
            closeLock(m_lock);
        }
        m_id = id;
        // The descriptor moves over without being closed, so the lock is held without a gap.
        m_lock = m_held.takeAt(i).second;
        // The record is already on the disk, so drop has to remove it even if keep is not called
        // again.
        m_kept = true;
        return;
    }
}

void RecoveryStore::discard(const QByteArray& id)
{
    for (qsizetype i = 0; i < m_held.size(); ++i) {
        if (m_held[i].first != id)
            continue;
        // Both files go while the lock is still held, so another start cannot take up the record
        // halfway through.
        m_folder->remove(id + RecordSuffix);
        m_folder->remove(id + LockSuffix);
        ::close(m_held.takeAt(i).second);
        return;
    }
}

void RecoveryStore::release(const QByteArray& id)
{
    for (qsizetype i = 0; i < m_held.size(); ++i)
        if (m_held[i].first == id)
            ::close(m_held.takeAt(i).second);
}
