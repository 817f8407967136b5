#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFileDialog;

// A file dialog that remembers: each run offers again the name and the filter last accepted in
// it, and a cancelled run keeps them. Open needs an existing file, Save an existing folder and
// replaces a file without asking. Runs Qt's own dialog, so it behaves alike on every desktop.
class TFileDialog : public QObject
{
    Q_OBJECT

  public:
    enum class Kind
    {
        Open,
        Save
    };

    TFileDialog(Kind kind, QObject* parent = nullptr);

    QString DefaultExt;
    QString Filter;      // "description|pattern|description|pattern..."
    int FilterIndex = 1; // counted from 1
    QString FileName;    // full path of the last accepted name
    // Whether a name the dialog shows, as its text, is an existing file, where Qt's own look
    // (which encodes the text as UTF-8) misses names that are not: asked before Open refuses
    // a name as missing.
    std::function<bool(const QString&)> Exists;

    Kind kind() const { return m_kind; }

    // Runs the dialog; true when the user accepted a name, which is then in FileName.
    bool Execute();

    // Test seam: the next Execute() of any dialog returns at once, accepting this name, or
    // cancelling when it holds nothing.
    static void setNextResult(std::optional<QString> fileName);

  private:
    QStringList descriptions() const;
    QStringList patterns(int index) const;
    void applyPatterns(QFileDialog& dialog, const QString& description) const;

    Kind m_kind;
};
