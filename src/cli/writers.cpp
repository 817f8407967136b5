/*
 * Formats command results as text or JSON and delivers them to the output device with every write
 * checked. Results gather as text in m_pending; flush() encodes them as UTF-8 and passes them to
 * writeOut(), which records the first failure in m_failure and blocks all later output. Errors
 * take a separate path, straight to the error device. For JSON, the per-file results are built by
 * hand as text so that each can leave at once, while single results go through QJsonDocument; both
 * share appendField() for the shape of a field. Start, file and end calls must come in that order,
 * since together they form one JSON document.
 */
#include "cli/writers.h"

#include "scheme/filename.h"

#include <QFileDevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace {

// JSON text with DEL and the C1 controls escaped too (\u009b), as JSON allows: read back the
// same, they cannot act on a terminal the output is shown on.
QString withoutC1(QString json)
{
    for (qsizetype i = 0; i < json.size(); ++i)
        if (const char16_t c = json[i].unicode(); c >= 0x7F && c <= 0x9F) {
            const QString escape = QStringLiteral("\\u%1").arg(uint(c), 4, 16, QChar(u'0'));
            json.replace(i, 1, escape);
            i += escape.size() - 1;
        }
    return json;
}

// A text as a JSON string.
QString jsonString(const QString& text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += u'"';
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\') {
            quoted += u'\\';
            quoted += c;
        } else if (c.unicode() < 0x20) {
            quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        } else {
            quoted += c;
        }
    }
    quoted += u'"';
    return quoted;
}

// A byte as scripts read it, as JSON text. value: a number where the control shows a number,
// a word where it shows a word, null where it shows nothing (a list byte with no entry, a byte
// no control edits). savedAs: the byte the editor's next save writes, or null with
// refusedBySave when the save stops with the range error.
void appendField(QString& json, int offset, std::uint8_t byte)
{
    const SchemeField* f = fieldAt(offset);
    QString value = QStringLiteral("null");
    if (f) {
        const QString shown = FieldDisplay(*f, byte);
        bool number = false;
        // The number is printed again from its value, not copied, because JSON rejects forms
        // toInt() accepts: "+3" or "03" comes out as 3.
        const int n = shown.toInt(&number);
        if (!shown.isEmpty())
            value = number ? QString::number(n) : jsonString(shown);
    }
    // A byte without a field counts as saved unchanged, so it is never reported as refused.
    const auto saved = f ? FieldSavedAs(*f, byte) : std::optional<std::uint8_t>(byte);
    json += QStringLiteral("{\"key\":\"");
    // The key goes in unescaped, so field keys must hold no quote, backslash or control character.
    json += keyAt(offset);
    json += QStringLiteral("\",\"offset\":");
    json += QString::number(offset);
    json += QStringLiteral(",\"raw\":");
    json += QString::number(byte);
    json += saved
                ? QStringLiteral(",\"refusedBySave\":false,\"savedAs\":") + QString::number(*saved)
                : QStringLiteral(",\"refusedBySave\":true,\"savedAs\":null");
    json += QStringLiteral(",\"value\":");
    json += value;
    json += u'}';
}

// Parses the text appendField() makes instead of building the object separately, so diff and set
// describe a field with the same members as show and check.
QJsonObject fieldObject(int offset, std::uint8_t byte)
{
    QString json;
    appendField(json, offset, byte);
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// "key":"name" for a file name, and "keyBytes":"base64" with its exact bytes when some are not
// valid in the locale's encoding (the name then shows U+FFFD for each of them).
QString nameMembers(const QString& key, const QString& name)
{
    // With the key "file", a UTF-8 locale and a name of the bytes 61 FF, this gives "file" as "a"
    // plus U+FFFD, and "fileBytes" as "Yf8=".
    QString json = jsonString(key) + u':' + jsonString(nameAsJson(name));
    if (hasUndecodableBytes(name))
        json += QStringLiteral(",\"%1Bytes\":\"%2\"")
                    .arg(key, QString::fromLatin1(nameBytes(name).toBase64()));
    return json;
}

// The counterpart of nameMembers() for results built as a QJsonObject; both must keep the same
// member names.
void insertName(QJsonObject& o, const QString& key, const QString& name)
{
    o.insert(key, nameAsJson(name));
    if (hasUndecodableBytes(name))
        o.insert(key + QStringLiteral("Bytes"), QString::fromLatin1(nameBytes(name).toBase64()));
}

QString errorsJson(const QList<FileError>& errors)
{
    QString json = QStringLiteral("\"errors\":[");
    for (const FileError& e : errors) {
        // Compares addresses, not contents, so two equal entries still get a comma between them.
        if (&e != &errors.first())
            json += u',';
        // Both texts go in through a single arg() call, which replaces the markers in one pass: a
        // "%2" inside an error message stays as it is.
        json +=
            QStringLiteral("{\"error\":%1,%2}")
                .arg(jsonString(nameAsJson(e.error)), nameMembers(QStringLiteral("file"), e.file));
    }
    return json + u']';
}

} // namespace

// m_out writes into the string m_pending, not to the device, so nothing reaches the output before
// flush(). The devices are held by reference or pointer and must outlive the writer.
Writer::Writer(QIODevice& out, QIODevice& err)
    : m_out(&m_pending, QIODevice::WriteOnly), m_err(&err), m_outDevice(out)
{
}

void Writer::text(const QString& text)
{
    m_out << text;
}

void Writer::record(const TScheme& scheme)
{
    // Earlier text has to leave first to keep the order. The record then bypasses m_pending, whose
    // conversion to UTF-8 would alter bytes from 0x80 up.
    if (flush())
        writeOut(QByteArray(reinterpret_cast<const char*>(scheme.data()), SchemeSize));
}

bool Writer::outputIsTerminal() const
{
    // A device that is not a file, such as a memory buffer, gives a null cast and counts as no
    // terminal.
    const auto* file = qobject_cast<const QFileDevice*>(&m_outDevice);
    return file && file->handle() >= 0 && ::isatty(file->handle()) == 1;
}

bool Writer::writeOut(const QByteArray& bytes)
{
    // A write may take only part of the bytes (a disk filling up, a reader leaving midway): the
    // rest is written again, and the write that takes nothing says why.
    for (qsizetype done = 0; m_failure.isEmpty() && done < bytes.size();) {
        // If 60 of 100 bytes are taken, the next round offers the remaining 40. A result of 0
        // counts as failure just as -1 does, otherwise the loop could spin forever.
        const qint64 n = m_outDevice.write(bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
            continue;
        }
        m_failure = m_outDevice.errorString();
        // m_failure doubles as the failed flag, so it must not stay empty here: the loop would go
        // on and finish() would report success.
        if (m_failure.isEmpty() || m_failure == QLatin1String("Unknown error"))
            m_failure = QStringLiteral("write error");
    }
    return m_failure.isEmpty();
}

bool Writer::flush()
{
    m_out.flush();
    // Every name in text was worded for people where it was written; JSON keeps it exact.
    const QByteArray bytes = (m_json ? withoutC1(m_pending) : m_pending).toUtf8();
    // Cleared even when the output has already failed, so text is neither sent twice nor piled up.
    m_pending.clear();
    // An empty buffer is a success without a write, unless an earlier write failed.
    return m_failure.isEmpty() && (bytes.isEmpty() || writeOut(bytes));
}

QString Writer::finish()
{
    // Errors go out first and do not depend on the output's state. A failure is kept, so a second
    // call after reporting it returns the same reason.
    m_err.flush();
    flush();
    return m_failure;
}

void TextWriter::error(const QString& message, const QString& file)
{
    // Qt::endl also flushes, so the message appears at once, ahead of results still waiting in
    // m_pending.
    m_err << "zarnock-scheme: "
          << (file.isEmpty() ? QString() : shownText(file) + QStringLiteral(": "))
          << shownText(message) << Qt::endl;
}

void TextWriter::showFile(const QString& file, const TScheme& s)
{
    // Puts a blank line before each file but the first; the exchange reads the flag and clears it
    // in one step.
    if (!std::exchange(m_firstShown, false))
        m_out << "\n";
    m_out << shownText(file) << "\n"
          << QStringLiteral("%1  %2  %3 %4").arg("offset").arg("byte").arg("key", -26).arg("value")
          << "\n";
    for (int i = 0; i < SchemeSize; ++i) {
        // The widths 6 and 4 match the headings "offset" and "byte", and 26 is the key column in
        // the heading too; change them together.
        QString line = QStringLiteral("%1  %2  %3 %4")
                           .arg(i, 6)
                           .arg(int(s[i]), 4)
                           .arg(keyAt(i), -26)
                           .arg(valueAt(i, s[i]));
        if (const QString note = saveNote(i, s[i]); !note.isEmpty())
            line += QStringLiteral("    ! ") + note;
        m_out << line << "\n";
    }
}

void TextWriter::diff(const QString&, const QString&, const TScheme& sa, const TScheme& sb)
{
    // Identical records print nothing. Each line gives the shown value with the raw byte in
    // brackets, since two different bytes may be shown alike.
    for (const int i : differingOffsets(sa, sb))
        m_out << QStringLiteral("%1 %2 [%3] -> %4 [%5]\n")
                     .arg(keyAt(i), -26)
                     .arg(valueAt(i, sa[i]))
                     .arg(sa[i])
                     .arg(valueAt(i, sb[i]))
                     .arg(sb[i]);
}

void TextWriter::checkFile(const QString& file, const TScheme& scheme,
                           const QList<const SchemeField*>& changes)
{
    // A file whose bytes all survive a save has an empty list and prints nothing.
    for (const SchemeField* f : changes)
        m_out << QStringLiteral("%1: offset %2 %3: byte %4, %5\n")
                     .arg(shownText(file))
                     .arg(f->offset)
                     .arg(f->key)
                     .arg(scheme[f->offset])
                     .arg(saveNote(f->offset, scheme[f->offset]));
}

void TextWriter::setDone(const QString&, const QString& written, const QList<Assignment>& changes,
                         const TScheme& before)
{
    // A set that wrote says nothing, as a quiet command should; a dry run lists its changes.
    if (!written.isEmpty())
        return;
    for (const Assignment& change : changes) {
        const int offset = change.field->offset;
        // An assignment that matches the byte already there is no change and is left out.
        if (before[offset] != change.byte)
            m_out << QStringLiteral("%1 %2 [%3] -> %4 [%5]\n")
                         .arg(change.field->key, -26)
                         .arg(valueAt(offset, before[offset]))
                         .arg(before[offset])
                         .arg(valueAt(offset, change.byte))
                         .arg(change.byte);
    }
}

void TextWriter::keys()
{
    for (const SchemeField& f : SchemeFields())
        m_out << QStringLiteral("%1 %2 %3: %4\n")
                     .arg(f.key, -26)
                     .arg(f.offset, 3)
                     .arg(f.text)
                     .arg(FieldAccepts(f));
}

void JsonWriter::error(const QString& message, const QString& file)
{
    // The message may itself quote a file name, so it too needs its lone surrogates replaced
    // before it becomes JSON.
    QJsonObject o{{"format", 1}, {"error", nameAsJson(message)}};
    if (!file.isEmpty())
        insertName(o, QStringLiteral("file"), file);
    // Errors bypass flush(), so the control characters must be escaped here. The compact form
    // keeps each error on a single line.
    m_err << withoutC1(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))) << "\n"
          << Qt::flush;
}

void JsonWriter::showStart()
{
    // Leaves the object and its array open; filesEnd() closes both.
    m_out << "{\"format\":1,\"files\":[";
}

void JsonWriter::showFile(const QString& file, const TScheme& s)
{
    QString json;
    json.reserve(24000);
    // The separator comes before each entry because the writer cannot know which file is the last:
    // the first gets a newline, later ones a comma and a newline.
    json += std::exchange(m_first, false) ? QStringLiteral("\n") : QStringLiteral(",\n");
    json += u'{' + nameMembers(QStringLiteral("file"), file) + QStringLiteral(",\"fields\":[");
    for (int i = 0; i < SchemeSize; ++i) {
        if (i > 0)
            json += u',';
        appendField(json, i, s[i]);
    }
    json += QStringLiteral("]}");
    m_out << json;
}

void JsonWriter::filesEnd(const QList<FileError>& errors)
{
    // m_first still being true means no file was written, and the array closes as []. After two
    // files the closing bracket stands on its own line, and the errors follow in the same object.
    m_out << (m_first ? "]," : "\n],") << errorsJson(errors) << "}\n";
}

void JsonWriter::showEnd(const QList<FileError>& errors)
{
    filesEnd(errors);
}

void JsonWriter::diff(const QString& a, const QString& b, const TScheme& sa, const TScheme& sb)
{
    QJsonArray differences;
    for (const int i : differingOffsets(sa, sb))
        differences.append(QJsonObject{{"key", keyAt(i)},
                                       {"offset", i},
                                       {"a", fieldObject(i, sa[i])},
                                       {"b", fieldObject(i, sb[i])}});
    // Equal records still give a full document, with "equal" true and an empty "differences"
    // array.
    QJsonObject o{{"format", 1}, {"equal", sa == sb}, {"differences", differences}};
    insertName(o, QStringLiteral("a"), a);
    insertName(o, QStringLiteral("b"), b);
    m_out << QJsonDocument(o).toJson(QJsonDocument::Indented);
}

void JsonWriter::checkStart()
{
    m_out << "{\"format\":1,\"files\":[";
}

void JsonWriter::checkFile(const QString& file, const TScheme& scheme,
                           const QList<const SchemeField*>& changes)
{
    QString json = std::exchange(m_first, false) ? QStringLiteral("\n") : QStringLiteral(",\n");
    json += u'{' + nameMembers(QStringLiteral("file"), file) + QStringLiteral(",\"survives\":") +
            (changes.isEmpty() ? QStringLiteral("true") : QStringLiteral("false")) +
            QStringLiteral(",\"changes\":[");
    for (const SchemeField* f : changes) {
        // The comma test compares field pointers, so a field may appear only once in the list; a
        // repeat of the first would lose its comma.
        if (f != changes.first())
            json += u',';
        appendField(json, f->offset, scheme[f->offset]);
    }
    json += QStringLiteral("]}");
    m_out << json;
}

void JsonWriter::checkEnd(const QList<FileError>& errors)
{
    filesEnd(errors);
}

void JsonWriter::setDone(const QString& file, const QString& written,
                         const QList<Assignment>& changes, const TScheme& before)
{
    QJsonArray changed;
    for (const Assignment& change : changes) {
        const int offset = change.field->offset;
        // Compared with the record as it was before the set, so "changes" lists real differences,
        // not every assignment given.
        if (before[offset] != change.byte)
            changed.append(QJsonObject{{"key", change.field->key},
                                       {"offset", offset},
                                       {"before", fieldObject(offset, before[offset])},
                                       {"after", fieldObject(offset, change.byte)}});
    }
    QJsonObject o{{"format", 1}, {"dryRun", written.isEmpty()}, {"changes", changed}};
    insertName(o, QStringLiteral("file"), file);
    // An empty name means a dry run: "dryRun" is true and "written" is null, so the member is
    // present in both cases.
    if (written.isEmpty())
        o.insert("written", QJsonValue::Null);
    else
        insertName(o, QStringLiteral("written"), written);
    m_out << QJsonDocument(o).toJson(QJsonDocument::Indented);
}

void JsonWriter::keys()
{
    QJsonArray all;
    for (const SchemeField& f : SchemeFields())
        all.append(QJsonObject{
            {"key", f.key}, {"offset", f.offset}, {"name", f.text}, {"accepts", FieldAccepts(f)}});
    // Like the other results, this waits in m_pending until flush() or finish() sends it.
    m_out
        << QJsonDocument(QJsonObject{{"format", 1}, {"keys", all}}).toJson(QJsonDocument::Indented);
}
