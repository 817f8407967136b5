/*
 * Lets the user pick a scheme file, writes the scheme to it and tells when that fails. Both ways
 * of saving work on the shared SchemeFileName: saveAs sets it to the picked name and then runs
 * save, and puts the old name back if nothing was saved. The write itself goes through
 * saveWithoutFreezing, which gets a callback that can still refuse it.
 */
#include "editor/filecommands.h"

#include "editor/lockwait.h"
#include "scheme/document.h"
#include "scheme/scheme.h"
#include "toolkit/messagedlg.h"

#include <QScopeGuard>

namespace {

const QString SchemeFilter = QStringLiteral("All Files (*.*)|*.*|Scheme files (*.wsc)|*.wsc");
constexpr int SchemeFilterIndex = 2;

// Whether a name the file dialog returned as text stands for a file: Qt's own look encodes the
// text as UTF-8, and misses a file whose name is not.
bool listedInDialog(const QString& text)
{
    return nameFromDialog(text).found != DialogName::Found::None;
}

// A file that has not changed passes without a question; otherwise any answer but Yes refuses the
// write.
bool mayReplaceOnDisk(const FileName& fileName)
{
    if (!Document::changedOnDisk(fileName))
        return true;
    return MessageDlg(QStringLiteral("%1 has changed on disk since it was opened or saved.\n"
                                     "Replace it with this scheme?")
                          .arg(fileName.shown()),
                      TMsgDlgType::Warning, {TMsgDlgBtn::Yes, TMsgDlgBtn::No}) == TMsgDlgBtn::Yes;
}

} // namespace

TFileDialog* makeSchemeDialog(TFileDialog::Kind kind, const QString& name, QObject* owner)
{
    auto* dialog = new TFileDialog(kind, owner);
    dialog->setObjectName(name);
    dialog->DefaultExt = QStringLiteral("wsc");
    dialog->Filter = SchemeFilter;
    dialog->FilterIndex = SchemeFilterIndex;
    if (kind == TFileDialog::Kind::Open)
        dialog->Exists = listedInDialog;
    return dialog;
}

void showFileError(const QString& what, const FileName& fileName, const QString& reason)
{
    // The three texts go in with one arg call, so a %2 or %3 inside a file name is not taken for a
    // placeholder.
    MessageDlg(QStringLiteral("Could not %1 \"%2\":\n%3.").arg(what, fileName.shown(), reason),
               TMsgDlgType::Warning, {TMsgDlgBtn::OK});
}

SaveCommands::SaveCommands(TFileDialog* saveDialog, QList<QAction*> fileCommands,
                           std::function<void()> takeOptions)
    : m_saveDialog(saveDialog), m_fileCommands(std::move(fileCommands)),
      m_takeOptions(std::move(takeOptions))
{
}

bool SaveCommands::save(bool askIfChangedOnDisk)
{
    // With no name yet, saveAs asks for one and calls save again with the name set.
    if (SchemeFileName.isEmpty())
        return saveAs();
    // Runs before the write starts, so an exception from it leaves the file untouched.
    m_takeOptions();
    bool declined = false;
    const FileResult result = saveWithoutFreezing(SchemeFileName, m_fileCommands, m_saving, [&] {
        // Asked only once the lock is held, so the check looks at the very file the write
        // replaces.
        declined = askIfChangedOnDisk && !mayReplaceOnDisk(SchemeFileName);
        return !declined;
    });
    // Tested before the result, so that a No to the question brings up no error box.
    if (declined)
        return false;
    if (!result) {
        showFileError(QStringLiteral("save"), SchemeFileName, result.error);
        return false;
    }
    return true;
}

bool SaveCommands::saveAs()
{
    if (!m_saveDialog->Execute())
        return false;
    const DialogName picked = nameFromDialog(m_saveDialog->FileName);
    if (picked.found == DialogName::Found::Several) {
        showFileError(QStringLiteral("save"), picked.name, severalFilesReason(picked));
        return false;
    }
    const FileName previous = std::exchange(SchemeFileName, picked.name);
    bool saved = false;
    // Covers an exception from save as well as a plain false.
    const auto restore = qScopeGuard([&] {
        if (!saved)
            SchemeFileName = previous;
    });
    // The user named the file just now: it is replaced without a question.
    saved = save(false);
    return saved;
}
