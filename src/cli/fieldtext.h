#pragma once

#include "scheme/fields.h"

#include <QList>
#include <QString>

#include <cstdint>

// The fields of a record as the command-line companion names and shows them: what the commands
// and the writers both read, below both.

// The offsets whose bytes differ.
QList<int> differingOffsets(const TScheme& a, const TScheme& b);

// A field and the byte set puts in it.
struct Assignment
{
    const SchemeField* field;
    std::uint8_t byte;
};

// The field that shows each offset, or none for a byte no control edits.
const SchemeField* fieldAt(int offset);
// The offsets no control edits, in words: "0..4 and 12".
QString unusedOffsetsInWords();
// A field's key, or unused_N for a byte no control edits.
QString keyAt(int offset);
// The byte as the editor shows it; the raw number for a byte no control edits.
QString valueAt(int offset, std::uint8_t byte);
// What the editor's next save does to this byte, in words; empty when it keeps it.
QString saveNote(int offset, std::uint8_t byte);
