#include "toolkit/filedialog.h"

#include "toolkit/placement.h"
#include "toolkit/seams.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>

#include <deque>

namespace {

std::deque<std::optional<QString>> nextResults;
const bool nextResultsSeam =
    Seams::addQueue([] { return int(nextResults.size()); }, [] { nextResults.clear(); });

// Qt's dialog refuses a missing file when opening; this one also refuses, when saving, a name
// whose folder does not exist, instead of handing it on to fail. Picking a filter changes which
// files are listed, never the name the user typed (Qt's own dialog swaps its extension).
class SchemeFileDialog : public QFileDialog
{
  public:
    SchemeFileDialog(QWidget* parent) : QFileDialog(parent)
    {
        setOption(QFileDialog::DontUseNativeDialog);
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

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (acceptMode() == AcceptSave && !chosen.isEmpty()) {
            const QFileInfo file(chosen.constFirst());
            if (!file.isDir() && !QFileInfo(file.absolutePath()).isDir()) {
                QMessageBox::warning(this, windowTitle(),
                                     QStringLiteral("%1\nThe folder does not exist.\nPlease "
                                                    "verify the correct folder name was given.")
                                         .arg(QDir::toNativeSeparators(file.absolutePath())));
                return;
            }
        }
        QFileDialog::accept();
    }

  private:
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
    SchemeFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(m_kind == Kind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(m_kind == Kind::Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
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
