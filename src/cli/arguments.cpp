/*
 * Parses the words after the program's name into an Invocation and finds close matches for
 * mistyped names. parseArguments makes one pass in which options may stand before or after the
 * command; the plain words are gathered in order and split into command and operands at the end.
 * The first usage error stops the pass and leaves the invocation unset.
 */
#include "cli/arguments.h"

#include <QFileInfo>
#include <QList>

#include <algorithm>

namespace {

// The edit distance between two names, whatever their case.
int distance(const QString& a, const QString& b)
{
    // One row of the distance table is enough: row[j] is the cost of turning the first i
    // characters of a into the first j of b. It starts at i = 0, where j insertions are needed.
    QList<int> row(b.size() + 1);
    for (int j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            // row[j] still belongs to the previous row, row[j - 1] already to this one, and
            // diagonal is the previous row's value at j - 1: a deletion, an insertion, and a match
            // or replacement.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (a[i - 1].toLower() == b[j - 1].toLower() ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// A word that is more likely a file name than a mistyped option: it has a dot or a slash in it
// (-x.wsc), or a file of that name is there.
bool looksLikeAFile(const QString& word)
{
    return word.contains(u'.') || word.contains(u'/') || QFileInfo::exists(word);
}

} // namespace

QString suggestion(const QString& given, const QStringList& names)
{
    // The largest distance that still counts grows with the length: 6 characters allow 3 edits, 12
    // allow 5.
    int best = std::max<int>(2, int(given.size()) / 3) + 1;
    QStringList nearest;
    for (const QString& name : names) {
        const int d = distance(given, name);
        if (d < best) {
            best = d;
            // A closer name discards the ones gathered so far; ties keep the order of names, three
            // at most.
            nearest = {name};
        } else if (d == best && nearest.size() < 3) {
            nearest.append(name);
        }
    }
    if (nearest.isEmpty())
        return {};
    for (QString& name : nearest)
        name = u'\'' + name + u'\'';
    return QStringLiteral("; did you mean %1?").arg(nearest.join(QStringLiteral(" or ")));
}

ParsedArguments parseArguments(const QStringList& args)
{
    ParsedArguments parsed;
    Invocation run;
    QStringList words;
    bool optionsEnd = false;
    const auto fail = [&](const QString& error) {
        parsed.error = error;
        parsed.json = run.json;
        return parsed;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (optionsEnd || a == QLatin1String("-") || !a.startsWith(u'-')) {
            words.append(a);
        } else if (a == QLatin1String("--")) {
            optionsEnd = true;
        } else if (a == QLatin1String("--json")) {
            run.json = true;
        } else if (a == QLatin1String("--dry-run")) {
            run.dryRun = true;
        } else if (a == QLatin1String("-o") || a == QLatin1String("--output") ||
                   a.startsWith(QLatin1String("--output="))) {
            const bool separate = !a.startsWith(QLatin1String("--output="));
            // ++i consumes the next word whatever it is, so "-o --json" names a file "--json". a
            // still refers to the option, for the message.
            if (separate && ++i == args.size())
                return fail(QStringLiteral("%1 needs a file").arg(a));
            run.output = separate ? args[i] : a.mid(9);
            // An empty name is what a script with an unset variable passes: never the input.
            if (run.output->isEmpty())
                return fail(QStringLiteral("%1 needs a file name; nothing was done")
                                .arg(a == QLatin1String("-o") ? a : QStringLiteral("--output")));
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help") ||
                   a == QLatin1String("--help-all")) {
            run.help = true;
        } else if (a == QLatin1String("-v") || a == QLatin1String("--version")) {
            run.version = true;
        } else {
            QString error =
                QStringLiteral("unknown option '%1'%2")
                    .arg(a,
                         suggestion(a, {"--json", "--dry-run", "--output", "--help", "--version"}));
            if (looksLikeAFile(a))
                error += QStringLiteral("; to name a file that starts with '-', put '--' before "
                                        "it or write './%1'")
                             .arg(a);
            return fail(error);
        }
    }
    // Without any words, value(0) gives an empty command and mid(1) an empty list.
    run.command = words.value(0);
    run.operands = words.mid(1);
    parsed.json = run.json;
    parsed.invocation = run;
    return parsed;
}
