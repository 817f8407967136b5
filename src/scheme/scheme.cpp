/*
 * Moves the scheme between its file and the process-wide Scheme, and tells whether it has been
 * edited since. A load or save that succeeds ends by copying Scheme to SavedScheme, and
 * SchemeChanged compares the two.
 */
#include "scheme/scheme.h"

#include <algorithm>

TScheme Scheme{};
TScheme SavedScheme{};
FileName SchemeFileName;

SchemeFileRead ReadSchemeFile(const FileName& name, TScheme& record, bool streams)
{
    // One byte past the record tells a longer file apart, and is part of its identity.
    SchemeFileRead read;
    SafeFile::Contents contents;
    read.result = SafeFile::read(name.bytes(), SchemeIdentityBytes, contents, streams);
    if (!read.result)
        return read;
    const qsizetype got = contents.bytes.size();
    read.length = std::min<qsizetype>(got, SchemeSize);
    read.longer = got > SchemeSize;
    // A 300-byte regular file gives 222 bytes here, so length is 221, longer is true and the size
    // comes from contents; a 100-byte file gives 100 for both.
    read.size = !read.longer ? got : contents.regular ? contents.size : -1;
    read.identity = contents.identity;
    std::copy_n(contents.bytes.constData(), read.length, reinterpret_cast<char*>(record.data()));
    return read;
}

FileResult LoadSchemeFile(const FileName& FileName, FileIdentity* identity)
{
    // Starting from a copy of Scheme, a 100-byte file replaces bytes 0 to 99 and leaves 100 to 220
    // as they are now.
    TScheme record = Scheme;
    const SchemeFileRead read = ReadSchemeFile(FileName, record);
    if (!read.result)
        return read.result;
    Scheme = record;
    SavedScheme = Scheme;
    if (identity)
        *identity = read.identity;
    return read.result;
}

FileResult SaveSchemeFile(const FileName& FileName, FileIdentity* identity,
                          const std::function<void()>& whileWaiting,
                          const std::function<bool()>& mayWrite)
{
    // Held until the function returns, so mayWrite's answer still stands when the write begins.
    const SafeFile::Lock lock(FileName.bytes(), whileWaiting);
    if (!lock.result())
        return lock.result();
    if (mayWrite && !mayWrite())
        return {};
    const QByteArray bytes(reinterpret_cast<const char*>(Scheme.data()), SchemeSize);
    const FileResult result = SafeFile::write(FileName.bytes(), bytes, identity);
    if (result)
        SavedScheme = Scheme;
    return result;
}

bool SchemeChanged()
{
    return Scheme != SavedScheme;
}
