#include "scheme/document.h"

namespace {

Document::KnownFile knownFile;

} // namespace

const Document::KnownFile& Document::known()
{
    return knownFile;
}

void Document::setKnown(const KnownFile& file)
{
    knownFile = file;
}

void Document::loadTemplate(const FileName& fileName)
{
    // A missing or unreadable template is not reported: the scheme stays all zero.
    static_cast<void>(LoadSchemeFile(fileName));
    SchemeFileName.clear();
}

FileResult Document::open(const FileName& fileName)
{
    FileIdentity identity;
    const FileResult result = LoadSchemeFile(fileName, &identity);
    if (!result)
        return result;
    SchemeFileName = fileName;
    knownFile = {fileName, identity};
    return result;
}

bool Document::changedOnDisk(const FileName& fileName)
{
    if (fileName != knownFile.name)
        return false;
    const FileIdentity now = SafeFile::identify(fileName.bytes(), SchemeIdentityBytes);
    return now.exists && !(now == knownFile.identity);
}

FileResult Document::save(const FileName& fileName, const std::function<void()>& whileWaiting,
                          const std::function<bool()>& mayWrite)
{
    FileIdentity written;
    bool declined = false;
    const FileResult result = SaveSchemeFile(fileName, &written, whileWaiting, [&] {
        declined = mayWrite && !mayWrite();
        return !declined;
    });
    if (result && !declined)
        knownFile = {fileName, written};
    return result;
}
