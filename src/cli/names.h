#pragma once

#include <QByteArray>
#include <QString>

// File names as the system has them: bytes, which need not be valid UTF-8. Each byte that is
// not part of a valid sequence is carried in a QString as the lone surrogate U+DC00 + byte, so
// that the name survives the trip through the commands unchanged, and is shown as text or JSON
// only at the edge.

// The argument's text, each undecodable byte kept as a lone surrogate.
QString decodeName(const QByteArray& bytes);
// The exact bytes of a name that decodeName made.
QByteArray nameBytes(const QString& name);
// Whether the name holds bytes that are not valid in the locale's encoding.
bool hasUndecodableBytes(const QString& name);
// For people: each undecodable byte as \xHH.
QString nameAsText(const QString& name);
// For JSON strings: each undecodable byte as U+FFFD.
QString nameAsJson(const QString& name);
