#include "toolkit/filedialog.h"

#include "toolkit/placement.h"
#include "toolkit/seams.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>

#include <climits>
#include <deque>

#include <unistd.h>

namespace {

std::deque<std::optional<QString>> nextResults;
const bool nextResultsSeam =
    Seams::addQueue([] { return int(nextResults.size()); }, [] { nextResults.clear(); });

// The longest name, in bytes, that the file system holding folder takes.
qint64 longestName(const QString& folder)
{
    const long longest = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return longest > 0 ? longest : NAME_MAX;
}

// Qt's dialog refuses a missing file when opening; this one also refuses, when saving, a name
// whose folder does not exist, and a name too long for the file system either way, instead of
// handing it on to fail. When opening, a name is taken as typed when such a file exists, and
// given the default extension only when not. Picking a filter changes which files are listed,
// never the name the user typed (Qt's own dialog swaps its extension).
class SchemeFileDialog : public QFileDialog
{
  public:
    SchemeFileDialog(QWidget* parent, const QString& defaultExt,
                     const std::function<bool(const QString&)>& exists)
        : QFileDialog(parent), m_ext(defaultExt), m_exists(exists)
    {
        setOption(QFileDialog::DontUseNativeDialog);
    }

    // Call once the widgets exist: keeps the accept button enabled for a name too long, so that
    // accepting it says why it cannot be, for a pattern, so that Enter filters by it, and for a
    // file that Exists finds where Qt finds none.
    void explainLongNames()
    {
        auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!name || !buttons)
            return;
        QPushButton* accept = buttons->button(acceptMode() == AcceptOpen ? QDialogButtonBox::Open
                                                                         : QDialogButtonBox::Save);
        // Runs after Qt's own check, which greys the button out, also for a file it cannot find
        // by the text it lists it under.
        connect(name, &QLineEdit::textChanged, this, [this, accept, name] {
            if (accept && (tooLong(chosenName()) || isPattern(name->text()) ||
                           (acceptMode() == AcceptOpen && m_exists && m_exists(chosenName()))))
                accept->setEnabled(true);
        });
    }

    // The filter list's caption labels it, as the name box's does its box: a screen reader
    // then names the list by it, and no longer reads the caption alone as the dialog's text.
    void labelFilterList()
    {
        auto* caption = findChild<QLabel*>(QStringLiteral("fileTypeLabel"));
        auto* types = findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        if (caption && types && !caption->buddy())
            caption->setBuddy(types);
    }

    // Keeps the typed name through every pick in the filter list; call once the widgets exist.
    void keepTypedNameOnFilterPick()
    {
        auto* types = findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        m_name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!types || !m_name)
            return;
        // Every way of picking a filter starts with input to the list or its popup, while the
        // name box holds what the user typed; the pick's own handler, run after Qt's, puts it back.
        types->installEventFilter(this);
        types->view()->viewport()->installEventFilter(this);
        types->view()->installEventFilter(this);
        auto* files = findChild<QAbstractItemView*>(QStringLiteral("listView"));
        connect(types, &QComboBox::activated, this, [this, files] {
            if (m_hasTyped && m_name->text() != m_typed) {
                // Qt's new name also selected its file in the list, and a selected file wins
                // over the typed name when the dialog is accepted: drop that selection first.
                if (files && files->selectionModel())
                    files->selectionModel()->clearSelection();
                m_name->setText(m_typed);
            }
            m_hasTyped = false;
        });
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The details list shown again, after the user had picked the plain list.
        if (event->type() == QEvent::Show &&
            watched == findChild<QTreeView*>(QStringLiteral("treeView")))
            QMetaObject::invokeMethod(this, &SchemeFileDialog::fitDetails, Qt::QueuedConnection);
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::Wheel:
            if (m_name) {
                m_typed = m_name->text();
                m_hasTyped = true;
            }
            break;
        default:
            break;
        }
        return QFileDialog::eventFilter(watched, event);
    }

    void showEvent(QShowEvent* event) override
    {
        QFileDialog::showEvent(event);
        showDetailsWhole();
    }

    void accept() override
    {
        auto* typed = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (typed && isPattern(typed->text())) {
            filterBy(typed->text());
            return;
        }
        if (typed && enterTypedFolder(*typed))
            return;
        QString chosen = chosenName();
        if (chosen.isEmpty())
            return QFileDialog::accept();
        const QFileInfo file(chosen);
        if (acceptMode() == AcceptOpen && !file.exists() && m_exists && m_exists(chosen)) {
            // Listed, under a name Qt's own check would not find: taken as it is.
            QDialog::accept();
            return;
        }
        if (acceptMode() == AcceptOpen && !file.exists() && file.suffix().isEmpty() &&
            !m_ext.isEmpty()) {
            // Only a name that does not exist as typed gets the default extension.
            chosen += u'.' + m_ext;
            if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(QDir::toNativeSeparators(chosen));
        }
        if (tooLong(chosen)) {
            QMessageBox::warning(this, windowTitle(),
                                 QStringLiteral("%1\nFile name too long.")
                                     .arg(fontMetrics().elidedText(QFileInfo(chosen).fileName(),
                                                                   Qt::ElideMiddle, 400)));
            return;
        }
        if (acceptMode() == AcceptSave && !file.isDir() &&
            !QFileInfo(file.absolutePath()).isDir()) {
            QMessageBox::warning(this, windowTitle(),
                                 QStringLiteral("%1\nThe folder does not exist.\nPlease "
                                                "verify the correct folder name was given.")
                                     .arg(QDir::toNativeSeparators(file.absolutePath())));
            return;
        }
        QFileDialog::accept();
    }

  private:
    // A name with a wildcard is a pattern, as the platform's dialogs read it: a filter for the
    // list, never a file to write (a file named "*.wsc" would trap later shell commands).
    static bool isPattern(const QString& typed)
    {
        return typed.contains(u'*') || typed.contains(u'?');
    }

    // Lists only the files that match the pattern (in the folder typed before it, if any); the
    // folders stay, to move through. The filter list keeps its choice, and picking one in it
    // lists by that again.
    void filterBy(const QString& typed)
    {
        const qsizetype slash = typed.lastIndexOf(u'/');
        const QString pattern = typed.mid(slash + 1);
        if (slash >= 0) {
            const QString folder = typed.left(slash + 1);
            const QFileInfo where(directory().absoluteFilePath(folder));
            if (isPattern(folder) || !where.isDir())
                return;
            setDirectory(where.absoluteFilePath());
        }
        if (auto* model = findChild<QFileSystemModel*>())
            model->setNameFilters({pattern.isEmpty() ? QStringLiteral("*") : pattern});
    }

    // A folder's name typed, whole or from the folder shown, is entered, in either dialog (Qt's
    // save dialog takes a name from the folder shown as a file's, and gives it the extension).
    // So is a folder that a name without an extension names once the dialog gives it the
    // default one ("dir" for "dir.wsc"): handed to Qt, that one blanks the filter list.
    // The name box empties, and its completions, shown for what was typed, go with it rather
    // than stay open, blank, over the dialog.
    bool enterTypedFolder(QLineEdit& typed)
    {
        if (typed.text().isEmpty())
            return false;
        QString folder = QDir::cleanPath(directory().absoluteFilePath(typed.text()));
        const QFileInfo asTyped(folder);
        if (!asTyped.exists() && asTyped.suffix().isEmpty() && !m_ext.isEmpty())
            folder += u'.' + m_ext;
        if (!QFileInfo(folder).isDir())
            return false;
        setDirectory(folder);
        typed.clear();
        if (typed.completer() && typed.completer()->popup())
            typed.completer()->popup()->hide();
        return true;
    }

    // The file the dialog would return now, with the default extension when saving.
    QString chosenName() const
    {
        const QStringList chosen = selectedFiles();
        return chosen.isEmpty() ? QString() : chosen.constFirst();
    }

    static bool tooLong(const QString& fileName)
    {
        const QFileInfo file(fileName);
        return !file.fileName().isEmpty() &&
               QFile::encodeName(file.fileName()).size() > longestName(file.absolutePath());
    }

    // Opens wide enough for the details list to show its columns whole, and widens them, and
    // itself, as a folder's entries come in (Type names the MIME type, at times at length).
    void showDetailsWhole()
    {
        fitDetails();
        if (auto* view = findChild<QTreeView*>(QStringLiteral("treeView")))
            view->installEventFilter(this);
        if (auto* model = findChild<QFileSystemModel*>())
            connect(model, &QFileSystemModel::directoryLoaded, this, &SchemeFileDialog::fitDetails,
                    Qt::UniqueConnection);
    }

    void fitDetails()
    {
        auto* view = findChild<QTreeView*>(QStringLiteral("treeView"));
        // Only while the details list is what the dialog shows: the plain list the user may pick
        // instead has no columns, and the hidden details list no width to go by.
        if (!view || !view->header() || !isVisible() || !view->isVisible())
            return;
        QHeaderView* header = view->header();
        const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
        const QRect area = shown ? shown->availableGeometry() : QRect(0, 0, 1024, 768);
        // Every column but Name gets what its title and entries need; Name gets the rest of the
        // list's width, and no less than its entries need (a very long name may be cut).
        constexpr int Name = 0;
        int others = 0;
        for (int column = 0; column < header->count(); ++column) {
            if (column == Name || header->isSectionHidden(column))
                continue;
            const int needed = neededWidth(view, column);
            header->resizeSection(column, needed);
            others += needed;
        }
        const int name = std::min(neededWidth(view, Name), area.width() / 3);
        const int missing = name + others - view->viewport()->width();
        if (missing > 0)
            resize(std::min(width() + missing, area.width()), height());
        header->resizeSection(Name, std::max(name, view->viewport()->width() - others));
    }

    static int neededWidth(QTreeView* view, int column)
    {
        return std::max(view->header()->sectionSizeHint(column),
                        static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column));
    }

    QString m_ext;
    std::function<bool(const QString&)> m_exists;
    QLineEdit* m_name = nullptr;
    QString m_typed;
    bool m_hasTyped = false;
};

} // namespace

TFileDialog::TFileDialog(Kind kind, QObject* parent) : QObject(parent), m_kind(kind) {}

QStringList TFileDialog::descriptions() const
{
    QStringList out;
    const QStringList parts = Filter.split(u'|');
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out.append(parts[i]);
    return out;
}

QStringList TFileDialog::patterns(int index) const
{
    const QStringList parts = Filter.split(u'|');
    QStringList out;
    for (QString pattern : parts.value(2 * index + 1).split(u';', Qt::SkipEmptyParts)) {
        // As the platform's dialogs read them, "*.*" lists every file, names without a dot too.
        if (pattern.trimmed() == QLatin1String("*.*"))
            pattern = QStringLiteral("*");
        out.append(pattern.trimmed());
    }
    return out;
}

void TFileDialog::applyPatterns(QFileDialog& dialog, const QString& description) const
{
    // Qt's own dialog lists files through a QFileSystemModel of its own, an internal part this
    // reaches into: its name filters are the only way to list names without a dot under "*.*".
    const int index = int(descriptions().indexOf(description));
    auto* model = dialog.findChild<QFileSystemModel*>();
    Q_ASSERT_X(model, "TFileDialog", "Qt's file dialog no longer has its file-system model");
    if (model && index >= 0)
        model->setNameFilters(patterns(index));
}

bool TFileDialog::Execute()
{
    if (!nextResults.empty()) {
        const std::optional<QString> result = nextResults.front();
        nextResults.pop_front();
        if (result)
            FileName = *result;
        return result.has_value();
    }

    if (!Seams::mayOpenReal(m_kind == Kind::Open ? QStringLiteral("the open dialog")
                                                 : QStringLiteral("the save dialog")))
        return false;
    SchemeFileDialog dialog(QApplication::activeWindow(), DefaultExt, Exists);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(m_kind == Kind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(m_kind == Kind::Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // When opening, the dialog adds the extension itself, and only where it must.
    if (m_kind == Kind::Save)
        dialog.setDefaultSuffix(DefaultExt);
    const QStringList filters = descriptions();
    dialog.setNameFilters(filters);
    const QString shownFilter = filters.value(FilterIndex - 1, filters.value(0));
    dialog.selectNameFilter(shownFilter);
    applyPatterns(dialog, shownFilter);
    connect(&dialog, &QFileDialog::filterSelected, &dialog,
            [this, &dialog](const QString& chosen) { applyPatterns(dialog, chosen); });
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    dialog.keepTypedNameOnFilterPick();
    dialog.labelFilterList();
    dialog.explainLongNames();
    // Centred across the screen, a third of the way down.
    placeWhenShown(&dialog, 3);

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = dialog.selectedFiles().constFirst();
    FilterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return true;
}

void TFileDialog::setNextResult(std::optional<QString> fileName)
{
    nextResults.push_back(std::move(fileName));
}
