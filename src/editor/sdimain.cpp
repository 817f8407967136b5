#include "editor/sdimain.h"

#include "ui_sdimain.h"

#include "about/about.h"
#include "editor/filecommands.h"
#include "editor/keptedits.h"
#include "editor/optiontransfer.h"
#include "editor/schemedrops.h"
#include "scheme/document.h"
#include "scheme/fields.h"
#include "scheme/scheme.h"
#include "scheme/weapons.h"
#include "toolkit/accessibility.h"
#include "toolkit/application.h"
#include "toolkit/components.h"
#include "toolkit/filedialog.h"
#include "toolkit/hints.h"
#include "toolkit/listcontrols.h"
#include "toolkit/messagedlg.h"
#include "toolkit/placement.h"
#include "toolkit/rangeerror.h"
#include "toolkit/session.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QWindow>

TMainForm* MainForm = nullptr;

namespace {

constexpr int ClientWidth = 632;
constexpr int ClientHeight = 373;
constexpr int LabelHeight = 13;
constexpr int ItemHeight = 13;
constexpr int DropDownEntries = 8;

int byteOf(int slot, WeaponField field)
{
    return WeaponBase + 4 * slot + int(field);
}

int selectedSlot(const QListWidget* list)
{
    return RangeChecked(list->currentRow(), 0, WeaponCount - 1);
}

} // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), m_ui(std::make_unique<Ui::TMainForm>())
{
    setFont(Application::windowFont());
    m_ui->setupUi(this);
    OpenDialog = makeSchemeDialog(TFileDialog::Kind::Open, QStringLiteral("OpenDialog"), this);
    SaveDialog = makeSchemeDialog(TFileDialog::Kind::Save, QStringLiteral("SaveDialog"), this);

    m_ui->N1->setSeparator(true);
    QPalette statusColours = m_ui->StatusBar->palette();
    statusColours.setColor(QPalette::WindowText, Qt::black);
    m_ui->StatusBar->setPalette(statusColours);
    m_ui->lstWeapons->addItems(WeaponNames());
    m_ui->cmbAmmo->addItems(WeaponValueEntries(FieldKind::Ammo));
    m_ui->cmbPower->addItems(WeaponValueEntries(FieldKind::Power));
    m_ui->cmbDelay->addItems(WeaponValueEntries(FieldKind::Delay));
    m_ui->cmbCrate->addItems(WeaponValueEntries(FieldKind::Crate));
    keepOneSelected(m_ui->lstWeapons);
    // No label names the weapon list: a screen reader calls it by what it holds.
    m_ui->lstWeapons->setAccessibleName(QStringLiteral("Weapons"));
    exposeToScreenReaders(this);
    for (QComboBox* list : findChildren<QComboBox*>())
        setUpDropDownList(list, DropDownEntries, ItemHeight);
    // The menus are windows of their own: they take the window's font only when given it.
    for (QWidget* menu :
         std::initializer_list<QWidget*>{m_ui->MainMenu, m_ui->FileMenu, m_ui->Help1})
        menu->setFont(font());
    sizeLabelsToCaptions(this, LabelHeight);

    // A fixed client area of 632 x 373 under the menu; minimize but no maximize button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    m_ui->centralwidget->setFixedSize(ClientWidth, ClientHeight);
    setFixedSize(ClientWidth, ClientHeight + m_ui->MainMenu->sizeHint().height());
    m_ui->chkRoundTimeDisp->setFocus();
    // Centred on the whole screen when first shown; after that it stays where the user puts it.
    placeWhenShown(this, 2, true);
    new SchemeDrops(
        this, [this] { return takesCommands(); },
        [this](const FileName& fileName) {
            Application::runCommand([&] { openDropped(fileName); });
        });

    m_saves = std::make_unique<SaveCommands>(
        SaveDialog,
        QList<QAction*>{m_ui->OpenItem, m_ui->SaveItem, m_ui->SaveAsItem, m_ui->ExitItem},
        [this] { GetOptsFromForm(); });
    m_closeRules = std::make_unique<CloseRules>(closeRulesWindow());
    bindEvents();
    FormCreate(this);
}

TMainForm::~TMainForm()
{
    if (AboutBox && AboutBox->parent() == this)
        AboutBox = nullptr; // made by About1Click, and deleted with this window
}

void TMainForm::bindEvents()
{
    bind(m_ui->OpenItem, &QAction::triggered, &TMainForm::OpenItemClick);
    bind(m_ui->SaveItem, &QAction::triggered, &TMainForm::SaveItemClick);
    bind(m_ui->SaveAsItem, &QAction::triggered, &TMainForm::SaveAsItemClick);
    bind(m_ui->ExitItem, &QAction::triggered, &TMainForm::ExitItemClick);
    bind(m_ui->About1, &QAction::triggered, &TMainForm::About1Click);
    // The weapon list reports a selection the user makes; the value lists report a pick, never
    // a position the program sets.
    bind(m_ui->lstWeapons, &QListWidget::currentRowChanged, &TMainForm::lstWeaponsClick);
    bind(m_ui->cmbAmmo, &QComboBox::activated, &TMainForm::cmbAmmoChange);
    bind(m_ui->cmbPower, &QComboBox::activated, &TMainForm::cmbPowerChange);
    bind(m_ui->cmbDelay, &QComboBox::activated, &TMainForm::cmbDelayChange);
    bind(m_ui->cmbCrate, &QComboBox::activated, &TMainForm::cmbCrateChange);
    // Each edit is kept outside the program before the next input is handled, after the
    // handler that stores it (the weapon lists' come first, being bound first).
    onEveryEdit(this, [this] {
        if (!m_showing)
            recordEdits();
    });
    Application::onSessionSaveRequest(
        this, [this](TSessionRequest& request) { SessionSaveRequest(request); });
    Application::keepKeyboardFocus(this);
    Application::keepModalBoxesInReach(this);
    // Another program may destroy the window (xdotool windowclose, for one).
    Application::onWindowDestroyed(this, [this] { WindowLost(); });
    // The session manager ends a program by telling the application to quit, at log-off or
    // shut-down after a save request, or at once without one. Any other quit is only a request
    // to close the window, taken as the window takes one; once the window has closed, it ends
    // the program.
    Application::onQuitRequest(
        this, [this] { SessionEnd(); },
        [this] {
            if (!isVisible())
                return true;
            if (takesCloseRequests())
                QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            return false;
        });
}

Document::RecordAction TMainForm::recordEdits(bool keepUnchanged, bool sync)
{
    TScheme shown = Scheme;
    const bool allValues = transferOptions(this, shown, false, m_ui->cmbMineType);
    // Typed text that is not yet a value is an edit too: only the record keeps it.
    const bool changed = !allValues || shown != SavedScheme;
    return Document::recordEdits(shown, shownView(this), changed, keepUnchanged, sync);
}

void TMainForm::recoverRecord(const RecoveryStore::Found& found)
{
    Document::recover(found);
    SetOptsOnForm();
    {
        const QScopedValueRollback showing(m_showing, true);
        showView(this, found.record.view, m_ui->lstWeapons,
                 {m_ui->cmbAmmo, m_ui->cmbPower, m_ui->cmbDelay, m_ui->cmbCrate},
                 [this] { lstWeaponsClick(m_ui->lstWeapons); });
    }
    recordEdits();
}

void TMainForm::offerKeptEdits()
{
    ::offerKeptEdits(this, std::exchange(m_setAside, {}),
                     [this](const RecoveryStore::Found& found) { recoverRecord(found); });
}

bool TMainForm::restoreKept(const QByteArray& id)
{
    const std::optional<RecoveryStore::Found> found =
        Document::recovery().endedRecord(id, &m_setAside);
    if (!found)
        return false;
    recoverRecord(*found);
    return true;
}

void TMainForm::WindowLost()
{
    // Nothing is left to show the edits or a question in: the program ends at once, as at the
    // session's end, telling whoever started it that it did not end as asked.
    SessionEnd();
    QCoreApplication::exit(1);
}

void TMainForm::SessionSaveRequest(TSessionRequest& Request)
{
    m_closeRules->sessionSaveRequest(Request);
}

CloseRules::Window TMainForm::closeRulesWindow()
{
    CloseRules::Window window;
    window.takeOptions = [this] { GetOptsFromForm(); };
    window.askCloseQuestion = [this] {
        return MessageDlg(QStringLiteral("Do you want to save your changes?"), TMsgDlgType::Warning,
                          {TMsgDlgBtn::Yes, TMsgDlgBtn::No, TMsgDlgBtn::Cancel}, m_closeQuestion);
    };
    window.openQuestion = [this]() -> TMessageDialog* {
        return m_closeQuestion && m_closeQuestion->isVisible() ? m_closeQuestion.data() : nullptr;
    };
    window.save = [this] { return m_saves->save(); };
    window.busy = [this] { return m_saves->saving() || QApplication::activeModalWidget(); };
    window.ending = [this] { return m_sessionEnding; };
    window.keepForSession = [this] { recordEdits(true, true); };
    return window;
}

void TMainForm::SessionEnd()
{
    if (m_sessionEnding)
        return;
    // The program ends at once, without the change test or the close question: a box or a
    // dialog left open (the close question among them) is answered as cancelled.
    m_sessionEnding = true;
    Application::closeModals();
    close();
}

void TMainForm::FormCreate(QObject*)
{
    connect(THintTracker::instance(), &THintTracker::hintChanged, this,
            [this] { ShowHint(THintTracker::instance()); });
    // The template lies beside the executable, never in the current folder.
    const QString exe = Application::exeName();
    const QString folder = exe.left(exe.lastIndexOf(u'/') + 1);
    Document::loadTemplate(folder + QStringLiteral("default.wsc"));
    SetOptsOnForm();
}

void TMainForm::ShowHint(QObject*)
{
    m_ui->StatusBar->showMessage(THintTracker::instance()->hint());
}

void TMainForm::SetOptsOnForm()
{
    // What the program puts into the controls is no edit of the user's.
    const QScopedValueRollback showing(m_showing, true);
    showOptions(this, Scheme, m_ui->cmbMineType);

    {
        const QSignalBlocker quiet(m_ui->lstWeapons);
        m_ui->lstWeapons->setCurrentRow(0);
    }
    lstWeaponsClick(m_ui->lstWeapons);
}

void TMainForm::GetOptsFromForm()
{
    transferOptions(this, Scheme, true, m_ui->cmbMineType);
}

void TMainForm::lstWeaponsClick(QObject*)
{
    const QScopedValueRollback showing(m_showing, true);
    const int slot = selectedSlot(m_ui->lstWeapons);
    setItemIndex(m_ui->cmbAmmo, AmmoPositionOf(Scheme[byteOf(slot, WeaponField::Ammo)]));
    setItemIndex(m_ui->cmbPower, Scheme[byteOf(slot, WeaponField::Power)]);
    setItemIndex(m_ui->cmbCrate, Scheme[byteOf(slot, WeaponField::Crate)]);
    setItemIndex(m_ui->cmbDelay, Scheme[byteOf(slot, WeaponField::Delay)]);
}

void TMainForm::storeWeaponByte(WeaponField field, const QComboBox* list)
{
    // The position is checked where it is read, then the slot; only ammo maps it to a byte.
    const int position = RangeChecked(list->currentIndex(), 0, 255, list);
    const int slot = selectedSlot(m_ui->lstWeapons);
    Scheme[byteOf(slot, field)] =
        field == WeaponField::Ammo ? AmmoByteOf(position) : std::uint8_t(position);
}

void TMainForm::cmbAmmoChange(QObject*)
{
    storeWeaponByte(WeaponField::Ammo, m_ui->cmbAmmo);
}

void TMainForm::cmbPowerChange(QObject*)
{
    storeWeaponByte(WeaponField::Power, m_ui->cmbPower);
}

void TMainForm::cmbDelayChange(QObject*)
{
    storeWeaponByte(WeaponField::Delay, m_ui->cmbDelay);
}

void TMainForm::cmbCrateChange(QObject*)
{
    storeWeaponByte(WeaponField::Crate, m_ui->cmbCrate);
}

void TMainForm::OpenItemClick(QObject*)
{
    // Opening another file drops the edits: the user says first whether to save them.
    if (!m_closeRules->settleChanges() || !OpenDialog->Execute())
        return;
    const DialogName picked = nameFromDialog(OpenDialog->FileName);
    if (picked.found == DialogName::Found::Several)
        showFileError(QStringLiteral("open"), picked.name, severalFilesReason(picked));
    else
        openFile(picked.name);
}

FileResult TMainForm::loadScheme(const FileName& fileName)
{
    // A file that cannot be read changes nothing: the name, the scheme and the controls stay.
    const FileResult result = Document::open(fileName);
    if (result)
        SetOptsOnForm();
    return result;
}

void TMainForm::openFile(const FileName& fileName)
{
    if (const FileResult result = loadScheme(fileName); !result)
        showFileError(QStringLiteral("open"), fileName, result.error);
}

void TMainForm::openAtStart(const FileName& fileName)
{
    // Save and the warning name the file wherever the program's folder is later.
    const FileName path = fileName.absolute();
    const FileResult result = loadScheme(path);
    // Told over the window, as Open tells it.
    if (!result)
        Application::afterFirstPaint(this, [path, error = result.error] {
            Application::runCommand([&] { showFileError(QStringLiteral("open"), path, error); });
        });
}

void TMainForm::openDropped(const FileName& fileName)
{
    // As Open, with the file already picked.
    if (takesCommands() && m_closeRules->settleChanges())
        openFile(fileName);
}

void TMainForm::SaveItemClick(QObject*)
{
    m_saves->save();
}

void TMainForm::SaveAsItemClick(QObject*)
{
    m_saves->saveAs();
}

void TMainForm::ExitItemClick(QObject*)
{
    close();
}

void TMainForm::About1Click(QObject*)
{
    // Made on first use: nothing of it is needed to show the window.
    if (!AboutBox)
        AboutBox = new TAboutBox(this);
    AboutBox->exec();
}

void TMainForm::FormClose(QObject*, TCloseAction& Action)
{
    if (!m_closeRules->settleChanges())
        Action = TCloseAction::caNone;
    else if (SchemeChanged())
        Action = TCloseAction::caFree; // the edits may go
}

bool TMainForm::takesCloseRequests() const
{
    // The window ends only through the close question's answer: while the question, a warning,
    // a dialog or a save is under way, another request to close changes nothing.
    return m_sessionEnding ||
           (!m_closing && !m_saves->saving() && !QApplication::activeModalWidget());
}

bool TMainForm::takesCommands() const
{
    return !m_sessionEnding && !m_closing && !m_saves->saving() &&
           !QApplication::activeModalWidget();
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A close request reaches the window's system side first; Qt would take one that comes
    // while the window is already closing (the question is open) as granted, and end the
    // program, without asking the window.
    if (QWindow* handle = windowHandle())
        handle->installEventFilter(this);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched == windowHandle() && !takesCloseRequests()) {
        event->ignore();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (m_sessionEnding) {
        event->accept();
        return;
    }
    if (m_saves->saving()) {
        event->ignore();
        return;
    }
    TCloseAction action = TCloseAction::caHide;
    bool finished = false;
    m_closing = true;
    Application::runCommand([&] {
        FormClose(this, action);
        finished = true;
    });
    m_closing = false;
    // The session may have ended while the close question was open: the window closes then.
    if (m_sessionEnding || (finished && action != TCloseAction::caNone))
        event->accept();
    else
        event->ignore();
    // A close the user let happen settles the edits; a session's end keeps them.
    if (event->isAccepted() && !m_sessionEnding)
        Document::settle();
}
