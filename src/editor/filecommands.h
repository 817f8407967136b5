#pragma once

#include "scheme/filename.h"
#include "toolkit/filedialog.h"

#include <QList>

#include <functional>

class QAction;

// A file dialog for scheme files, named for tests to find; an Open dialog knows a file by the
// name's bytes.
TFileDialog* makeSchemeDialog(TFileDialog::Kind kind, const QString& name, QObject* owner);

// Tells that a file could not be opened or saved (what), and why.
void showFileError(const QString& what, const FileName& fileName, const QString& reason);

// Save and Save As of the scheme, each telling whether the scheme was saved.
class SaveCommands
{
  public:
    // takeOptions takes the controls' values into the scheme before a save; the file commands
    // are off while a save waits for another program's lock.
    SaveCommands(TFileDialog* saveDialog, QList<QAction*> fileCommands,
                 std::function<void()> takeOptions);

    // To the scheme's file, asking first when it changed on disk (with askIfChangedOnDisk); a
    // scheme without a file is saved as Save As saves it.
    bool save(bool askIfChangedOnDisk = true);
    // To the file the save dialog names, replaced without a question; a Save As that does not
    // save leaves the scheme's file name as it was.
    bool saveAs();
    // A save is under way (waiting for a lock, or asking).
    bool saving() const { return m_saving; }

  private:
    TFileDialog* m_saveDialog;
    QList<QAction*> m_fileCommands;
    std::function<void()> m_takeOptions;
    bool m_saving = false;
};
