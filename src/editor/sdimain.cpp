#include "editor/sdimain.h"

#include "ui_sdimain.h"

#include "about/about.h"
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
#include "toolkit/spinedit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTimer>
#include <QWindow>

TMainForm* MainForm = nullptr;

namespace {

constexpr int ClientWidth = 632;
constexpr int ClientHeight = 373;
constexpr int LabelHeight = 13;
constexpr int ItemHeight = 13;
constexpr int DropDownEntries = 8;
const QString SchemeFilter = QStringLiteral("All Files (*.*)|*.*|Scheme files (*.wsc)|*.wsc");
constexpr int SchemeFilterIndex = 2;
// How often a save waiting for another program's lock looks again, handling events between.
constexpr int LockPollMs = 20;
const QString CloseQuestion = QStringLiteral("Do you want to save your changes?");

int byteOf(int slot, WeaponField field)
{
    return WeaponBase + 4 * slot + int(field);
}

// Selects a list position; one beyond the last entry leaves nothing chosen.
void setItemIndex(QComboBox* list, int position)
{
    list->setCurrentIndex(position < list->count() ? position : -1);
}

int selectedSlot(const QListWidget* list)
{
    return RangeChecked(list->currentRow(), 0, WeaponCount - 1);
}

TFileDialog* makeSchemeDialog(TFileDialog::Kind kind, const QString& name, QObject* owner)
{
    auto* dialog = new TFileDialog(kind, owner);
    dialog->setObjectName(name);
    dialog->DefaultExt = QStringLiteral("wsc");
    dialog->Filter = SchemeFilter;
    dialog->FilterIndex = SchemeFilterIndex;
    return dialog;
}

void showFileError(const QString& what, const QString& fileName, const QString& reason)
{
    MessageDlg(QStringLiteral("Could not %1 \"%2\":\n%3.")
                   .arg(what, QDir::toNativeSeparators(fileName), reason),
               TMsgDlgType::Warning, {TMsgDlgBtn::OK});
}

// The scheme file a drop carries: one local file named *.wsc; empty for anything else.
QString droppedScheme(const QMimeData* data)
{
    const QList<QUrl> urls = data ? data->urls() : QList<QUrl>();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    const QFileInfo file(urls.first().toLocalFile());
    if (file.suffix().compare(QLatin1String("wsc"), Qt::CaseInsensitive) != 0 || file.isDir())
        return {};
    return file.filePath();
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
    sizeLabelsToCaptions();

    // A fixed client area of 632 x 373 under the menu; minimize but no maximize button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    m_ui->centralwidget->setFixedSize(ClientWidth, ClientHeight);
    setFixedSize(ClientWidth, ClientHeight + m_ui->MainMenu->sizeHint().height());
    m_ui->chkRoundTimeDisp->setFocus();
    // Centred on the whole screen when first shown; after that it stays where the user puts it.
    placeWhenShown(this, 2, true);
    setAcceptDrops(true);
    for (QWidget* child : findChildren<QWidget*>())
        if (child->acceptDrops())
            child->installEventFilter(this);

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

void TMainForm::WindowLost()
{
    // Nothing is left to show the edits or a question in: the program ends at once, as at the
    // session's end, telling whoever started it that it did not end as asked.
    SessionEnd();
    QCoreApplication::exit(1);
}

void TMainForm::SessionSaveRequest(TSessionRequest& Request)
{
    if (!Request.endsSession() || m_sessionEnding)
        return;
    TMessageDialog* openQuestion = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<TMessageDialog*>(window);
        if (box && box->isVisible() && box->text() == CloseQuestion)
            openQuestion = box;
    }
    if (openQuestion || changesAtStake())
        settleForSession(Request, openQuestion);
}

bool TMainForm::changesAtStake()
{
    // Edits that cannot be taken from the controls are at stake too: the user is asked, and
    // sees why they cannot be saved.
    try {
        GetOptsFromForm();
    } catch (const ERangeError&) {
        return true;
    }
    return SchemeChanged();
}

void TMainForm::settleForSession(TSessionRequest& request, TMessageDialog* openQuestion)
{
    // The answer may come while the session manager is still being asked.
    QPointer<TMessageDialog> question = openQuestion;
    std::optional<TMsgDlgBtn> answer;
    QEventLoop answered;
    if (question)
        connect(question, &QDialog::finished, &answered, [&] {
            answer = question->answer();
            answered.quit();
        });
    if (!request.mayInteract())
        return; // the program ends with the session, as where none may be asked
    if (!question && (m_saving || QApplication::activeModalWidget())) {
        // In the middle of another command (a dialog, a box, a save waiting for a lock): the
        // user finishes it first.
        request.cancelEnd();
        return;
    }
    if (question && !answer)
        answered.exec();
    bool goOn = false;
    Application::runCommand([&] { goOn = question ? actOnCloseAnswer(*answer) : settleChanges(); });
    if (question)
        m_settledForSession = goOn; // the command that asked goes on as this answer says
    if (!goOn)
        request.cancelEnd();
}

void TMainForm::SessionEnd()
{
    if (m_sessionEnding)
        return;
    // The program ends at once, without the change test or the close question: a box or a
    // dialog left open (the close question among them) is answered as cancelled.
    m_sessionEnding = true;
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            break;
    }
    close();
}

void TMainForm::sizeLabelsToCaptions()
{
    for (QLabel* label : findChildren<QLabel*>())
        label->resize(label->fontMetrics().horizontalAdvance(label->text()), LabelHeight);
}

void TMainForm::FormCreate(QObject*)
{
    connect(THintTracker::instance(), &THintTracker::hintChanged, this,
            [this] { ShowHint(THintTracker::instance()); });
    // The template lies beside the executable, never in the current folder.
    const QString exe = Application::exeName();
    const QString folder = exe.left(exe.lastIndexOf(u'/') + 1);
    // A missing or unreadable template is not reported: the window shows an all-zero scheme.
    static_cast<void>(LoadSchemeFile(folder + QStringLiteral("default.wsc")));
    SchemeFileName.clear();
    SetOptsOnForm();
}

void TMainForm::ShowHint(QObject*)
{
    m_ui->StatusBar->showMessage(THintTracker::instance()->hint());
}

void TMainForm::SetOptsOnForm()
{
    for (QObject* component : ownedComponents(this)) {
        const int tag = tagOf(component);
        if (tag < 1)
            continue;
        const std::uint8_t byte = Scheme[RangeChecked(tag, 0, SchemeSize - 1)];
        if (auto* check = qobject_cast<QCheckBox*>(component))
            check->setChecked(byte != 0);
        else if (auto* spin = qobject_cast<TSpinEdit*>(component))
            spin->setValue(byte);
        else if (auto* list = qobject_cast<QComboBox*>(component))
            setItemIndex(list, byte);
    }
    m_ui->cmbMineType->setCurrentIndex(HazardPositionOf(Scheme[MineTypeOffset]));

    {
        const QSignalBlocker quiet(m_ui->lstWeapons);
        m_ui->lstWeapons->setCurrentRow(0);
    }
    lstWeaponsClick(m_ui->lstWeapons);
}

void TMainForm::GetOptsFromForm()
{
    for (QObject* component : ownedComponents(this)) {
        const int tag = tagOf(component);
        if (tag < 1)
            continue;
        int value;
        if (auto* check = qobject_cast<QCheckBox*>(component))
            value = check->isChecked() ? 1 : 0;
        else if (auto* spin = qobject_cast<TSpinEdit*>(component))
            value = RangeChecked(spin->Value(), 0, 255, spin);
        else if (auto* list = qobject_cast<QComboBox*>(component))
            value = RangeChecked(list->currentIndex(), 0, 255, list);
        else
            continue;
        Scheme[RangeChecked(tag, 0, SchemeSize - 1, qobject_cast<QWidget*>(component))] =
            std::uint8_t(value);
    }
    const int hazards = RangeChecked(m_ui->cmbMineType->currentIndex(), 0, 255, m_ui->cmbMineType);
    Scheme[MineTypeOffset] = HazardBytes.at(hazards);
}

void TMainForm::lstWeaponsClick(QObject*)
{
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
    if (!settleChanges() || !OpenDialog->Execute())
        return;
    openFile(OpenDialog->FileName);
}

FileResult TMainForm::loadScheme(const QString& fileName)
{
    // A file that cannot be read changes nothing: the name, the scheme and the controls stay.
    FileIdentity identity;
    const FileResult result = LoadSchemeFile(fileName, &identity);
    if (!result)
        return result;
    SchemeFileName = fileName;
    m_known = {SchemeFileName, identity};
    SetOptsOnForm();
    return result;
}

void TMainForm::openFile(const QString& fileName)
{
    if (const FileResult result = loadScheme(fileName); !result)
        showFileError(QStringLiteral("open"), fileName, result.error);
}

void TMainForm::openAtStart(const QString& fileName)
{
    // Save and the warning name the file wherever the program's folder is later.
    const QString path = QDir::isAbsolutePath(fileName)
                             ? fileName
                             : QDir::currentPath() + QLatin1Char('/') + fileName;
    const FileResult result = loadScheme(path);
    // Told over the window, as Open tells it.
    if (!result)
        Application::afterFirstPaint(this, [path, error = result.error] {
            Application::runCommand([&] { showFileError(QStringLiteral("open"), path, error); });
        });
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    takeDrag(event);
}

void TMainForm::takeDrag(QDragMoveEvent* event)
{
    // Only what Open could start now: one scheme file, while no question, dialog or save is
    // under way. Anything else is refused, and the pointer says so.
    if (takesCommands() && !droppedScheme(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    const QString fileName = droppedScheme(event->mimeData());
    if (fileName.isEmpty() || !takesCommands()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The drop ends before the question: the program that dragged the file waits for its end.
    QTimer::singleShot(
        0, this, [this, fileName] { Application::runCommand([&] { openDropped(fileName); }); });
}

void TMainForm::openDropped(const QString& fileName)
{
    // As Open, with the file already picked.
    if (takesCommands() && settleChanges())
        openFile(fileName);
}

void TMainForm::SaveItemClick(QObject*)
{
    save();
}

void TMainForm::SaveAsItemClick(QObject*)
{
    saveAs();
}

bool TMainForm::save(bool askIfChangedOnDisk)
{
    if (SchemeFileName.isEmpty())
        return saveAs();
    GetOptsFromForm();
    FileIdentity written;
    bool declined = false;
    const FileResult result = saveWithoutFreezing(SchemeFileName, written, [&] {
        declined = askIfChangedOnDisk && !mayReplaceOnDisk(SchemeFileName);
        return !declined;
    });
    if (declined)
        return false;
    if (!result) {
        showFileError(QStringLiteral("save"), SchemeFileName, result.error);
        return false;
    }
    m_known = {SchemeFileName, written};
    return true;
}

bool TMainForm::saveAs()
{
    if (!SaveDialog->Execute())
        return false;
    // A Save As that does not save leaves the scheme's file name as it was.
    const QString previous = std::exchange(SchemeFileName, SaveDialog->FileName);
    bool saved = false;
    const auto restore = qScopeGuard([&] {
        if (!saved)
            SchemeFileName = previous;
    });
    // The user named the file just now: it is replaced without a question.
    saved = save(false);
    return saved;
}

bool TMainForm::mayReplaceOnDisk(const QString& fileName)
{
    // Only the file this window opened or saved has a state to compare; one that is gone is
    // simply written.
    if (fileName != m_known.name)
        return true;
    const FileIdentity now = SafeFile::identify(fileName, SchemeIdentityBytes);
    if (!now.exists || now == m_known.identity)
        return true;
    return MessageDlg(QStringLiteral("%1 has changed on disk since it was opened or saved.\n"
                                     "Replace it with this scheme?")
                          .arg(QDir::toNativeSeparators(fileName)),
                      TMsgDlgType::Warning, {TMsgDlgBtn::Yes, TMsgDlgBtn::No}) == TMsgDlgBtn::Yes;
}

FileResult TMainForm::saveWithoutFreezing(const QString& fileName, FileIdentity& written,
                                          const std::function<bool()>& mayWrite)
{
    // While another program holds the file's lock the window goes on drawing and its menus
    // open, but nothing can start a second save or close it.
    const QList<QAction*> fileCommands{m_ui->OpenItem, m_ui->SaveItem, m_ui->SaveAsItem,
                                       m_ui->ExitItem};
    m_saving = true;
    bool busy = false;
    const auto done = qScopeGuard([&] {
        m_saving = false;
        for (QAction* command : fileCommands)
            command->setEnabled(true);
        if (busy)
            QApplication::restoreOverrideCursor();
    });
    return SaveSchemeFile(
        fileName, &written,
        [&] {
            if (!busy) {
                busy = true;
                QApplication::setOverrideCursor(Qt::BusyCursor);
                for (QAction* command : fileCommands)
                    command->setEnabled(false);
            }
            QEventLoop wait;
            QTimer::singleShot(LockPollMs, &wait, &QEventLoop::quit);
            wait.exec();
        },
        [&] {
            // The lock is held: what is on disk now is what the write replaces.
            if (std::exchange(busy, false))
                QApplication::restoreOverrideCursor();
            return mayWrite();
        });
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
    if (!settleChanges())
        Action = TCloseAction::caNone;
    else if (SchemeChanged())
        Action = TCloseAction::caFree; // the edits may go
}

bool TMainForm::settleChanges()
{
    // The change test, then the close question: true when the scheme is unchanged, saved, or
    // may be dropped; false when the command that asked stops.
    GetOptsFromForm();
    if (!SchemeChanged())
        return true;
    m_settledForSession.reset();
    const TMsgDlgBtn answer = MessageDlg(CloseQuestion, TMsgDlgType::Warning,
                                         {TMsgDlgBtn::Yes, TMsgDlgBtn::No, TMsgDlgBtn::Cancel});
    if (const std::optional<bool> settled = std::exchange(m_settledForSession, std::nullopt))
        return *settled;
    return actOnCloseAnswer(answer);
}

bool TMainForm::actOnCloseAnswer(TMsgDlgBtn answer)
{
    switch (answer) {
    case TMsgDlgBtn::Yes:
        // Going on after a cancelled or failed save would lose the edits: stop instead.
        return save();
    case TMsgDlgBtn::No:
        return true;
    default:
        return false;
    }
}

bool TMainForm::takesCloseRequests() const
{
    // The window ends only through the close question's answer: while the question, a warning,
    // a dialog or a save is under way, another request to close changes nothing.
    return m_sessionEnding || (!m_closing && !m_saving && !QApplication::activeModalWidget());
}

bool TMainForm::takesCommands() const
{
    return !m_sessionEnding && !m_closing && !m_saving && !QApplication::activeModalWidget();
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
    // A number box takes dropped text; a scheme file dropped on it opens, as anywhere on the
    // window.
    if (watched != windowHandle() &&
        (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
         event->type() == QEvent::Drop) &&
        !droppedScheme(static_cast<QDropEvent*>(event)->mimeData()).isEmpty()) {
        if (event->type() == QEvent::Drop)
            dropEvent(static_cast<QDropEvent*>(event));
        else
            takeDrag(static_cast<QDragMoveEvent*>(event));
        return true;
    }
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
    if (m_saving) {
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
}
