/*
 * Turns file-name bytes into QString text and back, and into forms fit to show. decodeName checks
 * the bytes one UTF-8 sequence at a time and maps a byte that fits none to one reserved UTF-16
 * unit; nameBytes maps such units back to bytes. nameAsText and nameAsJson share one replacement
 * loop and differ only in what they put there.
 */
#include "cli/names.h"

#include <algorithm>

namespace {

constexpr char16_t EscapeBase = 0xDC00;

bool isEscapedByte(QChar c)
{
    return c.unicode() >= EscapeBase + 0x80 && c.unicode() <= EscapeBase + 0xFF;
}

// The length of the valid UTF-8 sequence at i, or 0 when the byte there starts none. Overlong
// forms, surrogates and code points past U+10FFFF are not valid.
int sequenceAt(const QByteArray& bytes, qsizetype i)
{
    // Past the end this reads 0, which is below every continuation range, so a sequence cut short
    // by the end of the name is rejected without a length check.
    const auto at = [&](qsizetype k) { return k < bytes.size() ? uchar(bytes[k]) : 0u; };
    const uint lead = at(i);
    if (lead < 0x80)
        return 1;
    int length = 0;
    uint low = 0x80, high = 0xBF; // the range of the byte after the lead
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 followed by less than A0 would be an overlong form, and ED followed by more than 9F a
        // surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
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

template <typename Shown> QString replaced(const QString& name, Shown shown)
{
    QString text;
    text.reserve(name.size());
    for (const QChar c : name)
        if (isEscapedByte(c))
            text += shown(uchar(c.unicode() - EscapeBase));
        else
            text += c;
    return text;
}

} // namespace

QString decodeName(const QByteArray& bytes)
{
    QString name;
    name.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        // A rejected lead uses up one byte only, so the bytes after it get their own try: E2 82 41
        // becomes U+DCE2, U+DC82 and A.
        if (const int length = sequenceAt(bytes, i)) {
            name += QString::fromUtf8(bytes.constData() + i, length);
            i += length;
        } else {
            name += QChar(char16_t(EscapeBase + uchar(bytes[i])));
            ++i;
        }
    }
    return name;
}

QByteArray nameBytes(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype start = 0;
    // The loop runs one step past the last character so that the run of ordinary text at the end
    // is written too.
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

QString nameAsText(const QString& name)
{
    return replaced(
        name, [](uchar byte) { return QStringLiteral("\\x%1").arg(byte, 2, 16, QChar(u'0')); });
}

QString nameAsJson(const QString& name)
{
    return replaced(name, [](uchar) { return QString(QChar::ReplacementCharacter); });
}
