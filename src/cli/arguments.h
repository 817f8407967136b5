#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One run of zarnock-scheme as its arguments ask for it.
struct Invocation
{
    QString command;      // "show", "diff", ...; empty when none was given
    QStringList operands; // the words after the command
    bool json = false;
    bool dryRun = false;
    std::optional<QString> output; // set --output FILE
    bool help = false;
    bool version = false;
};

// The arguments read, or the usage error they make; whether errors are reported as JSON is
// known either way (--json before a "--").
struct ParsedArguments
{
    std::optional<Invocation> invocation;
    QString error;
    bool json = false;
};

// Reads the arguments (without the program's name). "--" ends the options: every word after
// it is an operand, "--json" and "-o" too.
ParsedArguments parseArguments(const QStringList& args);

// "; did you mean 'x'?" (or 'x' or 'y'), from the names nearest to what was given; empty when
// none is near.
QString suggestion(const QString& given, const QStringList& names);
