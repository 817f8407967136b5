#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A file's name is the system's bytes, which need not be valid UTF-8, from where it enters (the
// command line, a file dialog, a drop) to the file opened, saved, compared or locked. Text meets
// names at three edges only:
// - as lossless text, where a name travels among strings: each byte that is not part of a valid
//   UTF-8 sequence is carried as the lone surrogate U+DC00 + byte (decodeName, nameBytes);
// - as text from Qt's file dialog, which decodes names lossily: it stands for the entry of its
//   folder that decodes to it, and for none when two or more do (nameFromDialog);
// - for people: shownName, the one wording of a name in every message of both programs.

// The lossless text of a name: each undecodable byte kept as a lone surrogate.
QString decodeName(const QByteArray& bytes);
// The exact bytes of a name that decodeName made; other text is taken as UTF-8.
QByteArray nameBytes(const QString& name);
// Whether the lossless text holds bytes that are not valid UTF-8.
bool hasUndecodableBytes(const QString& name);
// A name for people: each byte that is not valid UTF-8, and each control character (C0, DEL,
// C1: newline, carriage return, escape and bell among them), as \xHH of its bytes; so that a
// name can neither pass for another one nor reach a terminal or a box as a command.
QString shownName(const QByteArray& bytes);
// The same for a lossless text (a name or a message that holds one).
QString shownText(const QString& text);
// For JSON strings, whose escapes keep every character: each undecodable byte as U+FFFD.
QString nameAsJson(const QString& name);

class FileName
{
  public:
    FileName() = default;
    // From lossless text (or any text, as UTF-8), as a name given in a program's own code.
    FileName(const QString& text) : m_bytes(nameBytes(text)) {}
    static FileName fromBytes(const QByteArray& bytes);

    const QByteArray& bytes() const { return m_bytes; }
    QString text() const { return decodeName(m_bytes); }
    QString shown() const { return shownName(m_bytes); }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    void clear() { m_bytes.clear(); }
    bool isAbsolute() const { return m_bytes.startsWith('/'); }
    // The name from the root, by the current folder's own bytes.
    FileName absolute() const;
    // The last part of the name, after its last slash.
    QByteArray lastPart() const;

    // The lossless text, for code that holds names as strings.
    operator QString() const { return text(); }

    friend bool operator==(const FileName& a, const FileName& b) { return a.m_bytes == b.m_bytes; }
    friend bool operator==(const FileName& a, const QString& b)
    {
        return a.m_bytes == nameBytes(b);
    }

  private:
    QByteArray m_bytes;
};

// Which file a name that Qt's file dialog returned stands for. Qt shows each entry of a folder
// by its decoded text (undecodable bytes as U+FFFD, a leading byte-order mark dropped), so that
// one text may stand for several entries: each part of the name is the one entry of its folder
// whose name decodes to that part. A part that none decodes to is taken as its UTF-8, a new name.
struct DialogName
{
    enum class Found
    {
        One,     // name is that entry
        None,    // name is the text's UTF-8, which names no entry (yet)
        Several, // two or more entries decode to the text: matches names each
    };
    Found found = Found::None;
    FileName name;
    QList<FileName> matches;
};
DialogName nameFromDialog(const QString& text);
// The words for the refusal of a name that stands for several files.
QString severalFilesReason(const DialogName& name);

// The local file a URI names, by the rules for file URIs: "file:" with no authority, an empty
// host, "localhost" or this machine's own name, then the path percent-decoded to bytes. None for
// any other URI (another host, another scheme, a malformed escape, a NUL byte).
std::optional<FileName> localFileOfUri(const QByteArray& uri);
// The URIs of a text/uri-list: one a line, without the comment lines.
QList<QByteArray> urisOfList(const QByteArray& list);
