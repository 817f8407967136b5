/*
 * Converts file names between raw bytes, QString text and display text, and resolves names from a
 * file dialog or a dropped URI to the bytes of a local file. One strict UTF-8 scan, sequenceAt,
 * drives both decodeName and shownName: a valid sequence goes through codePointAt, while a
 * rejected byte becomes a lone surrogate in the first and a \xHH escape in the second.
 * nameFromDialog cannot work from the text alone, so it walks the folders on disk part by part.
 * The URI functions stay on bytes throughout, with urisOfList splitting the list and
 * localFileOfUri taking one entry of it.
 */
#include "scheme/filename.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <memory>
#include <unistd.h>

namespace {

// Added to the byte itself, so 0xE9 travels as U+DCE9. Bytes below 0x80 are valid UTF-8 on their
// own and are not escaped, which is why isEscapedByte starts at +0x80.
constexpr char16_t EscapeBase = 0xDC00;

bool isEscapedByte(QChar c)
{
    return c.unicode() >= EscapeBase + 0x80 && c.unicode() <= EscapeBase + 0xFF;
}

// The length of the valid UTF-8 sequence at i, or 0 when the byte there starts none. Overlong
// forms, surrogates and code points past U+10FFFF are not valid.
int sequenceAt(const QByteArray& bytes, qsizetype i)
{
    // Reading past the end gives 0, which is below every continuation range, so a sequence cut off
    // by the end of the name fails the checks below without a length test.
    const auto at = [&](qsizetype k) { return k < bytes.size() ? uchar(bytes[k]) : 0u; };
    const uint lead = at(i);
    if (lead < 0x80)
        return 1;
    int length = 0;
    uint low = 0x80, high = 0xBF; // the range of the byte after the lead
    // Leads C0 and C1 are left out because they could only encode values below 0x80 in overlong
    // form.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 A0 80 is U+0800, the first code point that needs three bytes; ED 9F BF is U+D7FF, the
        // last one before the surrogates.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF, the two ends of the four-byte range.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at(i + 1) < low || at(i + 1) > high)
        return 0;
    for (int k = 2; k < length; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF)
            return 0;
    return length;
}

// The code point of a valid sequence. Decoded here rather than by Qt, which drops a leading
// byte-order mark: a name that begins with one would lose it.
char32_t codePointAt(const QByteArray& bytes, qsizetype i, int length)
{
    // Indexed by the sequence length, so entry 0 is only a filler. E2 82 AC has length 3: 0x02,
    // then 0x82, then 0x20AC.
    static constexpr uchar leadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t cp = uchar(bytes[i]) & leadBits[length];
    for (int k = 1; k < length; ++k)
        cp = (cp << 6) | (uchar(bytes[i + k]) & 0x3F);
    return cp;
}

bool isControl(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

QString hexBytes(const QByteArray& bytes, qsizetype from, int length)
{
    QString text;
    for (int k = 0; k < length; ++k)
        text += QStringLiteral("\\x%1").arg(uchar(bytes[from + k]), 2, 16, QChar(u'0'));
    return text;
}

// The bytes of the current folder, which need not be valid UTF-8 either.
QByteArray currentFolder()
{
    // The buffer doubles while getcwd reports ERANGE, so a folder deeper than PATH_MAX is still
    // returned whole. The copy through constData() drops the unused zero bytes after the name.
    for (size_t size = PATH_MAX;; size *= 2) {
        QByteArray folder(qsizetype(size), '\0');
        if (::getcwd(folder.data(), size))
            return QByteArray(folder.constData());
        if (errno != ERANGE)
            return QByteArray("."); // gone or unreadable: names stay relative to it
    }
}

// The entries of a folder whose names Qt shows as part; none when it cannot be listed.
std::optional<QList<QByteArray>> entriesShownAs(const QByteArray& folder, const QString& part)
{
    // The deleter closes the folder on both ways out. A failed open returns nullopt rather than an
    // empty list, because nameFromDialog treats "cannot be listed" and "no such entry"
    // differently.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(
        ::opendir(folder.isEmpty() ? "/" : folder.constData()), ::closedir);
    if (!dir)
        return std::nullopt;
    QList<QByteArray> found;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != ".." && QFile::decodeName(name) == part)
            found.append(name);
    }
    // readdir gives no particular order; sorting keeps the list of twins the same from call to
    // call.
    std::sort(found.begin(), found.end());
    return found;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QByteArray thisHost()
{
    // The zeroed array and the size one short of it keep the name terminated even if the system
    // truncates it.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return QByteArray(name).toLower();
}

} // namespace

QString decodeName(const QByteArray& bytes)
{
    QString name;
    name.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        if (const int length = sequenceAt(bytes, i)) {
            const char32_t cp = codePointAt(bytes, i, length);
            name += QStringView(QChar::fromUcs4(cp));
            i += length;
        } else {
            name += QChar(char16_t(EscapeBase + uchar(bytes[i])));
            ++i;
        }
    }
    return name;
}

// Text between escaped characters is converted as one run and each escaped character adds its
// single byte: "a", U+DCE9, "b" gives 61 E9 62. The loop goes one step past the end so that the
// last run is flushed too.
QByteArray nameBytes(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !isEscapedByte(name[i]))
            continue;
        bytes += QStringView(name).mid(start, i - start).toUtf8();
        if (i < name.size())
            bytes += char(name[i].unicode() - EscapeBase);
        start = i + 1;
    }
    return bytes;
}

bool hasUndecodableBytes(const QString& name)
{
    return std::any_of(name.cbegin(), name.cend(), isEscapedByte);
}

QString shownName(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = sequenceAt(bytes, i);
        if (length == 0) {
            text += hexBytes(bytes, i, 1);
            ++i;
            continue;
        }
        const char32_t cp = codePointAt(bytes, i, length);
        // A control character above 0x7F takes two bytes, and both are shown: U+0085 becomes
        // \xc2\x85.
        if (isControl(cp))
            text += hexBytes(bytes, i, length);
        else
            text += QStringView(QChar::fromUcs4(cp));
        i += length;
    }
    return text;
}

QString shownText(const QString& text)
{
    return shownName(nameBytes(text));
}

// One way only: the replacement character no longer tells which byte stood there, so nameBytes
// cannot restore the name from this text.
QString nameAsJson(const QString& name)
{
    QString text = name;
    for (QChar& c : text)
        if (isEscapedByte(c))
            c = QChar::ReplacementCharacter;
    return text;
}

FileName FileName::fromBytes(const QByteArray& bytes)
{
    FileName name;
    name.m_bytes = bytes;
    return name;
}

// Only puts the current folder in front; "." and ".." parts and links are left as they are. An
// empty name stays empty instead of turning into the folder itself.
FileName FileName::absolute() const
{
    if (isEmpty() || isAbsolute())
        return *this;
    QByteArray folder = currentFolder();
    if (!folder.endsWith('/'))
        folder += '/';
    return fromBytes(folder + m_bytes);
}

QByteArray FileName::lastPart() const
{
    // Without a slash lastIndexOf gives -1, so the whole name is returned; a name ending in a
    // slash gives an empty part.
    return m_bytes.mid(m_bytes.lastIndexOf('/') + 1);
}

DialogName nameFromDialog(const QString& text)
{
    DialogName result;
    // Each part is looked up, by its text, in the folder that the bytes of the parts before it
    // lead to.
    QByteArray path = text.startsWith(u'/') ? QByteArray() : currentFolder();
    // Set once a listed folder has no entry for a part; nothing can exist below that, so later
    // parts are taken as text without a lookup.
    bool missing = false;
    const QStringList parts = text.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // "/a" splits into "" and "a": the empty first part adds no slash, the second adds the one
        // for the root. A relative name needs its slash already at the first part, after the
        // current folder.
        if (i > 0 || !path.isEmpty())
            path += '/';
        const auto entries = part.isEmpty() || part == u"." || part == u".." || missing
                                 ? std::nullopt
                                 : entriesShownAs(path, part);
        if (!entries || entries->isEmpty()) {
            // A folder that cannot be listed tells no twins apart: the text's own bytes are
            // taken, as they are for a part that names nothing yet.
            missing = missing || (entries && entries->isEmpty());
            path += nameBytes(part);
        } else if (entries->size() == 1) {
            path += entries->first();
        } else {
            // The walk stops at the first ambiguous part, which may be a folder in the middle, so
            // the matches are names up to that part and the rest of the text is not looked at.
            for (const QByteArray& entry : *entries)
                result.matches.append(FileName::fromBytes(path + entry));
            result.found = DialogName::Found::Several;
            result.name = FileName(text);
            return result;
        }
    }
    result.name = FileName::fromBytes(path);
    result.found = !missing && ::access(path.constData(), F_OK) == 0 ? DialogName::Found::One
                                                                     : DialogName::Found::None;
    return result;
}

QString severalFilesReason(const DialogName& name)
{
    QStringList shown;
    for (const FileName& match : name.matches)
        shown.append(QStringLiteral("\"%1\"").arg(match.shown()));
    // The names are put in last, so a "%1" inside one of them is not taken for a place marker.
    return QStringLiteral("the dialog shows %1 files under this one name, and cannot tell them "
                          "apart: %2; rename one of them")
        .arg(name.matches.size())
        .arg(shown.join(QStringLiteral(", ")));
}

std::optional<FileName> localFileOfUri(const QByteArray& uri)
{
    if (!uri.toLower().startsWith("file:"))
        return std::nullopt;
    // Query and fragment are cut off before decoding, so an escaped %3F or %23 stays a character
    // of the name.
    QByteArray rest = uri.mid(5);
    // The path ends where a query or a fragment begins.
    if (const qsizetype end = rest.indexOf('?'); end >= 0)
        rest.truncate(end);
    if (const qsizetype end = rest.indexOf('#'); end >= 0)
        rest.truncate(end);
    if (rest.startsWith("//")) {
        const qsizetype slash = rest.indexOf('/', 2);
        // In "//localhost/tmp/a" the slash is at 11, so the host is the 9 bytes from 2. When
        // thisHost fails it returns an empty name, which matches nothing here because an empty
        // host was accepted before.
        const QByteArray host = rest.mid(2, slash < 0 ? -1 : slash - 2).toLower();
        if (!host.isEmpty() && host != "localhost" && host != thisHost())
            return std::nullopt;
        rest = slash < 0 ? QByteArray() : rest.mid(slash);
    }
    if (!rest.startsWith('/'))
        return std::nullopt;
    QByteArray path;
    path.reserve(rest.size());
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Both digits must lie inside the text: "%41" at the very end passes, "%4" makes the whole
        // URI refused.
        const int high = i + 2 < rest.size() ? hexDigit(rest[i + 1]) : -1;
        const int low = i + 2 < rest.size() ? hexDigit(rest[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        path += char(high * 16 + low);
        i += 2;
    }
    // System calls end a name at its first NUL, so a decoded %00 would name a different, shorter
    // path.
    if (path.contains('\0'))
        return std::nullopt;
    return FileName::fromBytes(path);
}

QList<QByteArray> urisOfList(const QByteArray& list)
{
    QList<QByteArray> uris;
    for (QByteArray line : list.split('\n')) {
        // The carriage return goes first, so that a blank line ended by CRLF counts as empty.
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty() && !line.startsWith('#'))
            uris.append(line);
    }
    return uris;
}
