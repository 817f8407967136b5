#include "scheme.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

TScheme Scheme{};
TScheme SavedScheme{};
QString SchemeFileName;

FileResult LoadSchemeFile(const QString& FileName)
{
    // Refuse what is not a regular file before opening it: opening a FIFO would wait for a
    // writer, and a device could be read for ever.
    const QFileInfo info(FileName);
    if (info.isDir())
        return FileResult::failure(QString::fromLocal8Bit(std::strerror(EISDIR)));
    if (info.exists() && !info.isFile())
        return FileResult::failure(QStringLiteral("Not a regular file"));

    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return FileResult::failure(file.errorString());

    TScheme record = Scheme;
    const qint64 got = file.read(reinterpret_cast<char*>(record.data()), SchemeSize);
    if (got < 0)
        return FileResult::failure(file.errorString());

    Scheme = record;
    SavedScheme = Scheme;
    return {};
}

FileResult SaveSchemeFile(const QString& FileName)
{
    // QSaveFile writes a new file beside the target and renames it over the target only when
    // everything is written; it follows a symbolic link and writes its target.
    // Unbuffered, so that a short write (a full disk, a size limit) shows in write()'s result:
    // a buffered write's failure at commit() would go unreported and leave a short file.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return FileResult::failure(file.errorString());
    const auto* bytes = reinterpret_cast<const char*>(Scheme.data());
    if (file.write(bytes, SchemeSize) != SchemeSize) {
        const QString why = file.errorString();
        file.cancelWriting();
        return FileResult::failure(why);
    }
    if (!file.commit())
        return FileResult::failure(file.errorString());

    SavedScheme = Scheme;
    return {};
}

bool SchemeChanged()
{
    return Scheme != SavedScheme;
}
