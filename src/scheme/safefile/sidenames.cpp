#include "scheme/safefile/internal.h"

#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>

namespace SafeFile {

namespace {

constexpr int MaxRandomTries = 100;
constexpr qsizetype MaxEndingLength = 7; // a 32-bit number in base 36

bool isEnding(const QByteArray& ending)
{
    return !ending.isEmpty() && ending.size() <= MaxEndingLength &&
           std::all_of(ending.cbegin(), ending.cend(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

QByteArray randomSideName(const QByteArray& side)
{
    return side + '-' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
}

// The side name with random endings, as the place's folder holds them.
QList<QByteArray> randomSideNames(const Place& place, const QByteArray& side)
{
    QList<QByteArray> names;
    Descriptor fd = openFolder(place);
    if (!fd)
        return names;
    DIR* folder = ::fdopendir(fd.get());
    if (!folder)
        return names;
    fd.release(); // the folder's stream owns it now
    const QByteArray prefix = side + '-';
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith(prefix) && isEnding(name.mid(prefix.size())))
            names.append(name);
    }
    ::closedir(folder);
    return names;
}

// Removes the entry name in the place's folder if it is still the file seen as info and no save
// holds its lock (a save locks its new file as soon as it makes it, until it is renamed).
// Whether it was removed.
bool removeUnlocked(const Place& place, const QByteArray& name, const struct stat& info)
{
    // Opened to be locked: for reading, or for writing where its mode allows only that.
    const int folder = place.folder.get();
    Descriptor file(
        ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        file.reset(
            ::openat(folder, name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const auto opened = file ? statOf(file.get()) : std::nullopt;
    if (!opened || !sameFile(info, *opened) || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // The save that held it may have renamed it away meanwhile, and another may have put its own
    // new file at the name: only the file locked here goes.
    return namesFile(folder, name, file.get()) && ::unlinkat(folder, name.constData(), 0) == 0;
}

// Removes what an earlier save of the place's file by this user, killed before renaming, left at
// a side name: a file of this user's with one name that no save holds. Anything else there
// belongs to somebody else, or to a save still going on, and stays; so does the leftover of a
// save that had already given the file to the target's owner, until that owner's next save.
// Whether it was removed.
bool removeLeftover(const Place& place, const QByteArray& name)
{
    const auto info = entryIn(place.folder.get(), name);
    return info && S_ISREG(info->st_mode) && info->st_nlink == 1 && info->st_uid == ::geteuid() &&
           removeUnlocked(place, name, *info);
}

} // namespace

QByteArray sideName(const QByteArray& base)
{
    std::uint64_t hash = 1469598103934665603ULL; // FNV-1a
    for (const char c : base)
        hash = (hash ^ std::uint8_t(c)) * 1099511628211ULL;
    return ".wsc-" + QByteArray::number(qulonglong(hash & 0xFFFFFFFFFFFFULL), 16);
}

void removeLeftovers(const Place& place)
{
    const QByteArray side = sideName(place.base);
    // Saves killed while the side name was held left theirs under random endings.
    for (const QByteArray& leftover : randomSideNames(place, side) + QList<QByteArray>{side})
        removeLeftover(place, leftover);
}

int atSideName(const Place& place, const std::function<int(const QByteArray&)>& make,
               QByteArray& name)
{
    const QByteArray side = sideName(place.base);
    for (const QByteArray& leftover : randomSideNames(place, side))
        removeLeftover(place, leftover);
    name = side;
    int error = make(name);
    if (error == EEXIST && removeLeftover(place, side))
        error = make(name);
    for (int attempt = 0; error == EEXIST && attempt < MaxRandomTries; ++attempt)
        error = make(name = randomSideName(side));
    return error;
}

bool dropSideName(const Place& place)
{
    if (place.info.st_nlink != 2)
        return false;
    // Where the side name was held, the save took one with a random ending.
    const QByteArray side = sideName(place.base);
    for (const QByteArray& name : QList<QByteArray>{side} + randomSideNames(place, side)) {
        // A second name of a file this user did not make is somebody else's, and stays.
        const auto info = entryIn(place.folder.get(), name);
        if (!info || !sameFile(*info, place.info) || info->st_uid != ::geteuid())
            continue;
        // Under this process's Lock on the file, no other save is naming it; otherwise the save
        // that made it may still hold it.
        if (holdsLock(*info))
            return ::unlinkat(place.folder.get(), name.constData(), 0) == 0;
        return removeUnlocked(place, name, *info);
    }
    return false;
}

} // namespace SafeFile
