#pragma once

#include "cli/commands.h"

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
// and check hand over each file as soon as it is read, so that output does not wait for the
// last file and memory does not grow with their number.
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

    // What set --dry-run would change, and help text: as text in either form.
    void dryRun(const QList<Assignment>& changes, const TScheme& before);
    void text(const QString& text);
    // A record as it is, for set --output -.
    void record(const TScheme& scheme);

    // Writes out what is buffered; empty, or why the output could not be written.
    QString finish();

  protected:
    QTextStream m_out;
    QTextStream m_err;
    QIODevice& m_outDevice;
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

  private:
    bool m_firstShown = true;
};

// JSON with "format": 1. show and check print one compact line for each file inside the
// array, as each is read, and list the files that could not be read under "errors"; each
// error on standard error is one object on a line of its own.
class JsonWriter : public Writer
{
  public:
    using Writer::Writer;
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

  private:
    void filesEnd(const QList<FileError>& errors);
    bool m_first = true;
};
