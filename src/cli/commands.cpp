/*
 * Carries out one parsed zarnock-scheme command line and returns its exit status, with results and
 * errors going out through the Writer. runCommand settles --version and help first, then checks
 * the command's name, its options and its number of operands before handing over to the command.
 * show and check walk their files through eachScheme, which keeps going past an unreadable one,
 * while diff and set stop at the first error. set works in a fixed order: plan the changes, lock
 * the target, read, change the bytes, write, report.
 */
#include "cli/commands.h"

#include "cli/writers.h"
#include "scheme/filename.h"
#include "scheme/safefile.h"

#include <QFile>

#include <algorithm>
#include <sys/stat.h>

namespace {

// One row of the table that findCommand, help and commandNames read, so a new row appears in the
// help and among the suggestions by itself. It also needs its own branch in runCommand, where a
// known name without one ends at the listing of keys.
struct Command
{
    // The three strings are read as Latin-1. In help, the mark "%unused" is replaced by the list
    // of unused offsets when the text is printed.
    const char* name;
    const char* usage;
    const char* help;
};

// The commands, with the help each prints (zarnock-scheme help COMMAND, COMMAND --help).
const Command commands[] = {
    {"show", "show FILE...",
     "Every field of each file with its value and raw byte, the file's name as a heading.\n"
     "A byte that the editor would change on its next save is marked \"!\" with what it\n"
     "becomes. Offsets %unused, which no control edits, are shown raw as unused_N.\n"},
    {"diff", "diff A B",
     "The fields that differ between two schemes, with both values and raw bytes.\n"
     "Exit 0 when the 221 bytes are equal, 1 when they differ.\n"},
    {"set", "set [--dry-run] [--output FILE] FILE KEY=VALUE...",
     "Changes fields, each value written as the editor shows it (\"infinite\", \"Both\",\n"
     "\"80\" for power, on/off for a check box) or, for a list of words, as the entry's\n"
     "position (mine_delay=3). Keys match whatever their case. Every value is checked\n"
     "before anything is written; the file is replaced atomically, and concurrent sets of\n"
     "one file take turns.\n"
     "  --dry-run          print what would change and write nothing\n"
     "  -o, --output FILE  write the result to FILE (\"-\": standard output, when it is not a\n"
     "                     terminal), leaving the input untouched\n"
     "With --json, set says what it wrote and --dry-run what it would change.\n"},
    {"check", "check FILE...",
     "Exit 0 when every byte of every file survives a load and save in the editor\n"
     "unchanged, 1 otherwise, listing each byte that would change.\n"},
    {"keys", "keys", "The field keys, offsets, names and accepted values.\n"},
    {"help", "help [COMMAND]", "This help, or one command's.\n"},
};

// Part of the general help, as JsonHelp is; the help of a single command prints neither.
const char* const Overview =
    "Reads, compares, checks and sets the fields of Zarnock scheme files (.wsc, 221 bytes),\n"
    "showing each value as the Zarnock Scheme Editor shows it. A FILE of \"-\" is standard\n"
    "input, and a stream the shell hands over (<(...), /dev/fd/N) is read as it comes; a\n"
    "FIFO, socket or device named in a folder is refused at once (\"Not a regular file\").\n"
    "Each file's result is written out before the next file is opened.\n"
    "\n"
    "File names are bytes: a name that is not valid in the locale's encoding is read like\n"
    "any other. Text shows each such byte, and each control character of a name, as\n"
    "\\xHH; JSON shows such a byte as U+FFFD and adds the exact bytes in base64 beside\n"
    "the name (\"fileBytes\", \"aBytes\", \"bBytes\", \"writtenBytes\").\n";

const char* const JsonHelp =
    "With --json the output is JSON with \"format\": 1 (help and --version stay text).\n"
    "Each field is {\"key\", \"offset\", \"raw\", \"value\", \"savedAs\", \"refusedBySave\"}:\n"
    "value is a number where the editor shows a number, a string where it shows a word,\n"
    "null where it shows nothing (and for the unused_N bytes); savedAs is the byte the\n"
    "editor's next save writes, or null with refusedBySave true when that save stops.\n"
    "show: {\"files\": [{\"file\", \"fields\": [field...]}], \"errors\": [{\"file\", "
    "\"error\"}]};\n"
    "diff: {\"a\", \"b\", \"equal\", \"differences\": [{\"key\", \"offset\", \"a\": field, \"b\":\n"
    "field}]}; check: {\"files\": [{\"file\", \"survives\", \"changes\": [field...]}], "
    "\"errors\":\n"
    "[...]}; keys: {\"keys\": [{\"key\", \"offset\", \"name\", \"accepts\"}]}; set and set\n"
    "--dry-run: {\"file\", \"dryRun\", \"written\", \"changes\": [{\"key\", \"offset\",\n"
    "\"before\": field, \"after\": field}]}, written being the file written (null for a dry\n"
    "run; set -o - writes only the record). show and check print each file on a line of\n"
    "its own as it is read, and list the files they could not read under \"errors\"\n"
    "(exit 2). Each error on standard error is one line holding {\"format\": 1, \"error\",\n"
    "\"file\"}; file is left out where no file is concerned.\n";

// Compares exactly, case included, and gives null for an unknown or empty name. The pointer leads
// into the static table, so it stays valid and nobody frees it.
const Command* findCommand(const QString& name)
{
    for (const Command& c : commands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

// An empty name gives the general help. Any other must be in the table, since the row found is
// used without a test for null; runCommand makes sure of that before calling.
QString help(const QString& name)
{
    if (!name.isEmpty()) {
        const Command* c = findCommand(name);
        // Both texts go in through one call of arg, which fills the marks in a single pass, so a
        // "%" inside an inserted text is not taken for another mark.
        return QStringLiteral("Usage: zarnock-scheme %1\n\n%2")
            .arg(QLatin1String(c->usage), QString::fromLatin1(c->help).replace(
                                              QStringLiteral("%unused"), unusedOffsetsInWords()));
    }
    QString text = QStringLiteral("Usage: zarnock-scheme [--json] COMMAND [ARGUMENTS]\n\n") +
                   QLatin1String(Overview) + QStringLiteral("\nCommands:\n");
    for (const Command& c : commands)
        text += QStringLiteral("  zarnock-scheme ") + QLatin1String(c.usage) + u'\n';
    text += QStringLiteral("\nExamples:\n"
                           "  zarnock-scheme show match.wsc\n"
                           "  zarnock-scheme diff old.wsc new.wsc\n"
                           "  zarnock-scheme set match.wsc bazooka.ammo=infinite turn_time=45\n"
                           "  zarnock-scheme set match.wsc \"hazards=Just mines\"\n"
                           "  zarnock-scheme set --dry-run match.wsc mine_delay=3\n"
                           "  zarnock-scheme set -o copy.wsc match.wsc turn_time=30\n"
                           "  zarnock-scheme check -- *.wsc\n"
                           "  zarnock-scheme --json show match.wsc\n"
                           "  zarnock-scheme help set\n");
    text += QStringLiteral(
        "\nOptions:\n"
        "  --json             print results and errors as JSON\n"
        "  -h, --help         this help; COMMAND --help or help COMMAND for one command\n"
        "  -v, --version      the version\n"
        "  --                 the end of the options: every word after it is a file or a\n"
        "                     value\n\n");
    text += QLatin1String(JsonHelp);
    text += QStringLiteral(
        "\nExit status: 0 done (diff: equal; check: all survive), 1 diff differs or check\n"
        "finds a change, 2 error, output that could not be written among them. Errors go to\n"
        "standard error as \"zarnock-scheme: FILE: reason\". Where set wrote its file and\n"
        "then could not say so, the reason begins \"written; \" (\"written; standard output:\n"
        "No space left on device\"), also in JSON, and the exit status is 2.\n");
    return text;
}

// A usage error of a command ends where its help is.
QString usageError(const QString& command, const QString& error)
{
    // One call of arg for both, because error can quote a word the user typed: a "%2" in that word
    // stays as typed instead of being replaced by the command.
    return QStringLiteral("%1; see 'zarnock-scheme help %2'").arg(error, command);
}

// The error for a command that is not there, with the nearest names and where to find them all.
QString unknownCommand(const QString& name)
{
    // A suggestion ends in a question mark, so the sentence goes on with "Or": "unknown command
    // 'shw'; did you mean 'show'? Or see ...". With none near, a semicolon joins the two halves:
    // "unknown command 'xyz'; see ...".
    const QString nearest = suggestion(name, commandNames());
    return QStringLiteral("unknown command '%1'%2 see 'zarnock-scheme --help'")
        .arg(name, nearest.isEmpty() ? QStringLiteral(";") : nearest + QStringLiteral(" Or"));
}

// Reads each file in turn and hands the readable ones to use as soon as each is read; reports
// the others and returns them. What is known is written out before the next file is opened,
// which may keep us waiting; once the output fails, the files left are not read.
template <typename Use>
QList<FileError> eachScheme(const QStringList& paths, Writer& writer, Use use)
{
    QList<FileError> errors;
    for (const QString& path : paths) {
        // After a failed flush the list returned covers just the files tried so far.
        if (!writer.flush())
            break;
        const SchemeRead read = readScheme(path);
        if (read.error.isEmpty()) {
            use(path, read.scheme);
            continue;
        }
        // Reported at once and also kept: the caller passes the list on to showEnd or checkEnd and
        // turns a list that is not empty into ExitError.
        writer.error(read.error, path);
        errors.append({path, read.error});
    }
    return errors;
}

// A single unreadable file makes the status ExitError, even though the readable ones have been
// shown.
int show(const QStringList& paths, Writer& writer)
{
    writer.showStart();
    const QList<FileError> errors = eachScheme(
        paths, writer, [&](const QString& path, const TScheme& s) { writer.showFile(path, s); });
    writer.showEnd(errors);
    return errors.isEmpty() ? ExitSame : ExitError;
}

int diff(const QString& a, const QString& b, Writer& writer)
{
    if (a == QLatin1String("-") && b == QLatin1String("-")) {
        writer.error(QStringLiteral("standard input can be read only once; give one of the two "
                                    "schemes as a file"));
        return ExitError;
    }
    // Read one after the other, so when both files are bad the error names just the first.
    const SchemeRead ra = readScheme(a);
    if (!ra.error.isEmpty()) {
        writer.error(ra.error, a);
        return ExitError;
    }
    const SchemeRead rb = readScheme(b);
    if (!rb.error.isEmpty()) {
        writer.error(rb.error, b);
        return ExitError;
    }
    writer.diff(a, b, ra.scheme, rb.scheme);
    // The status comes from comparing the two records whole, not from what the writer found to
    // list.
    return ra.scheme == rb.scheme ? ExitSame : ExitDiffers;
}

int check(const QStringList& paths, Writer& writer)
{
    // Moves from ExitSame to ExitDiffers at the first file with a change and never back, so a
    // later file that survives does not hide it.
    int status = ExitSame;
    writer.checkStart();
    const QList<FileError> errors =
        eachScheme(paths, writer, [&](const QString& path, const TScheme& s) {
            const QList<const SchemeField*> changes = changedBySave(s);
            writer.checkFile(path, s, changes);
            if (!changes.isEmpty())
                status = ExitDiffers;
        });
    writer.checkEnd(errors);
    // An unreadable file outranks a difference: with one file that would change and one that
    // cannot be read, the status is ExitError, not ExitDiffers.
    return errors.isEmpty() ? status : ExitError;
}

int set(const Invocation& run, const QString& path, const QStringList& assignments, Writer& writer)
{
    // Lets each check below report and leave in one statement; without a file the error concerns
    // the command line itself.
    const auto fail = [&](const QString& message, const QString& file = {}) {
        writer.error(message, file);
        return ExitError;
    };
    if (assignments.isEmpty())
        return fail(
            usageError(QStringLiteral("set"),
                       QStringLiteral("set takes a file and at least one KEY=VALUE; got none")));
    // Every assignment is checked before anything is read or written.
    const SetPlan plan = planSet(assignments);
    // A plan with an error holds no changes, so going on from here would write the input back as
    // it was.
    if (!plan.error.isEmpty())
        return fail(plan.error);
    // Written back in place, the input must be a file that can be replaced: not a stream.
    if (!run.output && !run.dryRun) {
        struct stat info
        {
        };
        if (path == QLatin1String("-"))
            return fail(usageError(
                QStringLiteral("set"),
                QStringLiteral("set reads standard input only with --output or --dry-run")));
        // A failed stat and a directory are let through here, so that the lock or the read below
        // meets them and gives its own reason.
        if (::stat(nameBytes(path).constData(), &info) == 0 && !S_ISREG(info.st_mode) &&
            !S_ISDIR(info.st_mode))
            return fail(QStringLiteral("Not a regular file"), path);
    }
    // Without --output the target is the input itself, so "set --dry-run - KEY=VALUE" has "-" as
    // its target too. That is why the terminal check below leaves dry runs out.
    const QString target = run.output.value_or(path);
    const bool toStandardOutput = target == QLatin1String("-");
    if (toStandardOutput && !run.dryRun && writer.outputIsTerminal())
        return fail(usageError(
            QStringLiteral("set"),
            QStringLiteral("standard output is a terminal; redirect it or give -o FILE")));
    // Held from the read to the write, so that concurrent sets of one file take turns.
    std::optional<SafeFile::Lock> lock;
    // The lock is on the file written, not on the one read: "set -o copy.wsc match.wsc ..." locks
    // copy.wsc. Declared outside this block, it lives until the function returns, whichever return
    // that is.
    if (!run.dryRun && !toStandardOutput) {
        lock.emplace(nameBytes(target));
        if (!lock->result())
            return fail(lock->result().error, target);
    }
    // Must stay below the lock. If two sets of one file both read before either wrote, the second
    // write would put back the old byte of the field the first had changed.
    const SchemeRead read = readScheme(path);
    if (!read.error.isEmpty())
        return fail(read.error, path);
    // Changed as a copy, because setDone needs the record as it was read to show each field before
    // and after.
    TScheme s = read.scheme;
    for (const Assignment& change : plan.changes)
        s[change.field->offset] = change.byte;
    // Placed after the read, so a dry run still fails on an input that cannot be read. The empty
    // second argument says that no file was written.
    if (run.dryRun) {
        writer.setDone(path, {}, plan.changes, read.scheme);
        return ExitSame;
    }
    // The record is the whole output here; a report from setDone would mix text into its bytes.
    if (toStandardOutput) {
        writer.record(s);
        return ExitSame;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(s.data()), SchemeSize);
    if (const FileResult result = SafeFile::write(nameBytes(target), bytes); !result)
        return fail(result.error, target);
    // Comes once the file is in place and before the report is printed, because the help promises
    // that an output error from then on begins with "written; ".
    writer.wrote(target);
    writer.setDone(path, target, plan.changes, read.scheme);
    return ExitSame;
}

} // namespace

SchemeRead readScheme(const QString& path)
{
    // Only the streams the user hands over ("-", <(...)) are waited for: a FIFO or a device that
    // a name in a folder leads to is refused at once, so that check over a shared folder never
    // hangs. A file is a scheme only when it holds exactly one record.
    SchemeRead result;
    const SchemeFileRead read = ReadSchemeFile(FileName(path), result.scheme, true);
    // Here and below, the caller learns of failure from error alone. The scheme is not cleared, so
    // error has to be tested before the scheme is used, as eachScheme, diff and set do.
    if (!read.result) {
        result.error = read.result.error;
        return result;
    }
    if (read.length != SchemeSize || read.longer)
        result.error = QStringLiteral("%1; a scheme file has %2")
                           .arg(sizeInWords(read.size), QString::number(SchemeSize));
    return result;
}

// A negative size stands for a length that is not known but is over the limit, and gives "more
// than 221 bytes". Otherwise 1 gives "1 byte" and 0 gives "0 bytes".
QString sizeInWords(qint64 size)
{
    if (size < 0)
        return QStringLiteral("more than %1 bytes").arg(SchemeSize);
    return size == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(size);
}

// The result keeps the order of SchemeFields(). Its pointers lead into that list and not to
// copies, so they must not outlive it.
QList<const SchemeField*> changedBySave(const TScheme& scheme)
{
    QList<const SchemeField*> changes;
    for (const SchemeField& f : SchemeFields()) {
        const auto saved = FieldSavedAs(f, scheme[f.offset]);
        // No value means that the save would refuse this byte, which counts as a change as well.
        // That test has to come first, as an empty optional may not be dereferenced. A byte 5
        // saved as 5 is left out; saved as 0, or refused, it is listed.
        if (!saved || *saved != scheme[f.offset])
            changes.append(&f);
    }
    return changes;
}

// All or nothing: the plan returned has either an error and no changes, or one change for each
// assignment in the order given. It touches no file, so set can call it before taking the lock.
SetPlan planSet(const QStringList& assignments)
{
    SetPlan plan;
    // Needed just for the suggestion after an unknown key; the lookup itself is FindSchemeField's.
    QStringList keys;
    for (const SchemeField& f : SchemeFields())
        keys << f.key;
    const auto fail = [&](const QString& error) {
        // Drops what earlier assignments added: when the third of three is wrong, the first two
        // are not left in the plan.
        plan.changes.clear();
        plan.error = error;
        return plan;
    };
    for (const QString& assignment : assignments) {
        // Splits at the first "=", so a value may contain more of them: "a=b=c" is key "a" with
        // value "b=c". A word starting with "=" has an empty key, which is looked up like any
        // other.
        const qsizetype eq = assignment.indexOf(u'=');
        if (eq < 0)
            return fail(usageError(QStringLiteral("set"),
                                   QStringLiteral("expected KEY=VALUE, got '%1'").arg(assignment)));
        const QString key = assignment.left(eq);
        const SchemeField* field = FindSchemeField(key);
        if (!field)
            return fail(QStringLiteral("unknown key '%1'%2 (see 'zarnock-scheme keys')")
                            .arg(key, suggestion(key, keys)));
        // Compares the fields found and not the words typed, so two spellings that lead to one
        // field, such as turn_time and TURN_TIME, still count as given twice.
        for (const Assignment& earlier : plan.changes)
            if (earlier.field == field)
                return fail(usageError(QStringLiteral("set"),
                                       QStringLiteral("key '%1' given twice").arg(field->key)));
        const QString value = assignment.mid(eq + 1);
        const auto byte = FieldParse(*field, value);
        // Tests whether there is a value, not whether it is zero: 0 is a byte like any other.
        if (!byte)
            return fail(
                QStringLiteral("%1: '%2' is not %3").arg(field->key, value, FieldAccepts(*field)));
        plan.changes.append({field, *byte});
    }
    return plan;
}

// In the order of the table; unknownCommand picks its suggestions from these.
QStringList commandNames()
{
    QStringList names;
    for (const Command& c : commands)
        names << QString::fromLatin1(c.name);
    return names;
}

// The order of the checks decides which error is reported when several apply: an unknown command
// comes before a misplaced --dry-run or --output, and that before a wrong number of operands.
int runCommand(const Invocation& run, Writer& writer)
{
    const auto fail = [&](const QString& message) {
        writer.error(message);
        return ExitError;
    };
    const QString& command = run.command;
    const QStringList& rest = run.operands;
    if (run.version) {
        if (!command.isEmpty() || run.help)
            return fail(QStringLiteral("--version takes no other arguments"));
        writer.text(QStringLiteral("zarnock-scheme %1\n").arg(QStringLiteral(ZSE_VERSION)));
        return ExitSame;
    }
    if (run.help || command == QLatin1String("help")) {
        // value(0) gives an empty string when no word follows "help", which leads to the general
        // help. With --help the command is the topic and its operands are not looked at, so "diff
        // --help" works without two files.
        const QString topic = command == QLatin1String("help") ? rest.value(0) : command;
        if (!topic.isEmpty() && !findCommand(topic))
            return fail(unknownCommand(topic));
        writer.text(help(topic));
        return ExitSame;
    }
    if (command.isEmpty())
        return fail(QStringLiteral("no command; try 'zarnock-scheme --help'"));
    if (!findCommand(command))
        return fail(unknownCommand(command));
    // set alone reads these two options, so any other command would silently ignore them.
    if (command != QLatin1String("set") && (run.dryRun || run.output))
        return fail(usageError(QStringLiteral("set"),
                               QStringLiteral("--dry-run and --output go with set")));
    // Builds, for "diff a.wsc", the error "diff takes two files; got 1; see 'zarnock-scheme help
    // diff'". The arg calls can be chained because a known command's name and the fixed words hold
    // no "%" marks.
    const auto got = [&](const char* wanted) {
        return fail(usageError(
            command,
            QStringLiteral("%1 takes %2; got %3").arg(command).arg(wanted).arg(rest.size())));
    };
    if (command == QLatin1String("show"))
        return rest.isEmpty() ? got("one file or more") : show(rest, writer);
    if (command == QLatin1String("diff"))
        return rest.size() != 2 ? got("two files") : diff(rest[0], rest[1], writer);
    // The first operand is the file and the rest are assignments. A file alone passes this test;
    // set itself reports that no KEY=VALUE was given.
    if (command == QLatin1String("set"))
        return rest.isEmpty() ? got("a file and KEY=VALUE pairs")
                              : set(run, rest[0], rest.mid(1), writer);
    if (command == QLatin1String("check"))
        return rest.isEmpty() ? got("one file or more") : check(rest, writer);
    // Just "keys" gets this far: the name is known, "help" was answered above and the other four
    // have returned.
    if (!rest.isEmpty())
        return got("no arguments");
    writer.keys();
    return ExitSame;
}
