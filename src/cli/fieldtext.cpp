/*
 * Puts a record's offsets and bytes into the words that commands and writers show. One lookup
 * table from offset to field, built on first use, tells the key, value and save-note helpers
 * whether a control edits a byte; where none does, they fall back to a numbered key, the raw
 * number and no note. Offsets are not range-checked, so callers must stay within 0 to SchemeSize -
 * 1.
 */
#include "cli/fieldtext.h"

#include <array>

QList<int> differingOffsets(const TScheme& a, const TScheme& b)
{
    QList<int> offsets;
    for (int i = 0; i < SchemeSize; ++i)
        if (a[i] != b[i])
            offsets.append(i);
    return offsets;
}

const SchemeField* fieldAt(int offset)
{
    // Entries start as null, the mark of a byte without a field. The table points into the list
    // SchemeFields() returns, so that list must outlive it unmoved.
    static const std::array<const SchemeField*, SchemeSize> table = [] {
        std::array<const SchemeField*, SchemeSize> t{};
        for (const SchemeField& f : SchemeFields())
            t[f.offset] = &f;
        return t;
    }();
    return table[offset];
}

QString unusedOffsetsInWords()
{
    // Runs of offsets as "0..4", the last joined by "and": "0..4 and 12".
    QStringList runs;
    for (int offset = 0; offset < SchemeSize; ++offset) {
        if (fieldAt(offset))
            continue;
        int last = offset;
        while (last + 1 < SchemeSize && !fieldAt(last + 1))
            ++last;
        runs << (last == offset ? QString::number(offset)
                                : QStringLiteral("%1..%2").arg(offset).arg(last));
        // After the run 0..4 offset becomes 4, and the loop's own step moves on to 5.
        offset = last;
    }
    if (runs.size() < 2)
        return runs.join(QString());
    const QString final = runs.takeLast();
    return runs.join(QStringLiteral(", ")) + QStringLiteral(" and ") + final;
}

QString keyAt(int offset)
{
    const SchemeField* f = fieldAt(offset);
    return f ? f->key : QStringLiteral("unused_%1").arg(offset);
}

QString valueAt(int offset, std::uint8_t byte)
{
    const SchemeField* f = fieldAt(offset);
    if (!f)
        return QString::number(byte);
    const QString shown = FieldDisplay(*f, byte);
    return shown.isEmpty() ? QStringLiteral("(blank)") : shown;
}

QString saveNote(int offset, std::uint8_t byte)
{
    const SchemeField* f = fieldAt(offset);
    if (!f)
        return {};
    const auto saved = FieldSavedAs(*f, byte);
    if (!saved)
        return QStringLiteral("no entry: the editor cannot save until one is picked");
    if (*saved != byte)
        return QStringLiteral("the editor saves %1").arg(*saved);
    return {};
}
