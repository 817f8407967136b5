#pragma once

#include "scheme/scheme.h"

#include <QByteArray>
#include <QFile>
#include <QTest>

// Small file helpers the tests share.

inline QByteArray bytesOf(const TScheme& s)
{
    return QByteArray(reinterpret_cast<const char*>(s.data()), SchemeSize);
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

#include "scheme/filename.h"

// A name in a failed QCOMPARE, as people are shown it.
inline char* toString(const FileName& name)
{
    return qstrdup(name.shown().toUtf8().constData());
}
