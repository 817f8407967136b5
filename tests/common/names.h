#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

// The table of names (names.tsv) that every way into both programs is tested with.
struct TestName
{
    QString label;
    QByteArray bytes;
    QString shown; // as people are shown it
    bool twin;     // the folder also holds the file the decoded text names
};

inline QByteArray unescapedName(const QByteArray& written)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < written.size(); ++i) {
        if (written.mid(i, 2) == "\\x") {
            bytes += char(written.mid(i + 2, 2).toInt(nullptr, 16));
            i += 3;
        } else {
            bytes += written[i];
        }
    }
    return bytes;
}

inline QList<TestName> testNames()
{
    QList<TestName> names;
    QFile table(QStringLiteral(ZSE_NAMES_TABLE));
    if (!table.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", ZSE_NAMES_TABLE);
    for (const QByteArray& line : table.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> cells = line.split('\t');
        names.append({QString::fromUtf8(cells.value(0)), unescapedName(cells.value(1)),
                      QString::fromUtf8(cells.value(2)), cells.value(3) == "twin"});
    }
    return names;
}

// The file that Qt's decoded text of a name names: U+FFFD's UTF-8 for each undecodable byte.
inline QByteArray twinOf(const QByteArray& name)
{
    return QFile::decodeName(name).toUtf8();
}

// Writes and reads files by their bytes: Qt's own file names are text, and lose such bytes.
inline void writeFileAt(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    const ssize_t wrote = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
    QCOMPARE(wrote, ssize_t(bytes.size()));
}

inline QByteArray readFileAt(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, got);
    ::close(fd);
    return bytes;
}

// The percent-encoded form of a path in a file URI: every byte but unreserved ones and slashes.
inline QByteArray uriPath(const QByteArray& path)
{
    return path.toPercentEncoding("/");
}
