#pragma once

#include "cli/fieldtext.h"
#include "scheme/scheme.h"

#include <QIODevice>
#include <QTextStream>

// A file that show or check could not read, and why.
struct FileError
{
    QString file;
    QString error;
};

// Where a command's results and errors go: text for people or JSON for scripts, on the two
// devices given (standard output and standard error in the program, buffers in tests). show
// and check hand over each file as soon as it is read, and flush it before the next is opened,
// so that output does not wait for a slow file and memory does not grow with their number.
// Every write to the output is checked: after the first that fails (a full disk, a closed
// output, a reader gone), nothing more is written and finish() says why.
class Writer
{
  public:
    Writer(QIODevice& out, QIODevice& err);
    virtual ~Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    virtual void error(const QString& message, const QString& file = {}) = 0;
    virtual void showStart() {}
    virtual void showFile(const QString& file, const TScheme& scheme) = 0;
    virtual void showEnd(const QList<FileError>&) {}
    virtual void diff(const QString& a, const QString& b, const TScheme& sa, const TScheme& sb) = 0;
    virtual void checkStart() {}
    virtual void checkFile(const QString& file, const TScheme& scheme,
                           const QList<const SchemeField*>& changes) = 0;
    virtual void checkEnd(const QList<FileError>&) {}
    virtual void keys() = 0;
    // What set --dry-run would change (written is empty), or what set wrote.
    virtual void setDone(const QString& file, const QString& written,
                         const QList<Assignment>& changes, const TScheme& before) = 0;

    // Help text, as text in either form.
    void text(const QString& text);
    // A record as it is, for set --output -.
    void record(const TScheme& scheme);
    // Whether the output is a terminal, where a record's bytes do not belong.
    bool outputIsTerminal() const;

    // Writes out what is buffered; false once the output has failed.
    bool flush();
    // Writes out what is buffered; empty, or why the output could not be written.
    QString finish();

    // The file a command wrote, whatever becomes of its output after (empty: none).
    void wrote(const QString& file) { m_wrote = file; }
    const QString& written() const { return m_wrote; }

  protected:
    bool m_json = false;
    QString m_pending;
    QTextStream m_out;
    QTextStream m_err;

  private:
    bool writeOut(const QByteArray& bytes);
    QIODevice& m_outDevice;
    QString m_failure;
    QString m_wrote;
};

class TextWriter : public Writer
{
  public:
    using Writer::Writer;
    void error(const QString& message, const QString& file = {}) override;
    void showFile(const QString& file, const TScheme& scheme) override;
    void diff(const QString& a, const QString& b, const TScheme& sa, const TScheme& sb) override;
    void checkFile(const QString& file, const TScheme& scheme,
                   const QList<const SchemeField*>& changes) override;
    void keys() override;
    void setDone(const QString& file, const QString& written, const QList<Assignment>& changes,
                 const TScheme& before) override;

  private:
    bool m_firstShown = true;
};

// JSON with "format": 1. show and check print one compact line for each file inside the
// array, as each is read, and list the files that could not be read under "errors"; each
// error on standard error is one object on a line of its own.
class JsonWriter : public Writer
{
  public:
    JsonWriter(QIODevice& out, QIODevice& err) : Writer(out, err) { m_json = true; }
    void error(const QString& message, const QString& file = {}) override;
    void showStart() override;
    void showFile(const QString& file, const TScheme& scheme) override;
    void showEnd(const QList<FileError>& errors) override;
    void diff(const QString& a, const QString& b, const TScheme& sa, const TScheme& sb) override;
    void checkStart() override;
    void checkFile(const QString& file, const TScheme& scheme,
                   const QList<const SchemeField*>& changes) override;
    void checkEnd(const QList<FileError>& errors) override;
    void keys() override;
    void setDone(const QString& file, const QString& written, const QList<Assignment>& changes,
                 const TScheme& before) override;

  private:
    void filesEnd(const QList<FileError>& errors);
    bool m_first = true;
};
