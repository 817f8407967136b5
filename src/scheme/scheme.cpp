/*
 * Moves one process-wide record between memory and a file, and copies Scheme to SavedScheme after
 * a load or a completed write, so that SchemeChanged can tell unsaved edits by comparing the two.
 */
#include "scheme/scheme.h"

#include <algorithm>

TScheme Scheme{};
TScheme SavedScheme{};
QString SchemeFileName;

FileResult LoadSchemeFile(const QString& FileName, FileIdentity* identity)
{
    SafeFile::Contents contents;
    const FileResult result = SafeFile::read(FileName, SchemeIdentityBytes, contents);
    if (!result)
        return result;
    // The read may return SchemeIdentityBytes, 222 bytes, one more than Scheme holds; without this
    // cut the copy would run past its end.
    const QByteArray record = contents.bytes.left(SchemeSize);
    std::copy(record.cbegin(), record.cend(), Scheme.begin());
    SavedScheme = Scheme;
    if (identity)
        *identity = contents.identity;
    return result;
}

FileResult SaveSchemeFile(const QString& FileName, FileIdentity* identity,
                          const std::function<void()>& whileWaiting,
                          const std::function<bool()>& mayWrite)
{
    const SafeFile::Lock lock(FileName, whileWaiting);
    if (!lock.result())
        return lock.result();
    if (mayWrite && !mayWrite())
        return {};
    const QByteArray bytes(reinterpret_cast<const char*>(Scheme.data()), SchemeSize);
    const FileResult result = SafeFile::write(FileName, bytes, identity);
    if (result)
        SavedScheme = Scheme;
    return result;
}

bool SchemeChanged()
{
    return Scheme != SavedScheme;
}
