#pragma once

#include "cli/arguments.h"
#include "scheme/fields.h"

#include <QList>
#include <QString>

#include <cstdint>

class Writer;

constexpr int ExitSame = 0;
constexpr int ExitDiffers = 1;
constexpr int ExitError = 2;

// A scheme as read from a file or a stream ("-" is standard input), or why it could not be.
struct SchemeRead
{
    TScheme scheme{};
    QString error;
};
SchemeRead readScheme(const QString& path);
// What a read found, in words: "1 byte", "300 bytes", "more than 221 bytes" (-1: a longer
// stream).
QString sizeInWords(qint64 size);

// The offsets whose bytes differ.
QList<int> differingOffsets(const TScheme& a, const TScheme& b);

// The fields whose byte the editor's next save would change, or refuse to save.
QList<const SchemeField*> changedBySave(const TScheme& scheme);

// A field and the byte set puts in it.
struct Assignment
{
    const SchemeField* field;
    std::uint8_t byte;
};

// The assignments of set (KEY=VALUE...), each checked; or the first error.
struct SetPlan
{
    QList<Assignment> changes;
    QString error;
};
SetPlan planSet(const QStringList& assignments);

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

// The names of the commands, in the order help lists them.
QStringList commandNames();

// Runs one invocation: results go to the writer, errors too; the exit status.
int runCommand(const Invocation& run, Writer& writer);
