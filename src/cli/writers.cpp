#include "cli/writers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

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
        const int n = shown.toInt(&number);
        if (!shown.isEmpty())
            value = number ? QString::number(n) : jsonString(shown);
    }
    const auto saved = f ? FieldSavedAs(*f, byte) : std::optional<std::uint8_t>(byte);
    json += QStringLiteral("{\"key\":\"");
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

QJsonObject fieldObject(int offset, std::uint8_t byte)
{
    QString json;
    appendField(json, offset, byte);
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

QString errorsJson(const QList<FileError>& errors)
{
    QString json = QStringLiteral("\"errors\":[");
    for (const FileError& e : errors) {
        if (&e != &errors.first())
            json += u',';
        json += QStringLiteral("{\"error\":%1,\"file\":%2}")
                    .arg(jsonString(e.error), jsonString(e.file));
    }
    return json + u']';
}

} // namespace

Writer::Writer(QIODevice& out, QIODevice& err) : m_out(&out), m_err(&err), m_outDevice(out) {}

void Writer::dryRun(const QList<Assignment>& changes, const TScheme& before)
{
    for (const Assignment& change : changes) {
        const int offset = change.field->offset;
        if (before[offset] != change.byte)
            m_out << QStringLiteral("%1 %2 [%3] -> %4 [%5]\n")
                         .arg(change.field->key, -26)
                         .arg(valueAt(offset, before[offset]))
                         .arg(before[offset])
                         .arg(valueAt(offset, change.byte))
                         .arg(change.byte);
    }
}

void Writer::text(const QString& text)
{
    m_out << text;
}

void Writer::record(const TScheme& scheme)
{
    m_out.flush();
    m_outDevice.write(reinterpret_cast<const char*>(scheme.data()), SchemeSize);
}

QString Writer::finish()
{
    m_err.flush();
    m_out.flush();
    if (m_out.status() == QTextStream::Ok)
        return {};
    const QString why = m_outDevice.errorString();
    return why.isEmpty() ? QStringLiteral("write error") : why;
}

void TextWriter::error(const QString& message, const QString& file)
{
    m_err << "zarnock-scheme: " << (file.isEmpty() ? QString() : file + QStringLiteral(": "))
          << message << Qt::endl;
}

void TextWriter::showFile(const QString& file, const TScheme& s)
{
    if (!std::exchange(m_firstShown, false))
        m_out << "\n";
    m_out << file << "\n"
          << QStringLiteral("%1  %2  %3 %4").arg("offset").arg("byte").arg("key", -26).arg("value")
          << "\n";
    for (int i = 0; i < SchemeSize; ++i) {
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
    for (const SchemeField* f : changes)
        m_out << QStringLiteral("%1: offset %2 %3: byte %4, %5\n")
                     .arg(file)
                     .arg(f->offset)
                     .arg(f->key)
                     .arg(scheme[f->offset])
                     .arg(saveNote(f->offset, scheme[f->offset]));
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
    QJsonObject o{{"format", 1}, {"error", message}};
    if (!file.isEmpty())
        o.insert("file", file);
    m_err << QJsonDocument(o).toJson(QJsonDocument::Compact) << "\n" << Qt::flush;
}

void JsonWriter::showStart()
{
    m_out << "{\"format\":1,\"files\":[";
}

void JsonWriter::showFile(const QString& file, const TScheme& s)
{
    QString json;
    json.reserve(24000);
    json += std::exchange(m_first, false) ? QStringLiteral("\n") : QStringLiteral(",\n");
    json += QStringLiteral("{\"file\":") + jsonString(file) + QStringLiteral(",\"fields\":[");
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
    const QJsonObject o{
        {"format", 1}, {"a", a}, {"b", b}, {"equal", sa == sb}, {"differences", differences}};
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
    json += QStringLiteral("{\"file\":") + jsonString(file) + QStringLiteral(",\"survives\":") +
            (changes.isEmpty() ? QStringLiteral("true") : QStringLiteral("false")) +
            QStringLiteral(",\"changes\":[");
    for (const SchemeField* f : changes) {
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

void JsonWriter::keys()
{
    QJsonArray all;
    for (const SchemeField& f : SchemeFields())
        all.append(QJsonObject{
            {"key", f.key}, {"offset", f.offset}, {"name", f.text}, {"accepts", FieldAccepts(f)}});
    m_out
        << QJsonDocument(QJsonObject{{"format", 1}, {"keys", all}}).toJson(QJsonDocument::Indented);
}
