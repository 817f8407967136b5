#pragma once

#include "cli/arguments.h"
#include "cli/fieldtext.h"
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

// The fields whose byte the editor's next save would change, or refuse to save.
QList<const SchemeField*> changedBySave(const TScheme& scheme);

// The assignments of set (KEY=VALUE...), each checked; or the first error.
struct SetPlan
{
    QList<Assignment> changes;
    QString error;
};
SetPlan planSet(const QStringList& assignments);

// The names of the commands, in the order help lists them.
QStringList commandNames();

// Runs one invocation: results go to the writer, errors too; the exit status.
int runCommand(const Invocation& run, Writer& writer);
