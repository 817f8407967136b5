#include "scheme.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TScheme Scheme{};
TScheme SavedScheme{};
QString SchemeFileName;

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Closes a file descriptor when it goes out of scope.
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

FileResult ReadSchemeRecord(const QString& FileName, TScheme& record, qint64* fileSize)
{
    // Opened without waiting (a FIFO would wait for a writer) and refused unless it is a regular
    // file (a device could be read for ever); only read access is needed.
    const Descriptor file{
        ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0)
        return FileResult::failure(systemError(errno));
    struct stat info
    {
    };
    if (::fstat(file.fd, &info) != 0)
        return FileResult::failure(systemError(errno));
    if (S_ISDIR(info.st_mode))
        return FileResult::failure(systemError(EISDIR));
    if (!S_ISREG(info.st_mode))
        return FileResult::failure(QStringLiteral("Not a regular file"));

    TScheme bytes = record;
    qsizetype got = 0;
    while (got < SchemeSize) {
        const ssize_t n = ::read(file.fd, bytes.data() + got, size_t(SchemeSize - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FileResult::failure(systemError(errno));
        if (n == 0)
            break;
        got += n;
    }
    record = bytes;
    if (fileSize)
        *fileSize = info.st_size;
    return {};
}

FileResult WriteSchemeRecord(const QString& FileName, const TScheme& record)
{
    // QSaveFile writes a new file beside the target and renames it over the target only when
    // everything is written; it follows a symbolic link and writes its target.
    // Unbuffered, so that a short write (a full disk, a size limit) shows in write()'s result:
    // a buffered write's failure at commit() would go unreported and leave a short file.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return FileResult::failure(file.errorString());
    const auto* bytes = reinterpret_cast<const char*>(record.data());
    if (file.write(bytes, SchemeSize) != SchemeSize) {
        const QString why = file.errorString();
        file.cancelWriting();
        return FileResult::failure(why);
    }
    if (!file.commit())
        return FileResult::failure(file.errorString());
    return {};
}

FileResult LoadSchemeFile(const QString& FileName)
{
    const FileResult result = ReadSchemeRecord(FileName, Scheme);
    if (result)
        SavedScheme = Scheme;
    return result;
}

FileResult SaveSchemeFile(const QString& FileName)
{
    const FileResult result = WriteSchemeRecord(FileName, Scheme);
    if (result)
        SavedScheme = Scheme;
    return result;
}

bool SchemeChanged()
{
    return Scheme != SavedScheme;
}
