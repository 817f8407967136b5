#pragma once

// The recovery record: what a window's edits would lose if the program ended without asking,
// kept outside the process while the scheme differs from the one last opened or saved.
//
// One record a window, in $XDG_STATE_HOME/zarnock-scheme-editor/ (~/.local/state/... when that
// is unset or not absolute), a folder only the user may enter. A record NAME.record belongs to
// the window that holds the lock of NAME.lock: a record whose lock is free belongs to a program
// that ended, and is what the next start offers. A record is read back as untrusted input: one
// that is not this user's plain file, or whose size, version or checksum is wrong, is set aside
// under NAME.set-aside and never read again.
//
// Each edit replaces the record whole (written unnamed, then renamed over the old one), without
// a sync: a kill at any moment leaves the old record or the new one, and the kernel writes both
// out within seconds. A power cut may cost the last edits, where a sync at each keystroke would
// cost every keystroke a disk flush. The session manager's save request, after which the
// machine may go down, syncs the record and its folder.

#include "scheme/privatefolder.h"
#include "scheme/safefile.h"
#include "scheme/scheme.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

struct RecoveryRecord
{
    qint64 savedAtMs = 0; // when it was written, in milliseconds since the epoch
    QByteArray fileName;  // the scheme's file, as the system's bytes; empty for none
    FileIdentity known;   // that file as it stood when last opened or saved
    TScheme scheme{};     // the bytes the transfer from the controls would store
    TScheme snapshot{};   // the scheme as last opened or saved
    // What each control showed, by its name: a check box "0" or "1", a list its position, a
    // number box its text as typed.
    QList<QPair<QString, QString>> view;
    // Whether the view differs from the snapshot: a record kept only for a session to restore
    // does not.
    bool changed = true;

    friend bool operator==(const RecoveryRecord&, const RecoveryRecord&) = default;
};

// The record's file: a header with the format's version and the payload's length, the payload,
// and a SHA-256 of both.
QByteArray EncodeRecoveryRecord(const RecoveryRecord& record);
// None for bytes that are not a whole record of this version, with a checksum that holds.
std::optional<RecoveryRecord> DecodeRecoveryRecord(const QByteArray& bytes);
// A record is never larger than this, nor a control's name or text in its view.
constexpr qsizetype RecoveryRecordLimit = 64 * 1024;
constexpr int RecoveryViewTextLimit = 64;

// The folder the records live in.
QByteArray RecoveryFolderPath();

// A record that is not to be trusted, and why, for the user.
struct SetAsideRecord
{
    QByteArray name;
    QString why;
};

// The records of one process: the one its window keeps, and those of programs that ended.
class RecoveryStore
{
  public:
    explicit RecoveryStore(const QByteArray& folder = RecoveryFolderPath());
    RecoveryStore(const RecoveryStore&) = delete;
    RecoveryStore& operator=(const RecoveryStore&) = delete;
    ~RecoveryStore();

    // Why records cannot be kept, if they cannot.
    const FileResult& result() const;
    QByteArray folderPath() const;

    // This window's record: written (made on first use, its lock held from then on), or
    // removed. With sync, the record is on the disk when keep returns.
    FileResult keep(const RecoveryRecord& record, bool sync = false);
    void drop();
    // The name this window's record goes by: what a restart command names. Made on first use.
    QByteArray id();
    bool keeping() const { return m_kept; }

    // The records of programs that ended, newest first, each locked by this store until it is
    // recovered (adopt), discarded (discard) or let go of (release). What is set aside is named
    // once, in setAside.
    struct Found
    {
        QByteArray id;
        RecoveryRecord record;
    };
    QList<Found> endedRecords(QList<SetAsideRecord>* setAside = nullptr);
    // The one ended record of that name, locked as above; none when its program still runs, or
    // it is missing or set aside.
    std::optional<Found> endedRecord(const QByteArray& id,
                                     QList<SetAsideRecord>* setAside = nullptr);
    // This window's record becomes that one: its name and lock, replacing the window's own.
    void adopt(const QByteArray& id);
    void discard(const QByteArray& id);
    void release(const QByteArray& id);

    // Whether a name is one a record could have.
    static bool validId(const QByteArray& id);

  private:
    std::optional<Found> examine(const QByteArray& id, QList<SetAsideRecord>* setAside);
    void setRecordAside(const QByteArray& id, const QString& why, QList<SetAsideRecord>* aside);

    std::unique_ptr<PrivateFolder> m_folder;
    QByteArray m_id;
    int m_lock = -1;
    bool m_kept = false;
    QList<QPair<QByteArray, int>> m_held; // ended records' locks, by name
};
