#include "scheme/safefile.h"

#include "scheme/safefile/internal.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <poll.h>

namespace SafeFile {

namespace {

// Another program may swap the file between two looks; after this many the write gives up.
constexpr int MaxRaces = 3;

struct Facts
{
    Place place;
    Descriptor old;            // the existing regular file, opened for writing
    int openError = 0;         // why it could not be
    bool severalNames = false; // other names lead to it, and none is a leftover of ours
    bool folderOnlyGrows = false;
    bool unnamedFiles = false; // unnamed files can be named here
    Attempt tried;             // what an attempt at the last plan found, and the file it made
};

int gather(const QByteArray& path, Facts& facts)
{
    Place& place = facts.place;
    if (const int error = locate(path, place))
        return error;
    static const bool proc = ::access("/proc/self/fd", F_OK) == 0;
    facts.unnamedFiles = proc;
    if (!place.exists || !S_ISREG(place.info.st_mode))
        return 0;
    // The kernel says whether this user may write the file.
    if ((facts.openError = openPlace(place, O_WRONLY, facts.old)))
        return 0;
    // What saves of this file by this user, killed part way, left beside it goes before the way
    // is chosen, whichever it is; a second name of ours among it does not count.
    facts.severalNames = place.info.st_nlink > 1 && !dropSideName(place);
    removeLeftovers(place);
    facts.folderOnlyGrows = folderOnlyGrows(place);
    return 0;
}

// What the plan does; the public Way is what was done.
enum class Step
{
    Refuse,    // write nothing: error says why
    LookAgain, // the target changed while it was looked at
    New,       // make the file, which does not exist
    Whole,     // replace the file whole: a new one beside it, renamed over it
    InPlace,   // write the existing file itself
};

struct Plan
{
    Step step;
    Reason reason = Reason::None;
    bool unnamed = false; // the new file is made unnamed (O_TMPFILE), else at a side name
    int error = 0;
};

Plan refuse(int error, Reason reason = Reason::None)
{
    return {Step::Refuse, reason, false, error};
}

// The one place that decides how a target is written, from what was found about it and what an
// attempt at an earlier plan ran into. The header's table is this function in words.
Plan decide(const Facts& facts)
{
    const struct stat& target = facts.place.info;
    const Setback setback = facts.tried.setback;
    const int error = facts.tried.error.code;
    if (!facts.place.exists) {
        if (setback == Setback::Failed) // EEXIST: another program made it meanwhile
            return error == EEXIST ? Plan{Step::LookAgain} : refuse(error, Reason::NoFileYet);
        const bool unnamed = facts.unnamedFiles && setback != Setback::NoUnnamedFile;
        return {Step::New, Reason::NoFileYet, unnamed};
    }
    if (S_ISDIR(target.st_mode))
        return refuse(EISDIR);
    if (!S_ISREG(target.st_mode)) // a FIFO or a device is never replaced by a file
        return refuse(NotRegular);
    if (facts.openError == EAGAIN || facts.openError == ELOOP) // replaced since the look
        return {Step::LookAgain};
    if (facts.openError != 0) // this user may not write it
        return refuse(facts.openError);
    Plan plan;
    if (facts.severalNames)
        plan = {Step::InPlace, Reason::OtherNames};
    else if (facts.folderOnlyGrows) // the side file would stay for good
        plan = {Step::InPlace, Reason::FolderOnlyGrows};
    else
        switch (setback) {
        case Setback::None:
            return {Step::Whole, Reason::Whole, facts.unnamedFiles};
        case Setback::NoUnnamedFile:
            return {Step::Whole, Reason::NoUnnamedFiles, false};
        case Setback::NoNewFile:
            plan = {Step::InPlace, Reason::NoNewFile};
            break;
        case Setback::NotGiven:
            plan = {Step::InPlace, facts.tried.notGiven};
            break;
        case Setback::NoSideName:
            plan = {Step::InPlace, Reason::NoSideName};
            break;
        case Setback::NotRenamed:
            // The name cannot be given to another file (a file mounted over it, a folder that
            // refuses renames) though the file itself may be written.
            if (error == EBUSY || error == EPERM || error == EXDEV || error == EACCES) {
                plan = {Step::InPlace, Reason::NameNotMovable};
                break;
            }
            return refuse(error, Reason::Whole);
        case Setback::Failed:
            return refuse(error, Reason::Whole);
        }
    // A write in place must not leave the file with a mode other than its own.
    if (setIdLostInPlace(target))
        return refuse(SetIdLost, Reason::SetIdWouldBeLost);
    if (capabilitiesLostInPlace(facts.old.get()))
        return refuse(CapabilitiesLost, Reason::CapabilitiesWouldBeLost);
    return plan;
}

Way wayOf(Step step)
{
    switch (step) {
    case Step::New:
        return Way::New;
    case Step::Whole:
        return Way::Replaced;
    case Step::InPlace:
        return Way::InPlace;
    case Step::Refuse:
    case Step::LookAgain:
        break;
    }
    return Way::None;
}

// Carries out the plans for a target until one is done or refused; none when the target changed
// meanwhile. report tells the last plan's way and reason.
std::optional<Error> carryOut(Facts& facts, const QByteArray& bytes, FileIdentity* written,
                              Report& report)
{
    for (;;) {
        const Plan plan = decide(facts);
        report = {wayOf(plan.step), plan.reason};
        switch (plan.step) {
        case Step::Refuse:
            return facts.tried.error.code == plan.error ? facts.tried.error : Error{plan.error};
        case Step::LookAgain:
            return std::nullopt;
        case Step::InPlace:
            return writeInPlace(facts.old.get(), facts.place.info, bytes, written, report);
        case Step::New:
            facts.tried = writeNew(facts.place, plan.unnamed, bytes, written);
            break;
        case Step::Whole:
            facts.tried = replaceWhole(facts.place, facts.old.get(), plan.unnamed, bytes, written);
            report.unseenAttributesNotCarried = mayHideAttributes(facts.old.get());
            break;
        }
        if (facts.tried.setback == Setback::None)
            return Error{};
    }
}

QString words(const Error& error)
{
    switch (error.code) {
    case NotRegular:
        return QStringLiteral("Not a regular file");
    case LockedElsewhere:
        return QStringLiteral("the file is locked by another program");
    case SetIdLost:
        return QStringLiteral("writing it would clear its set-user-ID or set-group-ID bit, which "
                              "this user may not set again");
    case CapabilitiesLost:
        return QStringLiteral("writing it would drop its file capabilities, which this user may "
                              "not set again");
    case CapabilitiesNotPutBack:
        return QStringLiteral("written, but its file capabilities, which the write dropped, "
                              "could not be set again");
    case SetIdNotPutBack:
        return QStringLiteral("written, but its set-user-ID or set-group-ID bit, which the write "
                              "cleared, could not be set again");
    }
    const QString system = QString::fromLocal8Bit(std::strerror(error.code));
    if (error.written == 0)
        return system;
    return QStringLiteral("only %1 of %2 bytes could be written (%3)")
        .arg(error.written)
        .arg(error.wanted)
        .arg(system);
}

} // namespace

const char* wayName(Way way)
{
    switch (way) {
    case Way::None:
        return "nothing written";
    case Way::New:
        return "new";
    case Way::Replaced:
        return "replaced whole";
    case Way::InPlace:
        return "in place";
    }
    return "?";
}

const char* reasonText(Reason reason)
{
    switch (reason) {
    case Reason::None:
        return "none";
    case Reason::NoFileYet:
        return "no file yet";
    case Reason::Whole:
        return "a kill at any moment leaves the old content or the new";
    case Reason::NoUnnamedFiles:
        return "the file system makes no unnamed files: the new one is made at the side name";
    case Reason::OtherNames:
        return "a replacement would cut the file off from its other names";
    case Reason::FolderOnlyGrows:
        return "the folder would keep the side file for good (append-only)";
    case Reason::NoNewFile:
        return "no new file can be made beside it (a folder this user cannot write)";
    case Reason::OwnerNotGiven:
        return "an owner this user cannot give";
    case Reason::GroupNotGiven:
        return "a group this user cannot give";
    case Reason::ModeNotGiven:
        return "mode bits this user cannot give";
    case Reason::AclNotGiven:
        return "an ACL this user cannot give";
    case Reason::AttributesNotGiven:
        return "an extended attribute this user cannot give";
    case Reason::FlagsNotGiven:
        return "a chattr flag, project or extent size hint this user cannot give";
    case Reason::NoSideName:
        return "the new file can take no name beside it";
    case Reason::NameNotMovable:
        return "the name cannot be given to another file";
    case Reason::SetIdWouldBeLost:
        return "a write in place would clear a set-ID bit this user may not set again";
    case Reason::CapabilitiesWouldBeLost:
        return "a write in place would drop file capabilities this user may not set again";
    }
    return "?";
}

FileResult resultOf(const Error& error)
{
    return error ? FileResult::failure(words(error)) : FileResult{};
}

FileResult read(const QString& name, qsizetype limit, Contents& contents, bool streams)
{
    return read(QFile::encodeName(name), limit, contents, streams);
}

FileResult read(const QByteArray& path, qsizetype limit, Contents& contents, bool streams)
{
    Descriptor owned;
    int fd = 0; // standard input
    const bool standardInput = streams && path == "-";
    for (int attempt = 0; !standardInput && !owned; ++attempt) {
        Place place;
        if (const int error = locate(path, place))
            return resultOf({error});
        if (!place.exists)
            return resultOf({ENOENT});
        if (S_ISDIR(place.info.st_mode))
            return resultOf({EISDIR});
        // A device could be read for ever, and opening some does something; a FIFO in a shared
        // folder could keep us waiting for whoever made it. Refused unopened, unless a process
        // handed it over through /proc.
        if (!S_ISREG(place.info.st_mode) && !(streams && place.magic))
            return resultOf({NotRegular});
        // Opened without waiting: a FIFO would wait for a writer. A file replaced between the
        // look and the open is looked at again.
        const int error = openPlace(place, O_RDONLY, owned);
        if (error == EAGAIN && attempt + 1 < MaxRaces)
            continue;
        if (error != 0)
            return resultOf({error});
        fd = owned.get();
    }
    const auto info = statOf(fd);
    if (!info)
        return resultOf({errno});
    if (S_ISDIR(info->st_mode))
        return resultOf({EISDIR});

    // Standard input may be a file read part way already (show - -): its size counts from here.
    const off_t start = S_ISREG(info->st_mode) ? std::max<off_t>(::lseek(fd, 0, SEEK_CUR), 0) : 0;
    QByteArray bytes(limit, '\0');
    qsizetype got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(limit - got));
        if (n > 0) {
            got += n;
        } else if (n == 0) {
            break;
        } else if (errno == EAGAIN) { // a stream whose writer has not written yet
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, -1);
        } else if (errno != EINTR) {
            return resultOf({errno});
        }
    }
    bytes.truncate(got);
    contents.bytes = bytes;
    contents.regular = S_ISREG(info->st_mode);
    contents.size = contents.regular ? std::max<qint64>(info->st_size - start, got) : got;
    contents.identity = identityOf(*info, bytes);
    return {};
}

FileResult write(const QString& name, const QByteArray& bytes, FileIdentity* written)
{
    return write(QFile::encodeName(name), bytes, written);
}

FileResult write(const QByteArray& path, const QByteArray& bytes, FileIdentity* written)
{
    for (int attempt = 0; attempt < MaxRaces; ++attempt) {
        Facts facts;
        if (const int error = gather(path, facts))
            return resultOf({error});
        Report report;
        if (const std::optional<Error> error = carryOut(facts, bytes, written, report)) {
            FileResult result = resultOf(*error);
            result.written = report;
            return result;
        }
    }
    return resultOf({EAGAIN});
}

FileIdentity identify(const QString& name, qsizetype headLimit)
{
    return identify(QFile::encodeName(name), headLimit);
}

FileIdentity identify(const QByteArray& path, qsizetype headLimit)
{
    Place place;
    if (locate(path, place) != 0 || !place.exists)
        return {};
    Descriptor file;
    if (headLimit <= 0 || !S_ISREG(place.info.st_mode) || openPlace(place, O_RDONLY, file) != 0)
        return identityOf(place.info);
    QByteArray head(headLimit, '\0');
    const ssize_t got = ::pread(file.get(), head.data(), size_t(headLimit), 0);
    const auto info = got < 0 ? std::nullopt : statOf(file.get());
    if (!info)
        return identityOf(place.info);
    head.truncate(got);
    return identityOf(*info, head);
}

} // namespace SafeFile
