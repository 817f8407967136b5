#pragma once

// A folder only this user may enter, for the program's own small files (the recovery records).
//
// The folder is made 0700 where it is missing; one that is a link, not a folder, or another
// user's is refused. A folder others could write is made 0700 again, and what it held is not
// trusted (untrusted() says so). Its files are made 0600, replaced whole (written unnamed, then
// renamed over the old name: a link at the name is replaced, never followed), and read only
// when they are regular files of this user's with one link, no larger than asked, without
// waiting on a FIFO or a device.

#include "scheme/safefile.h"

#include <QByteArray>
#include <QList>

#include <optional>

class PrivateFolder
{
  public:
    // Opens (and makes, with its parents) the folder at path.
    explicit PrivateFolder(const QByteArray& path);
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder();

    // Open, or why not.
    const FileResult& result() const { return m_result; }
    const QByteArray& path() const { return m_path; }
    // Others could write the folder until it was opened: nothing found in it is trusted.
    bool untrusted() const { return m_untrusted; }

    // The names of the entries that end with suffix, whatever kind of entry they are.
    QList<QByteArray> names(const QByteArray& suffix) const;

    // Why a file's bytes were not read: it was none of this user's plain files, or too large.
    enum class Refusal
    {
        None,
        Missing,
        NotPlain, // a link, a folder, a FIFO, a device, a socket, or a file with other links
        Foreign,  // another user's, or open to others
        TooLarge,
        Unreadable,
    };
    Refusal read(const QByteArray& name, qsizetype limit, QByteArray& bytes) const;

    // Replaces the file's content whole, or makes it; with sync, the content and the name are
    // on the disk when it returns.
    FileResult replace(const QByteArray& name, const QByteArray& bytes, bool sync) const;
    bool remove(const QByteArray& name) const;
    // Moves the entry to another name in the folder, replacing nothing.
    bool rename(const QByteArray& from, const QByteArray& to) const;

    // Takes the advisory lock of a lock file in the folder (made where missing) without waiting;
    // the descriptor holds it until closed. None when another process holds it, or the name is
    // not a plain file of this user's.
    std::optional<int> lock(const QByteArray& name) const;

  private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_untrusted = false;
    FileResult m_result;
};
