#include "editor/sdimain.h"

#include "ui_sdimain.h"

#include "about/about.h"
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
#include "toolkit/spinedit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTimer>
#include <QWindow>

#include <sys/stat.h>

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

void showFileError(const QString& what, const FileName& fileName, const QString& reason)
{
    MessageDlg(QStringLiteral("Could not %1 \"%2\":\n%3.").arg(what, fileName.shown(), reason),
               TMsgDlgType::Warning, {TMsgDlgBtn::OK});
}

// The scheme file a drop carries: one local file named *.wsc, by the bytes its URI gives;
// empty for anything else.
FileName droppedScheme(const QMimeData* data)
{
    const QString uriList = QStringLiteral("text/uri-list");
    if (!data || !data->hasFormat(uriList))
        return {};
    const QList<QByteArray> uris = urisOfList(data->data(uriList));
    const std::optional<FileName> file =
        uris.size() == 1 ? localFileOfUri(uris.first()) : std::nullopt;
    if (!file || !file->lastPart().toLower().endsWith(".wsc"))
        return {};
    struct stat info
    {
    };
    if (::stat(file->bytes().constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return {};
    return *file;
}

// Whether a name the file dialog returned as text stands for a file: Qt's own look encodes the
// text as UTF-8, and misses a file whose name is not.
bool listedInDialog(const QString& text)
{
    return nameFromDialog(text).found != DialogName::Found::None;
}

} // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), m_ui(std::make_unique<Ui::TMainForm>())
{
    setFont(Application::windowFont());
    m_ui->setupUi(this);
    OpenDialog = makeSchemeDialog(TFileDialog::Kind::Open, QStringLiteral("OpenDialog"), this);
    OpenDialog->Exists = listedInDialog;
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
    recordEveryEdit();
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

void TMainForm::recordEveryEdit()
{
    // Each edit is kept outside the program before the next input is handled, after the
    // handler that stores it (the weapon lists' come first, being bound first).
    const auto record = [this] {
        if (!m_showing)
            recordEdits();
    };
    for (QObject* component : ownedComponents(this)) {
        if (auto* check = qobject_cast<QCheckBox*>(component))
            connect(check, &QCheckBox::toggled, this, record);
        else if (auto* spin = qobject_cast<TSpinEdit*>(component))
            connect(spin->edit(), &QLineEdit::textChanged, this, record);
        else if (auto* list = qobject_cast<QComboBox*>(component)) {
            connect(list, &QComboBox::currentIndexChanged, this, record);
            connect(list, &QComboBox::activated, this, record);
        } else if (auto* weapons = qobject_cast<QListWidget*>(component))
            connect(weapons, &QListWidget::currentRowChanged, this, record);
    }
}

QList<QPair<QString, QString>> TMainForm::shownView() const
{
    QList<QPair<QString, QString>> view;
    for (QObject* component : ownedComponents(const_cast<TMainForm*>(this))) {
        QString value;
        if (auto* check = qobject_cast<QCheckBox*>(component))
            value = check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        else if (auto* spin = qobject_cast<TSpinEdit*>(component))
            value = spin->text();
        else if (auto* list = qobject_cast<QComboBox*>(component))
            value = QString::number(list->currentIndex());
        else if (auto* weapons = qobject_cast<QListWidget*>(component))
            value = QString::number(weapons->currentRow());
        else
            continue;
        view.append({component->objectName(), value.left(RecoveryViewTextLimit)});
    }
    return view;
}

Document::RecordAction TMainForm::recordEdits(bool keepUnchanged, bool sync)
{
    TScheme shown = Scheme;
    const bool allValues = transferOptions(shown, false);
    // Typed text that is not yet a value is an edit too: only the record keeps it.
    const bool changed = !allValues || shown != SavedScheme;
    return Document::recordEdits(shown, shownView(), changed, keepUnchanged, sync);
}

void TMainForm::showView(const QList<QPair<QString, QString>>& view)
{
    // The weapon first, whose values come from the scheme; then what each control showed.
    const QScopedValueRollback showing(m_showing, true);
    QHash<QString, QString> shown;
    for (const auto& [name, value] : view)
        shown.insert(name, value);
    const auto position = [&](const QString& name, int count) -> std::optional<int> {
        bool number = false;
        const int at = shown.value(name).toInt(&number);
        return number && at >= -1 && at < count ? std::optional(at) : std::nullopt;
    };
    if (const auto row = position(m_ui->lstWeapons->objectName(), m_ui->lstWeapons->count());
        row && *row >= 0) {
        m_ui->lstWeapons->setCurrentRow(*row);
        lstWeaponsClick(m_ui->lstWeapons);
    }
    const QList<QComboBox*> weaponValues{m_ui->cmbAmmo, m_ui->cmbPower, m_ui->cmbDelay,
                                         m_ui->cmbCrate};
    for (QObject* component : ownedComponents(this)) {
        if (!shown.contains(component->objectName()))
            continue;
        const QString value = shown.value(component->objectName());
        if (auto* check = qobject_cast<QCheckBox*>(component)) {
            if (value == QLatin1String("0") || value == QLatin1String("1"))
                check->setChecked(value == QLatin1String("1"));
        } else if (auto* spin = qobject_cast<TSpinEdit*>(component)) {
            spin->edit()->setText(value);
        } else if (auto* list = qobject_cast<QComboBox*>(component)) {
            if (weaponValues.contains(list))
                continue;
            if (const auto at = position(list->objectName(), list->count()))
                list->setCurrentIndex(*at);
        }
    }
}

QString TMainForm::describeRecord(const RecoveryRecord& record) const
{
    QStringList lines;
    for (const SchemeField& field : SchemeFields())
        if (record.scheme[field.offset] != record.snapshot[field.offset])
            lines << FieldChangeText(field, record.snapshot[field.offset],
                                     record.scheme[field.offset]);
    // Text typed into a number box that is not a value yet, a pasted control character escaped.
    for (const auto& [name, value] : record.view) {
        const auto* spin = findChild<TSpinEdit*>(name);
        if (!spin || tagOf(spin) < 1 || tagOf(spin) >= SchemeSize)
            continue;
        const std::optional<int> number = TSpinEdit::parseInteger(value);
        if (number && *number >= 0 && *number <= 255)
            continue;
        for (const SchemeField& field : SchemeFields())
            if (field.offset == tagOf(spin))
                lines << QStringLiteral("%1: \"%2\" typed").arg(field.text, shownText(value));
    }
    constexpr int MostLines = 12;
    if (lines.size() > MostLines) {
        const qsizetype more = lines.size() - (MostLines - 1);
        lines = lines.mid(0, MostLines - 1);
        lines << QStringLiteral("and %1 more").arg(more);
    }
    const QString file =
        record.fileName.isEmpty() ? QStringLiteral("a new scheme") : shownName(record.fileName);
    const QString when = QDateTime::fromMSecsSinceEpoch(record.savedAtMs)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    QString text = QStringLiteral("Edits to %1 were kept when the program ended (last changed %2):")
                       .arg(file, when);
    for (const QString& line : lines)
        text += QStringLiteral("\n    ") + line;
    return text + QStringLiteral(
                      "\n\nRecover them? No discards them; Cancel keeps them for a later start.");
}

void TMainForm::recoverRecord(const RecoveryStore::Found& found)
{
    Document::recover(found);
    SetOptsOnForm();
    showView(found.record.view);
    recordEdits();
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

void TMainForm::offerKeptEdits()
{
    QList<SetAsideRecord> setAside = std::exchange(m_setAside, {});
    QList<RecoveryStore::Found> found = Document::recovery().endedRecords(&setAside);
    // A session's copy of an unchanged window is for the session to restore.
    found.removeIf([](const RecoveryStore::Found& one) {
        if (!one.record.changed)
            Document::recovery().release(one.id);
        return !one.record.changed;
    });
    // The file the program was started with comes first.
    const QByteArray opened = SchemeFileName.bytes();
    std::stable_partition(found.begin(), found.end(), [&](const RecoveryStore::Found& one) {
        return !opened.isEmpty() && one.record.fileName == opened;
    });
    QString notice;
    if (const FileResult& kept = Document::recovery().result(); !kept)
        notice = QStringLiteral("Edits cannot be kept for recovery in %1: %2.")
                     .arg(shownName(Document::recovery().folderPath()), kept.error);
    if (!setAside.isEmpty()) {
        if (!notice.isEmpty())
            notice += QStringLiteral("\n\n");
        notice += QStringLiteral("Recovery records that could not be trusted were set aside:");
        for (const SetAsideRecord& record : setAside)
            notice += QStringLiteral("\n    %1: %2").arg(shownName(record.name), record.why);
    }
    bool recovered = false;
    for (const RecoveryStore::Found& one : std::as_const(found)) {
        if (recovered) {
            Document::recovery().release(one.id);
            continue;
        }
        QString text = describeRecord(one.record);
        if (!notice.isEmpty())
            text = std::exchange(notice, QString()) + QStringLiteral("\n\n") + text;
        switch (MessageDlg(text, TMsgDlgType::Warning,
                           {TMsgDlgBtn::Yes, TMsgDlgBtn::No, TMsgDlgBtn::Cancel})) {
        case TMsgDlgBtn::Yes:
            recoverRecord(one);
            recovered = true;
            break;
        case TMsgDlgBtn::No:
            Document::recovery().discard(one.id);
            break;
        default:
            // A stray key loses nothing: this record and the rest wait for a later start.
            Document::recovery().release(one.id);
            recovered = true;
            break;
        }
    }
    if (!notice.isEmpty())
        MessageDlg(notice, TMsgDlgType::Warning, {TMsgDlgBtn::OK});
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
    m_editsDropped = false;
    settleSessionEnd(Request);
    // Whatever was asked, the session gets what it needs to bring the window back as it is:
    // the record, on the disk, and a command that restores it; edits the user just let go are
    // not kept. A record that cannot be kept leaves Qt's own command, which starts nothing.
    if (!m_editsDropped)
        recordEdits(true, true);
    const QByteArray id = Document::recovery().id();
    if (!id.isEmpty()) {
        const QString exe = Application::exeName();
        Request.setRestartCommand({exe, QStringLiteral("--restore"), QString::fromLatin1(id)});
    }
}

void TMainForm::settleSessionEnd(TSessionRequest& Request)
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
    transferOptions(Scheme, true);
}

bool TMainForm::transferOptions(TScheme& into, bool strict) const
{
    // Strict, the first value out of range raises the range error; otherwise its byte keeps
    // what it held, and the answer says that not every value could be taken.
    bool all = true;
    const auto checked = [&](int value, int low, int high, QWidget* control) {
        if (strict || (value >= low && value <= high))
            return RangeChecked(value, low, high, control);
        all = false;
        return -1;
    };
    for (QObject* component : ownedComponents(const_cast<TMainForm*>(this))) {
        const int tag = tagOf(component);
        if (tag < 1)
            continue;
        int value;
        if (auto* check = qobject_cast<QCheckBox*>(component))
            value = check->isChecked() ? 1 : 0;
        else if (auto* spin = qobject_cast<TSpinEdit*>(component))
            value = checked(spin->Value(), 0, 255, spin);
        else if (auto* list = qobject_cast<QComboBox*>(component))
            value = checked(list->currentIndex(), 0, 255, list);
        else
            continue;
        const int offset = checked(tag, 0, SchemeSize - 1, qobject_cast<QWidget*>(component));
        if (value >= 0 && offset >= 0)
            into[offset] = std::uint8_t(value);
    }
    const int hazards = checked(m_ui->cmbMineType->currentIndex(), 0, 255, m_ui->cmbMineType);
    if (hazards >= 0)
        into[MineTypeOffset] = HazardBytes.at(hazards);
    return all;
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
    if (!settleChanges() || !OpenDialog->Execute())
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
    const FileName fileName = droppedScheme(event->mimeData());
    if (fileName.isEmpty() || !takesCommands()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The drop ends before the question: the program that dragged the file waits for its end.
    QTimer::singleShot(
        0, this, [this, fileName] { Application::runCommand([&] { openDropped(fileName); }); });
}

void TMainForm::openDropped(const FileName& fileName)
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
    bool declined = false;
    const FileResult result = saveWithoutFreezing(SchemeFileName, [&] {
        declined = askIfChangedOnDisk && !mayReplaceOnDisk(SchemeFileName);
        return !declined;
    });
    if (declined)
        return false;
    if (!result) {
        showFileError(QStringLiteral("save"), SchemeFileName, result.error);
        return false;
    }
    return true;
}

bool TMainForm::saveAs()
{
    if (!SaveDialog->Execute())
        return false;
    const DialogName picked = nameFromDialog(SaveDialog->FileName);
    if (picked.found == DialogName::Found::Several) {
        showFileError(QStringLiteral("save"), picked.name, severalFilesReason(picked));
        return false;
    }
    // A Save As that does not save leaves the scheme's file name as it was.
    const FileName previous = std::exchange(SchemeFileName, picked.name);
    bool saved = false;
    const auto restore = qScopeGuard([&] {
        if (!saved)
            SchemeFileName = previous;
    });
    // The user named the file just now: it is replaced without a question.
    saved = save(false);
    return saved;
}

bool TMainForm::mayReplaceOnDisk(const FileName& fileName)
{
    if (!Document::changedOnDisk(fileName))
        return true;
    return MessageDlg(QStringLiteral("%1 has changed on disk since it was opened or saved.\n"
                                     "Replace it with this scheme?")
                          .arg(fileName.shown()),
                      TMsgDlgType::Warning, {TMsgDlgBtn::Yes, TMsgDlgBtn::No}) == TMsgDlgBtn::Yes;
}

FileResult TMainForm::saveWithoutFreezing(const FileName& fileName,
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
    return Document::save(
        fileName,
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
        Document::settle();
        m_editsDropped = true;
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
    // A close the user let happen settles the edits; a session's end keeps them.
    if (event->isAccepted() && !m_sessionEnding)
        Document::settle();
}
