#include "fixture.h"

#include "app/arguments.h"
#include "names.h"
#include "scheme/safefile.h"
#include "schemefiles.h"
#include "toolkit/filedialog.h"
#include "toolkit/messagedlg.h"
#include "toolkit/seams.h"
#include "toolkit/session.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Presses keys one after the other in the focused widget, as a user types them: "Tab",
// "Shift+Tab", "Return", "Space", "Escape", "Alt+N", or a single letter.
void typeKeys(const QStringList& keys)
{
    for (const QString& name : keys) {
        QWidget* target = QApplication::focusWidget();
        QVERIFY2(target, qPrintable("no focus for " + name));
        const QKeyCombination combo = QKeySequence::fromString(name)[0];
        QTest::keyClick(target, combo.key(), combo.keyboardModifiers());
    }
}

// Takes the file's lock in another process, as a running `zarnock-scheme set` does, and holds it
// until release() or the end of the scope.
class LockHolder
{
  public:
    explicit LockHolder(const QString& file)
    {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        const QByteArray name = QFile::encodeName(file);
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(release[1]); // the lock goes when the test closes its end
            const int fd = ::open(name.constData(), O_RDONLY);
            char c = 'x';
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], &c, 1) != 1)
                ::_exit(1);
            while (::read(release[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        pollfd wait{ready[0], POLLIN, 0};
        char c;
        m_held = ::poll(&wait, 1, 5000) == 1 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~LockHolder()
    {
        release();
        if (m_child > 0 && !m_held)
            ::kill(m_child, SIGKILL); // it may wait for the lock for ever
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }
    bool held() const { return m_held; }
    void release()
    {
        if (m_release >= 0)
            ::close(std::exchange(m_release, -1));
    }

  private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_held = false;
};

// Records and closes every message box that opens over the dialog while it lives, so that a
// dialog that refuses a name can never leave the test waiting.
// A save request of the session manager: a checkpoint or the first step of the session's end,
// granting the program the user or not, as the session manager answers.
class SessionRequest : public TSessionRequest
{
  public:
    SessionRequest(bool ends, bool grants) : m_ends(ends), m_grants(grants) {}
    bool endsSession() const override { return m_ends; }
    bool mayInteract() override
    {
        ++asked;
        return m_grants;
    }
    void cancelEnd() override { cancelled = true; }

    int asked = 0;
    bool cancelled = false;

  private:
    bool m_ends;
    bool m_grants;
};

// Another program writes bytes over the start of the file in place, then sets its times back,
// as `touch -r` would: only the inode's change time and the bytes show it.
void writeBehindTheTimes(const QString& file, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(file);
    struct stat before
    {
    };
    QCOMPARE(::stat(name.constData(), &before), 0);
    const int fd = ::open(name.constData(), O_WRONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0), ssize_t(bytes.size()));
    ::close(fd);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
}

void catchBoxesOver(QWidget* dialog, QStringList& texts)
{
    auto* timer = new QTimer(dialog);
    QObject::connect(timer, &QTimer::timeout, dialog, [dialog, &texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->parentWidget() == dialog) {
            texts << box->text();
            box->reject();
        }
    });
    timer->start(20);
}

// Types a name into a real file dialog and presses Enter: the dialog accepts it or stays open
// (it is then cancelled). Any box it shows is recorded in boxes.
void typeIntoDialog(QWidget* modal, const QString& folder, const QString& name, QStringList& boxes)
{
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog);
    dialog->setDirectory(folder);
    QVERIFY(folderListed(dialog, folder));
    catchBoxesOver(dialog, boxes);
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
    static_cast<void>(
        QTest::qWaitFor([&] { return !dialog->isVisible() || !boxes.isEmpty(); }, 1000));
    if (dialog->isVisible())
        dialog->reject();
}

// The names a real file dialog lists in the folder it shows, sorted.
QStringList listedNames(QFileDialog* dialog)
{
    auto* view = dialog->findChild<QTreeView*>("treeView");
    QStringList names;
    for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
        names << view->model()->index(r, 0, view->rootIndex()).data().toString();
    names.sort();
    return names;
}

// Types into a real file dialog's name box, key by key as a user does, and presses Enter. The
// keys go to the dialog's window, which hands them on as the window system's keys: to the name
// box, or to the list of its completions while that is open.
void typeAndEnter(QFileDialog* dialog, const QString& typed)
{
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    name->setFocus();
    QTRY_VERIFY(name->hasFocus());
    name->clear();
    for (const QChar c : typed)
        QTest::keyClick(dialog->windowHandle(), c.toLatin1());
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
}

// The names in a folder, by their bytes.
QList<QByteArray> entriesOf(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir))
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                names.append(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A text/uri-list as a drop from another program brings it: the bytes as sent (QMimeData's own
// setData would mend them through QUrl).
class UriListDrop : public QMimeData
{
  public:
    explicit UriListDrop(const QByteArray& list) : m_list(list) {}
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString& type) const override { return type == "text/uri-list"; }

  protected:
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        return type == "text/uri-list" ? QVariant(m_list) : QVariant();
    }

  private:
    QByteArray m_list;
};

// Drags data onto the window and drops it, as a file manager's drag arrives; whether it was
// taken.
bool dropOn(QWidget* on, const QMimeData& data)
{
    const QPoint at = on->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

// In a real file dialog showing folder, picks the one entry listed as text, as a click in the
// list does, and presses the dialog's Open or Save button. Any box it shows is recorded.
void pickInDialog(QWidget* modal, const QString& folder, const QString& text, QStringList& boxes)
{
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog);
    dialog->setDirectory(folder);
    QVERIFY(folderListed(dialog, folder));
    catchBoxesOver(dialog, boxes);
    auto* view = dialog->findChild<QTreeView*>("treeView");
    QModelIndex picked;
    for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r) {
        const QModelIndex index = view->model()->index(r, 0, view->rootIndex());
        if (index.data().toString() == text)
            picked = index;
    }
    if (picked.isValid()) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(picked).center());
    } else {
        // Qt lists no entry whose decoded name leads nowhere (U+FFFD's UTF-8 names no file): the
        // user types the name as the dialog would show it.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        name->setFocus();
        name->setText(text);
    }
    auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
    QAbstractButton* accept =
        buttons->button(dialog->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                        : QDialogButtonBox::Save);
    QTRY_VERIFY(accept->isEnabled());
    QTest::mouseClick(accept, Qt::LeftButton);
    static_cast<void>(
        QTest::qWaitFor([&] { return !dialog->isVisible() || !boxes.isEmpty(); }, 1000));
    if (dialog->isVisible())
        dialog->reject();
}

ino_t inodeOf(const QString& path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

class TestFiles : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void dialogSettings();
    void openLoadsAndShows();
    void openCancelledChangesNothing();
    void openFailureWarnsAndKeepsEverything_data();
    void openFailureWarnsAndKeepsEverything();
    void saveWritesWithoutDialog();
    void saveFailureWarnsAndStaysChanged();
    void saveAsReplacesAndNamesTheFile();
    void saveAsCancelledOrFailedKeepsName();
    void close_data();
    void close();
    void checkBoxByteOfTwoCountsAsChange();
    void closeQuestionBox();
    void realOpenDialog();
    void realSaveDialog();
    void dialogsShowColumnsWhole_data();
    void dialogsShowColumnsWhole();
    void plainListKeepsDialogWidth();
    void openTakesNameAsTypedFirst_data();
    void openTakesNameAsTypedFirst();
    void nameTooLongIsRefused_data();
    void nameTooLongIsRefused();
    void closeQuestionKeys_data();
    void closeQuestionKeys();
    void sessionCheckpointKeepsEverything();
    void sessionEndEndsAtOnce_data();
    void sessionEndEndsAtOnce();
    void sessionEndAsks_data();
    void sessionEndAsks();
    void sessionEndWithTheQuestionOpen_data();
    void sessionEndWithTheQuestionOpen();
    void openAsksFirst_data();
    void openAsksFirst();
    void dropOpensOneScheme_data();
    void dropOpensOneScheme();
    void sequences_data();
    void sequences();
    void otherQuitOnlyRequestsClose_data();
    void otherQuitOnlyRequestsClose();
    void filterPickKeepsTypedName_data();
    void filterPickKeepsTypedName();
    void typedPatternFilters_data();
    void typedPatternFilters();
    void typedFolderIsEntered_data();
    void typedFolderIsEntered();
    void longWarningFitsOnScreen();
    void seamsNeverWait();
    void typedNumberOutOfRangeSurvivesSaveAsDialog();
    void rangeErrorInSaveAsKeepsName();
    void boxesShowTheirIcons_data();
    void boxesShowTheirIcons();
    void boxCentredOnScreenNotOverWindow();
    void boxesFitTheirCaption_data();
    void boxesFitTheirCaption();
    void saveWaitsForLockWithoutFreezing();
    void unwritableFileWarnsAndStaysChanged_data();
    void unwritableFileWarnsAndStaysChanged();
    void writeOnlyFileIsToldByItsTimes_data();
    void writeOnlyFileIsToldByItsTimes();
    void changedOnDiskAsks_data();
    void changedOnDiskAsks();
    void changeDuringLockWaitAsks();
    void saveLeavesAnotherUsersFileAtSideName_data();
    void saveLeavesAnotherUsersFileAtSideName();
    void namesEveryWayIn_data();
    void namesEveryWayIn();
    void boxesShowNamesSafely_data();
    void boxesShowNamesSafely();
    void dropTakesLocalFileUris_data();
    void dropTakesLocalFileUris();

  private:
    QAction* item(const char* name) const { return m_f->form->findChild<QAction*>(name); }
    QString path(const QString& name) const { return m_dir->filePath(name); }
    std::unique_ptr<FormFixture> m_f;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_f = std::make_unique<FormFixture>();
    m_f->show(sampleScheme());
    QVERIFY(showAndWait(m_f->form.get()));
}

void TestFiles::cleanup()
{
    m_f.reset();
    m_dir.reset();
}

void TestFiles::dialogSettings()
{
    for (TFileDialog* d : {m_f->form->OpenDialog, m_f->form->SaveDialog}) {
        QCOMPARE(d->DefaultExt, QString("wsc"));
        QCOMPARE(d->Filter, QString("All Files (*.*)|*.*|Scheme files (*.wsc)|*.wsc"));
        QCOMPARE(d->FilterIndex, 2);
        QVERIFY(d->FileName.isEmpty());
    }
    QCOMPARE(m_f->form->OpenDialog->kind(), TFileDialog::Kind::Open);
    QCOMPARE(m_f->form->SaveDialog->kind(), TFileDialog::Kind::Save);
}

void TestFiles::openLoadsAndShows()
{
    TScheme s = sampleScheme();
    s[10] = 1;
    s[27] = 90;
    writeFile(path("a.wsc"), bytesOf(s));
    m_f->get<QListWidget>("lstWeapons")->setCurrentRow(4);
    TFileDialog::setNextResult(path("a.wsc"));
    item("OpenItem")->trigger();
    QCOMPARE(SchemeFileName, path("a.wsc"));
    QCOMPARE(Scheme, s);
    QVERIFY(m_f->get<QCheckBox>("chkFallDamage")->isChecked());
    QCOMPARE(m_f->get<QWidget>("spnTurnTime")->findChild<QLineEdit*>()->text(), QString("90"));
    QCOMPARE(m_f->get<QListWidget>("lstWeapons")->currentRow(), 0);
    // Open, change nothing, close: no question.
    m_f->form->GetOptsFromForm();
    QVERIFY(!SchemeChanged());
    // The save dialog is not given the opened name.
    QVERIFY(m_f->form->SaveDialog->FileName.isEmpty());
}

void TestFiles::openCancelledChangesNothing()
{
    SchemeFileName = path("keep.wsc");
    const TScheme before = Scheme;
    TFileDialog::setNextResult(std::nullopt);
    item("OpenItem")->trigger();
    QCOMPARE(SchemeFileName, path("keep.wsc"));
    QCOMPARE(Scheme, before);
}

void TestFiles::openFailureWarnsAndKeepsEverything_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("directory") << "directory";
}

void TestFiles::openFailureWarnsAndKeepsEverything()
{
    QFETCH(QString, kind);
    const QString target = path("bad.wsc");
    if (kind == "directory")
        QVERIFY(QDir().mkdir(target));
    SchemeFileName = path("current.wsc");
    m_f->get<QCheckBox>("chkBlood")->toggle(); // an on-screen edit
    const bool blood = m_f->get<QCheckBox>("chkBlood")->isChecked();
    Scheme[WeaponBase] = 77;      // a weapon edit
    m_f->form->GetOptsFromForm(); // as the change test before the question does
    const TScheme scheme = Scheme, saved = SavedScheme;

    setNextMessageAnswer(TMsgDlgBtn::No); // drop the edits: only a file read replaces them
    TFileDialog::setNextResult(target);
    setNextMessageAnswer(TMsgDlgBtn::OK);
    item("OpenItem")->trigger();
    QVERIFY(lastMessageText().contains(target));
    QVERIFY(lastMessageText().contains(kind == "missing" ? "No such file" : "directory"));
    QCOMPARE(SchemeFileName, path("current.wsc"));
    QCOMPARE(Scheme, scheme);
    QCOMPARE(SavedScheme, saved);
    QCOMPARE(m_f->get<QCheckBox>("chkBlood")->isChecked(), blood);
}

void TestFiles::saveWritesWithoutDialog()
{
    SchemeFileName = path("s.wsc");
    m_f->get<QCheckBox>("chkArtilleryMode")->setChecked(true);
    item("SaveItem")->trigger(); // a dialog would wait for an answer that never comes
    TScheme expected = sampleScheme();
    expected[11] = 1;
    QCOMPARE(readFile(path("s.wsc")), bytesOf(expected));
    QCOMPARE(SavedScheme, expected);
    QVERIFY(!SchemeChanged());
}

void TestFiles::saveFailureWarnsAndStaysChanged()
{
    writeFile(path("plain"), bytesOf(TScheme{}));
    SchemeFileName = path("plain/s.wsc");
    m_f->get<QCheckBox>("chkArtilleryMode")->toggle();
    setNextMessageAnswer(TMsgDlgBtn::OK);
    item("SaveItem")->trigger();
    QVERIFY(lastMessageText().contains(path("plain/s.wsc")));
    QVERIFY(SchemeChanged());
    QCOMPARE(SchemeFileName, path("plain/s.wsc"));
}

void TestFiles::saveAsReplacesAndNamesTheFile()
{
    writeFile(path("old.wsc"), bytesOf(TScheme{}));
    SchemeFileName = path("first.wsc");
    TFileDialog::setNextResult(path("old.wsc"));
    item("SaveAsItem")->trigger();
    QCOMPARE(readFile(path("old.wsc")), bytesOf(sampleScheme()));
    QCOMPARE(SchemeFileName, path("old.wsc"));
    // Save afterwards writes to that name without a dialog.
    m_f->get<QCheckBox>("chkBlood")->toggle();
    item("SaveItem")->trigger();
    QCOMPARE(readFile(path("old.wsc")), bytesOf(Scheme));
    QVERIFY(!QFile::exists(path("first.wsc")));
}

void TestFiles::saveAsCancelledOrFailedKeepsName()
{
    SchemeFileName = path("mine.wsc");
    TFileDialog::setNextResult(std::nullopt);
    item("SaveAsItem")->trigger();
    QCOMPARE(SchemeFileName, path("mine.wsc"));

    writeFile(path("plain"), bytesOf(TScheme{}));
    m_f->get<QCheckBox>("chkBlood")->toggle();
    TFileDialog::setNextResult(path("plain/x.wsc"));
    setNextMessageAnswer(TMsgDlgBtn::OK);
    item("SaveAsItem")->trigger();
    QVERIFY(lastMessageText().contains(path("plain/x.wsc")));
    QCOMPARE(SchemeFileName, path("mine.wsc"));
    QVERIFY(SchemeChanged());
    QVERIFY(!QFile::exists(path("mine.wsc")));
}

void TestFiles::close_data()
{
    // How the scheme stands, the answer, what the save dialog does, and the outcome.
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("named");
    QTest::addColumn<QString>("answer"); // "", "yes", "no", "cancel"
    QTest::addColumn<QString>("dialog"); // "", "accept", "cancel", "unwritable"
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("written"); // the file that holds the scheme afterwards, or ""
    QTest::newRow("unchanged") << false << false << ""
                               << "" << true << "";
    QTest::newRow("cancel") << true << true << "cancel"
                            << "" << false << "";
    QTest::newRow("no") << true << true << "no"
                        << "" << true << "";
    QTest::newRow("yes with a name") << true << true << "yes"
                                     << "" << true << "named.wsc";
    QTest::newRow("yes, dialog accepted") << true << false << "yes"
                                          << "accept" << true << "picked.wsc";
    QTest::newRow("yes, dialog cancelled") << true << false << "yes"
                                           << "cancel" << false << "";
    QTest::newRow("yes, save fails") << true << false << "yes"
                                     << "unwritable" << false << "";
}

void TestFiles::close()
{
    QFETCH(bool, changed);
    QFETCH(bool, named);
    QFETCH(QString, answer);
    QFETCH(QString, dialog);
    QFETCH(bool, closes);
    QFETCH(QString, written);
    writeFile(path("plain"), bytesOf(TScheme{}));
    if (named)
        SchemeFileName = path("named.wsc");
    if (changed)
        m_f->get<QCheckBox>("chkFallDamage")->toggle();
    const bool fallDamage = m_f->get<QCheckBox>("chkFallDamage")->isChecked();
    const QString before = lastMessageText();
    if (!answer.isEmpty())
        setNextMessageAnswer(answer == "yes"  ? TMsgDlgBtn::Yes
                             : answer == "no" ? TMsgDlgBtn::No
                                              : TMsgDlgBtn::Cancel);
    if (dialog == "accept")
        TFileDialog::setNextResult(path("picked.wsc"));
    else if (dialog == "cancel")
        TFileDialog::setNextResult(std::nullopt);
    else if (dialog == "unwritable") {
        TFileDialog::setNextResult(path("plain/x.wsc"));
        setNextMessageAnswer(TMsgDlgBtn::OK); // the warning
    }

    item("ExitItem")->trigger();
    QCOMPARE(!m_f->form->isVisible(), closes);
    if (answer.isEmpty())
        QCOMPARE(lastMessageText(), before);
    else if (dialog != "unwritable")
        QCOMPARE(lastMessageText(), QString("Do you want to save your changes?"));
    if (!written.isEmpty())
        QCOMPARE(readFile(path(written)), bytesOf(Scheme));
    for (const QString name : {"named.wsc", "picked.wsc"})
        if (name != written)
            QVERIFY(!QFile::exists(path(name)));
    if (!closes) {
        QCOMPARE(m_f->get<QCheckBox>("chkFallDamage")->isChecked(), fallDamage);
        QVERIFY(SchemeChanged());
        QCOMPARE(SchemeFileName, named ? path("named.wsc") : QString());
    }
}

void TestFiles::checkBoxByteOfTwoCountsAsChange()
{
    TScheme s = sampleScheme();
    s[8] = 2;
    writeFile(path("two.wsc"), bytesOf(s));
    TFileDialog::setNextResult(path("two.wsc"));
    item("OpenItem")->trigger();
    setNextMessageAnswer(TMsgDlgBtn::Yes);
    item("ExitItem")->trigger();
    QCOMPARE(lastMessageText(), QString("Do you want to save your changes?"));
    QVERIFY(!m_f->form->isVisible());
    QCOMPARE(int(readFile(path("two.wsc")).at(8)), 1);
}

void TestFiles::closeQuestionBox()
{
    m_f->get<QCheckBox>("chkFallDamage")->toggle();
    QString caption, text;
    QStringList buttons;
    bool yesDefault = false, warning = false;
    onNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<TMessageDialog*>(modal);
        QVERIFY(box);
        caption = box->windowTitle();
        text = box->findChild<QLabel*>("Message")->text();
        warning = box->type() == TMsgDlgType::Warning;
        QList<QPushButton*> all = box->findChildren<QPushButton*>();
        std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        for (auto* b : all)
            buttons << b->text();
        yesDefault = static_cast<QPushButton*>(box->button(TMsgDlgBtn::Yes))->isDefault();
        QTest::keyClick(box, Qt::Key_Escape); // Escape answers Cancel
    });
    QVERIFY(!m_f->form->close());
    QCOMPARE(caption, QString("Warning"));
    QCOMPARE(text, QString("Do you want to save your changes?"));
    QCOMPARE(buttons, QStringList({"&Yes", "&No", "Cancel"}));
    QVERIFY(yesDefault);
    QVERIFY(warning);
    QVERIFY(m_f->form->isVisible());

    // Enter answers Yes, the default: with no name the save dialog comes next.
    TFileDialog::setNextResult(path("enter.wsc"));
    onNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
    QVERIFY(m_f->form->close());
    QVERIFY(QFile::exists(path("enter.wsc")));
}

void TestFiles::realOpenDialog()
{
    TScheme s = sampleScheme();
    s[27] = 33;
    writeFile(path("real.wsc"), bytesOf(s));
    writeFile(path("README"), bytesOf(TScheme{})); // a name without a dot
    QStringList filters, listedAll, listedSchemes;
    QString selectedFilter;
    QPoint offset;
    onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        filters = dialog->nameFilters();
        selectedFilter = dialog->selectedNameFilter();
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        const auto placed = [&] {
            const QRect screen = dialog->screen()->geometry();
            const QRect frame = dialog->frameGeometry();
            offset = {frame.center().x() - screen.center().x(),
                      frame.top() - (screen.height() - frame.height()) / 3};
            return qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1;
        };
        static_cast<void>(QTest::qWaitFor(placed, 10000)); // checked below
        dialog->setDirectory(m_dir->path());
        auto listed = [this, dialog] {
            static_cast<void>(folderListed(dialog, m_dir->path())); // the lists are checked
            return listedNames(dialog);
        };
        listedSchemes = listed();
        auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Up); // the user picks "All Files (*.*)"
        listedAll = listed();
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        name->setText(path("real.wsc"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    item("OpenItem")->trigger();
    QCOMPARE(filters, QStringList({"All Files (*.*)", "Scheme files (*.wsc)"}));
    QCOMPARE(selectedFilter, QString("Scheme files (*.wsc)"));
    QVERIFY(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1);
    QCOMPARE(listedSchemes, QStringList({"real.wsc"}));
    QCOMPARE(listedAll, QStringList({"README", "real.wsc"}));
    QCOMPARE(SchemeFileName, path("real.wsc"));
    QCOMPARE(int(Scheme[27]), 33);
    QCOMPARE(m_f->form->OpenDialog->FilterIndex, 1);

    // The next run offers the name and filter last accepted; a cancel keeps them.
    QString offeredName, offeredFilter;
    onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        offeredName = dialog->selectedFiles().value(0);
        offeredFilter = dialog->selectedNameFilter();
        dialog->reject();
    });
    item("OpenItem")->trigger();
    QCOMPARE(offeredName, path("real.wsc"));
    QCOMPARE(offeredFilter, QString("All Files (*.*)"));
    QCOMPARE(m_f->form->OpenDialog->FileName, path("real.wsc"));
    QCOMPARE(m_f->form->OpenDialog->FilterIndex, 1);
}

void TestFiles::realSaveDialog()
{
    writeFile(path("exists.wsc"), bytesOf(TScheme{}));
    QString offered = "<not run>";
    onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        offered = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
        dialog->setDirectory(m_dir->path());
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        name->setText("fresh"); // no extension typed
        QTest::keyClick(name, Qt::Key_Return);
    });
    item("SaveAsItem")->trigger();
    QCOMPARE(offered, QString()); // a fresh window offers no name
    QCOMPARE(SchemeFileName, path("fresh.wsc"));
    QCOMPARE(readFile(path("fresh.wsc")), bytesOf(Scheme));

    // An existing file is replaced without a question.
    onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        offered = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
        QVERIFY(folderListed(dialog, dialog->directory().absolutePath()));
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        name->setText(path("exists.wsc"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    item("SaveAsItem")->trigger();
    QCOMPARE(offered, QString("fresh.wsc"));
    QCOMPARE(readFile(path("exists.wsc")), bytesOf(Scheme));
    QVERIFY(m_f->form->OpenDialog->FileName.isEmpty());

    // A name in a folder that does not exist is refused in the dialog, which stays open.
    bool refused = false, stayed = false;
    onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(folderListed(dialog, dialog->directory().absolutePath()));
        onNextModal([&](QWidget* box) {
            refused = qobject_cast<QMessageBox*>(box) && box->parentWidget() == dialog;
            QTest::keyClick(box, Qt::Key_Return);
        });
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        name->setText(path("no/such/folder/x.wsc"));
        QTest::keyClick(name, Qt::Key_Return);
        stayed = dialog->isVisible();
        dialog->reject();
    });
    item("SaveAsItem")->trigger();
    QVERIFY(refused);
    QVERIFY(stayed);
    QCOMPARE(SchemeFileName, path("exists.wsc"));
}

void TestFiles::dialogsShowColumnsWhole_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Open") << "OpenItem";
    QTest::newRow("Save As") << "SaveAsItem";
}

namespace {

// The details list's columns that are cut: narrower than their title or entries need, or
// reaching past the list's visible part; empty when every column shows whole. Counts the columns.
QStringList cutColumns(QFileDialog* dialog, int& columns)
{
    auto* view = dialog->findChild<QTreeView*>("treeView");
    QHeaderView* header = view->header();
    QStringList cut;
    columns = 0;
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        ++columns;
        const QString title = view->model()->headerData(c, Qt::Horizontal).toString();
        const int needed = std::max(header->sectionSizeHint(c),
                                    static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c));
        if (header->sectionSize(c) < needed ||
            header->sectionViewportPosition(c) + header->sectionSize(c) > view->viewport()->width())
            cut << QString("%1 (%2 of %3 at %4 in %5)")
                       .arg(title)
                       .arg(header->sectionSize(c))
                       .arg(needed)
                       .arg(header->sectionViewportPosition(c))
                       .arg(view->viewport()->width());
    }
    return cut;
}

} // namespace

void TestFiles::dialogsShowColumnsWhole()
{
    QFETCH(QString, command);
    writeFile(path("a-scheme-with-a-longer-name.wsc"), bytesOf(TScheme{}));
    QDir(m_dir->path()).mkdir("folder");
    QStringList cut;
    int columns = 0;
    onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        dialog->setDirectory(m_dir->path());
        QVERIFY(folderListed(dialog, m_dir->path()));
        // The dialog fits its columns once the folder has loaded; what is cut then is checked.
        static_cast<void>(
            QTest::qWaitFor([&] { return (cut = cutColumns(dialog, columns)).isEmpty(); }, 10000));
        dialog->reject();
    });
    item(command.toLatin1().constData())->trigger();
    QCOMPARE(columns, 4); // Name, Size, Type, Date Modified
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));
}

void TestFiles::plainListKeepsDialogWidth()
{
    // The user picks the plain list, which the dialogs remember: the next dialog keeps its width
    // (it measured the hidden details list, and grew to the screen's width), and picking the
    // details again shows the columns whole.
    writeFile(path("a-scheme-with-a-longer-name.wsc"), bytesOf(TScheme{}));
    int detailsWidth = 0, listWidth = 0, columns = 0;
    QStringList cut;
    onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        dialog->setDirectory(m_dir->path());
        QVERIFY(folderListed(dialog, m_dir->path()));
        static_cast<void>(
            QTest::qWaitFor([&] { return cutColumns(dialog, columns).isEmpty(); }, 10000));
        detailsWidth = dialog->width();
        QTest::mouseClick(dialog->findChild<QToolButton*>("listModeButton"), Qt::LeftButton);
        QTRY_VERIFY(!dialog->findChild<QTreeView*>("treeView")->isVisible());
        dialog->reject();
    });
    item("OpenItem")->trigger();
    onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        dialog->setDirectory(m_dir->path());
        QVERIFY(folderListed(dialog, m_dir->path()));
        listWidth = dialog->width();
        QTest::mouseClick(dialog->findChild<QToolButton*>("detailModeButton"), Qt::LeftButton);
        static_cast<void>(
            QTest::qWaitFor([&] { return (cut = cutColumns(dialog, columns)).isEmpty(); }, 10000));
        dialog->reject();
    });
    item("OpenItem")->trigger();
    QVERIFY2(listWidth > 0 && listWidth <= detailsWidth,
             qPrintable(QString("%1 against %2").arg(listWidth).arg(detailsWidth)));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));
}

void TestFiles::openTakesNameAsTypedFirst_data()
{
    // The files there, the name typed, and the file opened ("" when none is).
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("opened");
    QTest::newRow("as typed") << QStringList{"noext"} << "noext"
                              << "noext";
    QTest::newRow("as typed, before .wsc") << QStringList{"both", "both.wsc"} << "both"
                                           << "both";
    QTest::newRow(".wsc added") << QStringList{"match.wsc"} << "match"
                                << "match.wsc";
    QTest::newRow("neither") << QStringList{} << "nothing"
                             << "";
}

void TestFiles::openTakesNameAsTypedFirst()
{
    QFETCH(QStringList, files);
    QFETCH(QString, typed);
    QFETCH(QString, opened);
    for (const QString& name : files)
        writeFile(path(name), bytesOf(TScheme{}));
    QStringList boxes;
    onNextModal([&](QWidget* modal) { typeIntoDialog(modal, m_dir->path(), typed, boxes); });
    item("OpenItem")->trigger();
    if (opened.isEmpty()) {
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.front().contains(typed + ".wsc"), qPrintable(boxes.front()));
        QVERIFY(SchemeFileName.isEmpty());
    } else {
        QCOMPARE(boxes, QStringList());
        QCOMPARE(SchemeFileName, path(opened));
    }
}

void TestFiles::nameTooLongIsRefused_data()
{
    // The name typed into the save dialog (".wsc" comes on top) and whether it is refused.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");
    QTest::newRow("255 bytes with .wsc") << QString(251, u'n') << false;
    QTest::newRow("256 bytes with .wsc") << QString(252, u'n') << true;
    QTest::newRow("too long even without") << QString(260, u'n') << true;
    QTest::newRow("256 bytes of two-byte letters") << QString(126, QChar(0xE9)) << true;
}

void TestFiles::nameTooLongIsRefused()
{
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    QStringList boxes;
    bool acceptable = false;
    onNextModal([&](QWidget* modal) {
        auto* edit = modal->findChild<QLineEdit*>("fileNameEdit");
        edit->setText(typed);
        acceptable = modal->findChild<QDialogButtonBox*>("buttonBox")
                         ->button(QDialogButtonBox::Save)
                         ->isEnabled();
        typeIntoDialog(modal, m_dir->path(), typed, boxes);
    });
    item("SaveAsItem")->trigger();
    QVERIFY(acceptable); // the name is refused with a word, not by a button greyed out
    if (refused) {
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.front().endsWith("File name too long."), qPrintable(boxes.front()));
        QVERIFY(SchemeFileName.isEmpty());
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
    } else {
        QCOMPARE(boxes, QStringList());
        QCOMPARE(SchemeFileName, path(typed + ".wsc"));
        QCOMPARE(readFile(SchemeFileName), bytesOf(Scheme));
    }
}

void TestFiles::closeQuestionKeys_data()
{
    // The keys pressed in the close question, and the button they answer.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("answer");
    QTest::newRow("Enter") << "Return"
                           << "yes";
    QTest::newRow("Tab, Enter") << "Tab Return"
                                << "no";
    QTest::newRow("Tab, Tab, Enter") << "Tab Tab Return"
                                     << "cancel";
    QTest::newRow("Shift+Tab, Enter") << "Shift+Tab Return"
                                      << "cancel";
    QTest::newRow("Tab, Space") << "Tab Space"
                                << "no";
    QTest::newRow("Y") << "Y"
                       << "yes";
    QTest::newRow("N") << "N"
                       << "no";
    QTest::newRow("Tab, Tab, N") << "Tab Tab N"
                                 << "no";
    QTest::newRow("Alt+Y") << "Alt+Y"
                           << "yes";
    QTest::newRow("Alt+N") << "Alt+N"
                           << "no";
    QTest::newRow("Escape") << "Escape"
                            << "cancel";
    QTest::newRow("Tab, Escape") << "Tab Escape"
                                 << "cancel";
    QTest::newRow("C types nothing") << "C Escape"
                                     << "cancel";
}

void TestFiles::closeQuestionKeys()
{
    QFETCH(QString, keys);
    QFETCH(QString, answer);
    SchemeFileName = path("named.wsc");
    m_f->get<QCheckBox>("chkFallDamage")->toggle();
    bool asked = false;
    onNextModal([&](QWidget* modal) {
        asked = qobject_cast<TMessageDialog*>(modal) != nullptr;
        typeKeys(keys.split(u' '));
    });
    const bool closed = m_f->form->close();
    QVERIFY(asked);
    QCOMPARE(closed, answer != "cancel");
    QCOMPARE(QFile::exists(path("named.wsc")), answer == "yes");
    QCOMPARE(SchemeChanged(), answer != "yes");
}

void TestFiles::sessionCheckpointKeepsEverything()
{
    SchemeFileName = path("named.wsc");
    m_f->get<QCheckBox>("chkFallDamage")->toggle();
    Scheme[WeaponBase] = 3;
    const TScheme scheme = Scheme;
    SessionRequest checkpoint(false, true); // the session manager would let the program ask
    m_f->form->SessionSaveRequest(checkpoint);
    settle();
    QCOMPARE(checkpoint.asked, 0);
    QVERIFY(!checkpoint.cancelled);
    QVERIFY(m_f->form->isVisible());
    QCOMPARE(Scheme, scheme);
    QVERIFY(!QFile::exists(path("named.wsc")));
    // The edits are still there: closing asks.
    setNextMessageAnswer(TMsgDlgBtn::Cancel);
    QVERIFY(!m_f->form->close());
    QCOMPARE(lastMessageText(), QString("Do you want to save your changes?"));
    QVERIFY(m_f->get<QCheckBox>("chkFallDamage")->isChecked() != bool(sampleScheme()[10]));
}

void TestFiles::sessionEndEndsAtOnce_data()
{
    // Log-off where the session manager lets no program ask (a save request, then the end), an
    // immediate shut-down (the end alone), and either while the close question or the save
    // dialog after it is open.
    QTest::addColumn<bool>("saveRequest");
    QTest::addColumn<QString>("open"); // "", "question", "save dialog"
    QTest::newRow("log-off") << true << "";
    QTest::newRow("immediate shut-down") << false << "";
    QTest::newRow("log-off during the close question") << true << "question";
    QTest::newRow("shut-down during the close question") << false << "question";
    QTest::newRow("shut-down during the save dialog") << false << "save dialog";
}

void TestFiles::sessionEndEndsAtOnce()
{
    QFETCH(bool, saveRequest);
    QFETCH(QString, open);
    m_f->get<QCheckBox>("chkFallDamage")->toggle();
    SessionRequest logOff(true, false);
    auto end = [&] {
        if (saveRequest)
            m_f->form->SessionSaveRequest(logOff);
        m_f->form->SessionEnd();
    };
    if (open.isEmpty()) {
        end();
    } else {
        bool sawQuestion = false, sawDialog = false;
        onNextModal([&](QWidget* question) {
            sawQuestion = qobject_cast<TMessageDialog*>(question) != nullptr;
            if (open == "question")
                return end();
            onNextModal([&](QWidget* dialog) {
                sawDialog = qobject_cast<QFileDialog*>(dialog) != nullptr;
                end();
            });
            QTest::keyClick(question, Qt::Key_Return); // Yes: no name yet, the dialog opens
        });
        m_f->form->close();
        QVERIFY(sawQuestion);
        QCOMPARE(sawDialog, open == "save dialog");
    }
    settle();
    QVERIFY(!m_f->form->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
}

void TestFiles::sessionEndAsks_data()
{
    // How the scheme stands, the answers given (the close question's, then the save dialog's),
    // whether the session's end is called off, and the file that holds the scheme afterwards.
    QTest::addColumn<QString>("scheme"); // "unchanged", "changed", "out of range"
    QTest::addColumn<bool>("named");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("written");
    QTest::newRow("unchanged: nothing asked")
        << "unchanged" << true << QStringList{} << false << "";
    QTest::newRow("Yes saves") << "changed" << true << QStringList{"yes"} << false << "named.wsc";
    QTest::newRow("Yes, the save dialog accepted")
        << "changed" << false << QStringList{"yes", "picked.wsc"} << false << "picked.wsc";
    QTest::newRow("Yes, the save dialog cancelled")
        << "changed" << false << QStringList{"yes", "cancel"} << true << "";
    QTest::newRow("No lets the session end")
        << "changed" << true << QStringList{"no"} << false << "";
    QTest::newRow("Cancel calls it off")
        << "changed" << true << QStringList{"cancel"} << true << "";
    QTest::newRow("a range error shows its box and calls it off")
        << "out of range" << true << QStringList{"ok"} << true << "";
}

void TestFiles::sessionEndAsks()
{
    QFETCH(QString, scheme);
    QFETCH(bool, named);
    QFETCH(QStringList, answers);
    QFETCH(bool, cancelled);
    QFETCH(QString, written);
    if (named)
        SchemeFileName = path("named.wsc");
    if (scheme == "changed")
        m_f->get<QCheckBox>("chkFallDamage")->toggle();
    if (scheme == "out of range")
        m_f->get<QWidget>("spnTurnTime")->findChild<QLineEdit*>()->setText("300");
    for (const QString& answer : answers) {
        // A "cancel" after the question's answer cancels the save dialog.
        if (answer == "yes" || answer == "no" || answer == "ok" || answer == answers.first())
            setNextMessageAnswer(answer == "yes"  ? TMsgDlgBtn::Yes
                                 : answer == "no" ? TMsgDlgBtn::No
                                 : answer == "ok" ? TMsgDlgBtn::OK
                                                  : TMsgDlgBtn::Cancel);
        else
            TFileDialog::setNextResult(answer == "cancel" ? std::nullopt
                                                          : std::optional(path(answer)));
    }
    SessionRequest logOff(true, true);
    m_f->form->SessionSaveRequest(logOff);
    QCOMPARE(logOff.asked, scheme == "unchanged" ? 0 : 1);
    QCOMPARE(logOff.cancelled, cancelled);
    if (scheme == "changed")
        QCOMPARE(lastMessageText(), QString("Do you want to save your changes?"));
    if (scheme == "out of range")
        QCOMPARE(lastMessageText(), QString("Range check error."));
    QVERIFY(m_f->form->isVisible()); // the session's end, if it comes, ends the program
    for (const QString name : {"named.wsc", "picked.wsc"})
        QCOMPARE(QFile::exists(path(name)), name == written);
    if (!written.isEmpty())
        QCOMPARE(readFile(path(written)), bytesOf(Scheme));
    QCOMPARE(SchemeChanged(), written.isEmpty() && scheme == "changed");
}

void TestFiles::sessionEndWithTheQuestionOpen_data()
{
    // The close question is open when the session manager's request comes; it is answered
    // with a key once the program may ask. Where it may not, the question stays open for the
    // session's end.
    QTest::addColumn<bool>("grants");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Yes saves, the window closes") << true << "Return" << false << true;
    QTest::newRow("No, the window closes") << true << "N" << false << true;
    QTest::newRow("Escape calls the end off and keeps the window")
        << true << "Escape" << true << false;
}

void TestFiles::sessionEndWithTheQuestionOpen()
{
    QFETCH(bool, grants);
    QFETCH(QString, key);
    QFETCH(bool, cancelled);
    QFETCH(bool, closes);
    SchemeFileName = path("named.wsc");
    m_f->get<QCheckBox>("chkFallDamage")->toggle();
    SessionRequest logOff(true, grants);
    bool asked = false;
    onNextModal([&](QWidget* question) {
        asked = qobject_cast<TMessageDialog*>(question) != nullptr;
        // The user answers while the program waits for the answer on the session's behalf.
        QTimer::singleShot(0, question, [question, key] { typeKeys({key}); });
        m_f->form->SessionSaveRequest(logOff);
    });
    const bool closed = m_f->form->close();
    QVERIFY(asked);
    QCOMPARE(logOff.asked, 1);
    QCOMPARE(logOff.cancelled, cancelled);
    QCOMPARE(closed, closes);
    QCOMPARE(QFile::exists(path("named.wsc")), key == "Return"); // saved once
    QCOMPARE(SchemeChanged(), key != "Return");
}

void TestFiles::openAsksFirst_data()
{
    // The edit made before Open, the answers given in order (the close question's, the
    // changed-on-disk question's, the file dialogs': a name or "cancel"; "ok" for a warning or
    // the range error), and what follows: the file that holds the edit, the scheme's file name,
    // and whether the opened file is shown.
    QTest::addColumn<QString>("edit"); // "", "tick", "out of range"
    QTest::addColumn<bool>("named");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("saved"); // the file that holds the edit, or ""
    QTest::addColumn<bool>("opened");
    const QString question = "Do you want to save your changes?";
    QTest::newRow("unchanged: no question") << "" << true << QStringList{"b.wsc"} << "" << true;
    QTest::newRow("Cancel stops") << "tick" << true << QStringList{"cancel"} << "" << false;
    QTest::newRow("No drops the edit")
        << "tick" << true << QStringList{"no", "b.wsc"} << "" << true;
    QTest::newRow("No, then the open dialog cancelled")
        << "tick" << true << QStringList{"no", "cancel"} << "" << false;
    QTest::newRow("Yes saves, then opens")
        << "tick" << true << QStringList{"yes", "b.wsc"} << "a.wsc" << true;
    QTest::newRow("Yes without a name, saved as picked")
        << "tick" << false << QStringList{"yes", "picked.wsc", "b.wsc"} << "picked.wsc" << true;
    QTest::newRow("Yes without a name, the save dialog cancelled")
        << "tick" << false << QStringList{"yes", "cancel"} << "" << false;
    QTest::newRow("Yes, the save fails")
        << "tick" << false << QStringList{"yes", "plain/x.wsc", "ok"} << "" << false;
    QTest::newRow("Yes, changed on disk, No")
        << "tick" << true << QStringList{"yes", "changed on disk", "no"} << "" << false;
    QTest::newRow("a range error stops")
        << "out of range" << true << QStringList{"ok"} << "" << false;
}

void TestFiles::openAsksFirst()
{
    QFETCH(QString, edit);
    QFETCH(bool, named);
    QFETCH(QStringList, answers);
    QFETCH(QString, saved);
    QFETCH(bool, opened);
    writeFile(path("plain"), bytesOf(TScheme{}));
    TScheme first = sampleScheme(), second = sampleScheme();
    first[10] = 0;
    second[27] = 50;
    writeFile(path("a.wsc"), bytesOf(first));
    writeFile(path("b.wsc"), bytesOf(second));
    TFileDialog::setNextResult(path("a.wsc"));
    item("OpenItem")->trigger();
    if (!named)
        SchemeFileName.clear();
    if (edit == "tick")
        m_f->get<QCheckBox>("chkFallDamage")->setChecked(true);
    if (edit == "out of range")
        m_f->get<QWidget>("spnTurnTime")->findChild<QLineEdit*>()->setText("300");
    TScheme theirs = first;
    theirs[27] = 99;
    for (int i = 0; i < answers.size(); ++i) {
        const QString& answer = answers.at(i);
        // The first answer is the close question's where there is an edit; a later "cancel"
        // cancels a file dialog.
        const bool message =
            (i == 0 && !edit.isEmpty()) || answer == "yes" || answer == "no" || answer == "ok";
        if (answer == "changed on disk")
            writeBehindTheTimes(path("a.wsc"), bytesOf(theirs));
        else if (message)
            setNextMessageAnswer(answer == "yes"  ? TMsgDlgBtn::Yes
                                 : answer == "no" ? TMsgDlgBtn::No
                                 : answer == "ok" ? TMsgDlgBtn::OK
                                                  : TMsgDlgBtn::Cancel);
        else
            TFileDialog::setNextResult(answer == "cancel" ? std::nullopt
                                                          : std::optional(path(answer)));
    }
    const QString nameBefore = SchemeFileName;
    item("OpenItem")->trigger();
    QCOMPARE(Seams::pending(), 0); // every answer was asked for

    TScheme edited = first;
    edited[10] = 1;
    for (const QString name : {"a.wsc", "picked.wsc"}) {
        const QByteArray expected =
            name == saved ? bytesOf(edited)
            : name == QString("a.wsc")
                ? answers.contains("changed on disk") ? bytesOf(theirs) : bytesOf(first)
                : QByteArray();
        QCOMPARE(readFile(path(name)), expected);
    }
    if (opened) {
        QCOMPARE(SchemeFileName, path("b.wsc"));
        QCOMPARE(Scheme, second);
        QVERIFY(!SchemeChanged());
        QCOMPARE(m_f->get<QCheckBox>("chkFallDamage")->isChecked(), second[10] != 0);
    } else {
        // Stopped: the window shows the edit as it was, under the name it had.
        QCOMPARE(SchemeFileName, saved.isEmpty() ? nameBefore : path(saved));
        if (edit == "tick")
            QVERIFY(m_f->get<QCheckBox>("chkFallDamage")->isChecked());
        QCOMPARE(SchemeChanged(), saved.isEmpty() && edit == "tick");
    }
}

void TestFiles::dropOpensOneScheme_data()
{
    // What is dropped ("name.wsc" a file of the test's folder, "http:" a remote address,
    // "text" plain text naming the file), where (the window or a number box, which takes
    // dropped text), the edit made before and the close question's answer; then whether the
    // drop is taken and the file opened.
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("edited");
    QTest::addColumn<QString>("answer"); // "" when no question is expected
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("opened");
    const QStringList scheme{"b.wsc"};
    QTest::newRow("one scheme") << scheme << "window" << false << "" << true << true;
    QTest::newRow("upper-case extension")
        << QStringList{"B.WSC"} << "window" << false << "" << true << true;
    QTest::newRow("on a number box") << scheme << "spnTurnTime" << false << "" << true << true;
    QTest::newRow("changed, No") << scheme << "window" << true << "no" << true << true;
    QTest::newRow("changed, Cancel") << scheme << "window" << true << "cancel" << true << false;
    QTest::newRow("two schemes") << QStringList{"b.wsc", "c.wsc"} << "window" << false << ""
                                 << false << false;
    QTest::newRow("another file") << QStringList{"b.txt"} << "window" << false << "" << false
                                  << false;
    QTest::newRow("a folder") << QStringList{"folder.wsc"} << "window" << false << "" << false
                              << false;
    QTest::newRow("remote") << QStringList{"http:b.wsc"} << "window" << false << "" << false
                            << false;
    QTest::newRow("text") << QStringList{"text"} << "window" << false << "" << false << false;
}

void TestFiles::dropOpensOneScheme()
{
    QFETCH(QStringList, dropped);
    QFETCH(QString, target);
    QFETCH(bool, edited);
    QFETCH(QString, answer);
    QFETCH(bool, taken);
    QFETCH(bool, opened);
    TScheme other = sampleScheme();
    other[27] = 50;
    for (const char* name : {"b.wsc", "B.WSC", "c.wsc", "b.txt"})
        writeFile(path(name), bytesOf(other));
    QVERIFY(QDir().mkdir(path("folder.wsc")));
    SchemeFileName = path("a.wsc");
    if (edited)
        m_f->get<QCheckBox>("chkFallDamage")->toggle();
    const bool fallDamage = m_f->get<QCheckBox>("chkFallDamage")->isChecked();
    m_f->form->GetOptsFromForm(); // as the change test before the question does
    const TScheme before = Scheme;

    QMimeData data;
    if (dropped == QStringList{"text"}) {
        data.setText(path("b.wsc"));
    } else {
        QList<QUrl> urls;
        for (const QString& name : dropped)
            urls << (name.startsWith("http:") ? QUrl("http://example.org/" + name.mid(5))
                                              : QUrl::fromLocalFile(path(name)));
        data.setUrls(urls);
    }
    QWidget* on = m_f->form.get();
    if (target != "window")
        on = m_f->get<QWidget>(qPrintable(target))->findChild<QLineEdit*>();
    const QPoint at = on->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &enter);
    QCOMPARE(enter.isAccepted(), taken);
    if (taken)
        QCOMPARE(enter.dropAction(), Qt::CopyAction);
    if (!answer.isEmpty())
        setNextMessageAnswer(answer == "no" ? TMsgDlgBtn::No : TMsgDlgBtn::Cancel);
    // Dropped even where the drag was refused: nothing comes of it.
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &drop);
    QCOMPARE(drop.isAccepted(), taken);
    // The file opens after the drop has ended.
    QCOMPARE(SchemeFileName, path("a.wsc"));
    SETTLED_COMPARE(Seams::pending(), 0);
    if (opened) {
        SETTLED_COMPARE(SchemeFileName, path(dropped.first()));
        QCOMPARE(Scheme, other);
        QCOMPARE(SavedScheme, other);
    } else {
        settle();
        QCOMPARE(SchemeFileName, path("a.wsc"));
        QCOMPARE(Scheme, before);
        QCOMPARE(m_f->get<QCheckBox>("chkFallDamage")->isChecked(), fallDamage);
    }
}

void TestFiles::sequences_data()
{
    // Commands one after another, each with the answers it is given ("close=", "disk=" for the
    // two questions, "dialog=" a name or cancel for a file dialog); "tick N" ticks the check box
    // of byte N, "outside F" has another program write F behind its times. Then what each file
    // holds: "a", "b", "theirs", or a file with the bytes ticked since ("a+10+11"), or "none".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("files"); // a.wsc, b.wsc, new.wsc
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("open");
    QTest::newRow("Open, edit, Save, edit, Save: nothing asked")
        << QStringList{"open : dialog=a.wsc", "tick 10", "save", "tick 11", "save"}
        << QStringList{"a+10+11", "b", "none"} << "a.wsc" << true;
    QTest::newRow("Save As a new name, an outside change, Save asks")
        << QStringList{"open : dialog=a.wsc", "tick 10",       "saveas : dialog=new.wsc", "tick 11",
                       "outside new.wsc",     "save : disk=no"}
        << QStringList{"a", "b", "theirs"} << "new.wsc" << true;
    QTest::newRow("Save As onto the open file changed on disk: nothing asked")
        << QStringList{"open : dialog=a.wsc", "tick 10", "outside a.wsc", "saveas : dialog=a.wsc",
                       "save"}
        << QStringList{"a+10", "b", "none"} << "a.wsc" << true;
    QTest::newRow("Open another after an edit, Yes")
        << QStringList{"open : dialog=a.wsc", "tick 10", "open : close=yes dialog=b.wsc", "save"}
        << QStringList{"a+10", "b", "none"} << "b.wsc" << true;
    QTest::newRow("Open another after an edit, No")
        << QStringList{"open : dialog=a.wsc", "tick 10", "open : close=no dialog=b.wsc"}
        << QStringList{"a", "b", "none"} << "b.wsc" << true;
    QTest::newRow("Open another after an edit, Cancel, then Save")
        << QStringList{"open : dialog=a.wsc", "tick 10", "open : close=cancel", "save"}
        << QStringList{"a+10", "b", "none"} << "a.wsc" << true;
    QTest::newRow("an outside change, Exit, Yes, replace it: Yes")
        << QStringList{"open : dialog=a.wsc", "tick 10", "outside a.wsc",
                       "exit : close=yes disk=yes"}
        << QStringList{"a+10", "b", "none"} << "a.wsc" << false;
    QTest::newRow("an outside change, Exit, Yes, replace it: No, then Save asks again")
        << QStringList{"open : dialog=a.wsc", "tick 10", "outside a.wsc",
                       "exit : close=yes disk=no", "save : disk=no"}
        << QStringList{"theirs", "b", "none"} << "a.wsc" << true;
}

void TestFiles::sequences()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, files);
    QFETCH(QString, named);
    QFETCH(bool, open);
    TScheme a = sampleScheme(), b = sampleScheme(), theirs = sampleScheme();
    for (TScheme* s : {&a, &b, &theirs})
        (*s)[10] = (*s)[11] = 0;
    b[27] = 50;
    theirs[27] = 99;
    writeFile(path("a.wsc"), bytesOf(a));
    writeFile(path("b.wsc"), bytesOf(b));
    const QMap<QString, QString> checkBoxes{{"10", "chkFallDamage"}, {"11", "chkArtilleryMode"}};
    for (const QString& step : steps) {
        const QStringList words = step.section(" : ", 0, 0).split(u' ');
        for (const QString& answer : step.section(" : ", 1).split(u' ', Qt::SkipEmptyParts)) {
            const QString value = answer.section(u'=', 1);
            if (answer.startsWith("dialog="))
                TFileDialog::setNextResult(value == "cancel" ? std::nullopt
                                                             : std::optional(path(value)));
            else
                setNextMessageAnswer(value == "yes"  ? TMsgDlgBtn::Yes
                                     : value == "no" ? TMsgDlgBtn::No
                                                     : TMsgDlgBtn::Cancel);
        }
        const QString& verb = words.first();
        if (verb == "tick")
            m_f->get<QCheckBox>(qPrintable(checkBoxes.value(words.at(1))))->toggle();
        else if (verb == "outside")
            writeBehindTheTimes(path(words.at(1)), bytesOf(theirs));
        else
            item(verb == "open"     ? "OpenItem"
                 : verb == "save"   ? "SaveItem"
                 : verb == "saveas" ? "SaveAsItem"
                                    : "ExitItem")
                ->trigger();
        // Each question asked was answered, and none was left unasked.
        QVERIFY2(Seams::pending() == 0, qPrintable(step + ": an answer was never asked for"));
    }
    const QStringList names{"a.wsc", "b.wsc", "new.wsc"};
    for (int i = 0; i < names.size(); ++i) {
        const QStringList parts = files.at(i).split(u'+');
        QByteArray expected;
        if (parts.first() != "none") {
            TScheme content = parts.first() == "a" ? a : parts.first() == "b" ? b : theirs;
            for (const QString& ticked : parts.mid(1))
                content[ticked.toInt()] ^= 1;
            expected = bytesOf(content);
        }
        QVERIFY2(readFile(path(names.at(i))) == expected, qPrintable(names.at(i)));
    }
    QCOMPARE(SchemeFileName, path(named));
    QCOMPARE(m_f->form->isVisible(), open);
}

void TestFiles::otherQuitOnlyRequestsClose_data()
{
    // A quit that does not come from the session manager (Qt posts one as a window closes) with
    // no box open, and while the close question is open.
    QTest::addColumn<bool>("duringQuestion");
    QTest::newRow("no box open") << false;
    QTest::newRow("the close question open") << true;
}

void TestFiles::otherQuitOnlyRequestsClose()
{
    QFETCH(bool, duringQuestion);
    m_f->get<QCheckBox>("chkFallDamage")->toggle();
    auto postQuit = [] { QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit)); };
    int questions = 0;
    bool stayedOpen = false;
    std::function<void(QWidget*)> answer = [&](QWidget* modal) {
        questions += qobject_cast<TMessageDialog*>(modal) != nullptr;
        if (duringQuestion && questions == 1) {
            postQuit();
            settle(100);
            stayedOpen = QApplication::activeModalWidget() == modal && modal->isVisible();
        }
        QTest::keyClick(modal, Qt::Key_Escape); // Cancel
    };
    onNextModal(answer);
    if (duringQuestion) {
        QVERIFY(!m_f->form->close());
        QVERIFY(stayedOpen);
    } else {
        postQuit();
        QTRY_COMPARE_WITH_TIMEOUT(questions, 1, 5000);
    }
    settle(100);
    QCOMPARE(questions, 1); // one question, none added by the quit
    QVERIFY(m_f->form->isVisible());
    QVERIFY(SchemeChanged());
}

void TestFiles::filterPickKeepsTypedName_data()
{
    // The name typed, the filter then picked (by its position), and the file written.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("written");
    QTest::newRow("foo.wsc, then All Files") << "foo.wsc" << 0 << "foo.wsc";
    QTest::newRow("match.bak, then Scheme files") << "match.bak" << 1 << "match.bak";
    QTest::newRow("match.bak, All Files, Scheme files") << "match.bak" << -1 << "match.bak";
    QTest::newRow("plain, then All Files") << "plain" << 0 << "plain.wsc";
}

void TestFiles::filterPickKeepsTypedName()
{
    QFETCH(QString, typed);
    QFETCH(int, filter);
    QFETCH(QString, written);
    writeFile(path("match.wsc"), bytesOf(TScheme{})); // must not be replaced
    onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        dialog->setDirectory(m_dir->path());
        QVERIFY(folderListed(dialog, m_dir->path()));
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        name->setFocus();
        QTest::keyClicks(name, typed);
        auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        types->setFocus();
        // The user picks with the keyboard, the list closed: Up is "All Files", Down "Scheme".
        if (filter == -1) {
            QTest::keyClick(types, Qt::Key_Up);
            QTest::keyClick(types, Qt::Key_Down);
        } else {
            QTest::keyClick(types, filter == 0 ? Qt::Key_Up : Qt::Key_Down);
        }
        QCOMPARE(name->text(), typed);
        name->setFocus();
        QTest::keyClick(name, Qt::Key_Return);
    });
    if (filter == 1) // start from "All Files", so that "Scheme files" is a new pick
        m_f->form->SaveDialog->FilterIndex = 1;
    item("SaveAsItem")->trigger();
    QCOMPARE(SchemeFileName, path(written));
    QCOMPARE(readFile(path(written)), bytesOf(Scheme));
    if (written != "match.wsc")
        QCOMPARE(readFile(path("match.wsc")), bytesOf(TScheme{}));
}

void TestFiles::typedPatternFilters_data()
{
    // The dialog, the pattern typed and Enter, and what the dialog then lists. It starts in the
    // folder, listing "All Files".
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("listed");
    for (const char* command : {"OpenItem", "SaveAsItem"}) {
        QTest::addRow("%s, *.wsc", command)
            << command << "*.wsc" << QStringList{"match.wsc", "sub"};
        QTest::addRow("%s, a?c", command) << command << "a?c" << QStringList{"a1c", "abc", "sub"};
        QTest::addRow("%s, *.wsc, then *", command)
            << command << "*.wsc|*" << QStringList{"a1c", "abc", "match.wsc", "notes.txt", "sub"};
        QTest::addRow("%s, sub/*.txt", command)
            << command << "sub/*.txt" << QStringList{"inner.txt"};
    }
}

void TestFiles::typedPatternFilters()
{
    QFETCH(QString, command);
    QFETCH(QString, typed);
    QFETCH(QStringList, listed);
    QVERIFY(QDir(m_dir->path()).mkpath("sub"));
    for (const char* name : {"match.wsc", "abc", "a1c", "notes.txt", "sub/inner.txt", "sub/x.wsc"})
        writeFile(path(name), bytesOf(TScheme{}));
    const QStringList before = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden);
    m_f->form->OpenDialog->FilterIndex = 1;
    m_f->form->SaveDialog->FilterIndex = 1;
    QStringList shown, boxes;
    bool stayed = false;
    onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        dialog->setDirectory(m_dir->path());
        QVERIFY(folderListed(dialog, m_dir->path()));
        catchBoxesOver(dialog, boxes);
        for (const QString& pattern : typed.split(u'|'))
            typeAndEnter(dialog, pattern);
        static_cast<void>(
            QTest::qWaitFor([&] { return (shown = listedNames(dialog)) == listed; }, 10000));
        stayed = dialog->isVisible();
        dialog->reject();
    });
    item(qPrintable(command))->trigger();
    QCOMPARE(boxes, QStringList());
    QVERIFY(stayed);
    QCOMPARE(shown, listed);
    // Nothing opened, nothing written.
    QVERIFY(SchemeFileName.isEmpty());
    QCOMPARE(Scheme, sampleScheme());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden), before);
    QCOMPARE(QDir(path("sub")).entryList(QDir::Files), QStringList({"inner.txt", "x.wsc"}));
}

void TestFiles::typedFolderIsEntered_data()
{
    // The dialog, the folder, and what is typed for it: its name or its whole path, or a name
    // that is the folder's once the dialog adds the extension.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("whole");
    for (const char* command : {"OpenItem", "SaveAsItem"}) {
        QTest::addRow("%s, name", command) << command << "sub"
                                           << "sub" << false;
        QTest::addRow("%s, whole path", command) << command << "sub"
                                                 << "sub" << true;
        QTest::addRow("%s, name without the extension", command) << command << "dir.wsc"
                                                                 << "dir" << false;
    }
}

void TestFiles::typedFolderIsEntered()
{
    // A folder's name typed and Enter: the dialog shows that folder, and nothing else is left
    // open over it (the name box's completions were shown while typing).
    QFETCH(QString, command);
    QFETCH(QString, folder);
    QFETCH(QString, typed);
    QFETCH(bool, whole);
    QVERIFY(QDir(m_dir->path()).mkpath(folder));
    QVERIFY(QDir(m_dir->path()).mkpath("sun"));
    writeFile(path(folder + "/in.wsc"), bytesOf(TScheme{}));
    QString entered, typesBefore, typesAfter;
    QStringList popups, boxes;
    int typeCount = -1;
    onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        QVERIFY(types);
        typesBefore = types->currentText();
        dialog->setDirectory(m_dir->path());
        QVERIFY(folderListed(dialog, m_dir->path()));
        catchBoxesOver(dialog, boxes);
        typeAndEnter(dialog, whole ? path(typed) : typed);
        static_cast<void>(folderListed(dialog, path(folder)));
        entered = dialog->directory().absolutePath();
        // The filter list keeps its entries and its choice.
        typesAfter = types->currentText();
        typeCount = types->count();
        // Once the folder is listed, the dialog has gone idle; whatever is still open stays.
        settle(100);
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->windowType() == Qt::Popup)
                popups << window->metaObject()->className();
        dialog->reject();
    });
    item(qPrintable(command))->trigger();
    QCOMPARE(boxes, QStringList());
    QCOMPARE(entered, QDir(path(folder)).absolutePath());
    QVERIFY(!typesBefore.isEmpty());
    QCOMPARE(typesAfter, typesBefore);
    QCOMPARE(typeCount, 2);
    QCOMPARE(popups, QStringList());
    QVERIFY(SchemeFileName.isEmpty());
    QCOMPARE(QDir(path(folder)).entryList(QDir::Files), QStringList({"in.wsc"}));
}

void TestFiles::longWarningFitsOnScreen()
{
    QString deep = m_dir->path();
    for (int i = 0; i < 20; ++i)
        deep += "/folder-" + QString(90, QChar(u'a' + i));
    SchemeFileName = deep + "/match.wsc";
    QRect box, screen;
    QString shown;
    int lineHeight = 0, labelHeight = 0;
    onNextModal([&](QWidget* modal) {
        box = modal->frameGeometry();
        screen = modal->screen()->availableGeometry();
        auto* message = modal->findChild<QLabel*>("Message");
        shown = message->text();
        lineHeight = message->fontMetrics().height();
        labelHeight = message->height();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // OK
    });
    item("SaveItem")->trigger();
    QVERIFY2(screen.contains(box),
             qPrintable(QString("%1 x %2").arg(box.width()).arg(box.height())));
    QVERIFY(labelHeight > 3 * lineHeight); // the path wraps
    shown.remove(QChar(0x200B));
    QCOMPARE(shown,
             QString("Could not save \"%1\":\nNo such file or directory.").arg(SchemeFileName));
    QVERIFY(!QApplication::activeModalWidget());
}

void TestFiles::seamsNeverWait()
{
    // A box or dialog with no answer queued and none expected does not open: the test hears of
    // it and the call answers as if cancelled, at once.
    QStringList heard;
    Seams::setUnexpectedHandler([&](const QString& what) { heard << what; });
    QElapsedTimer took;
    took.start();
    QCOMPARE(MessageDlg("Do you want to save your changes?", TMsgDlgType::Warning,
                        {TMsgDlgBtn::Yes, TMsgDlgBtn::No, TMsgDlgBtn::Cancel}),
             TMsgDlgBtn::Cancel);
    QVERIFY(!m_f->form->SaveDialog->Execute());
    QVERIFY(took.elapsed() < 1000);
    QCOMPARE(heard,
             QStringList({"message box \"Do you want to save your changes?\"", "the save dialog"}));
    // Queued answers count until used; a reset empties every seam.
    setNextMessageAnswer(TMsgDlgBtn::No);
    TFileDialog::setNextResult(path("x.wsc"));
    QCOMPARE(Seams::pending(), 2);
    QCOMPARE(MessageDlg("?", TMsgDlgType::Warning, {TMsgDlgBtn::Yes, TMsgDlgBtn::No}),
             TMsgDlgBtn::No);
    QCOMPARE(Seams::pending(), 1);
    Seams::reset();
    QCOMPARE(Seams::pending(), 0);
}

void TestFiles::typedNumberOutOfRangeSurvivesSaveAsDialog()
{
    // 300 typed into a spin edit stays as typed while the save dialog has the focus, so the
    // save stops with the range error instead of storing 255.
    auto* turnTime = m_f->get<QWidget>("spnTurnTime")->findChild<QLineEdit*>();
    turnTime->setFocus();
    QTRY_VERIFY(turnTime->hasFocus());
    turnTime->selectAll();
    QTest::keyClicks(turnTime, "300");
    onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        name->setText(path("typed.wsc"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    setNextMessageAnswer(TMsgDlgBtn::OK); // the range error
    item("SaveAsItem")->trigger();
    QCOMPARE(lastMessageText(), QString("Range check error."));
    QCOMPARE(turnTime->text(), QString("300"));
    QVERIFY(!QFile::exists(path("typed.wsc")));
}

void TestFiles::rangeErrorInSaveAsKeepsName()
{
    SchemeFileName = path("first.wsc");
    auto* turnTime = m_f->get<QWidget>("spnTurnTime")->findChild<QLineEdit*>();
    turnTime->setText("300");
    turnTime->setFocus();
    QTRY_VERIFY(turnTime->hasFocus());
    TFileDialog::setNextResult(path("second.wsc"));
    setNextMessageAnswer(TMsgDlgBtn::OK); // the range error
    item("SaveAsItem")->trigger();
    QCOMPARE(lastMessageText(), QString("Range check error."));
    QCOMPARE(SchemeFileName, path("first.wsc"));
    QVERIFY(!QFile::exists(path("second.wsc")));
}

void TestFiles::boxesShowTheirIcons_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("warning") << "warning";
    QTest::newRow("error") << "error";
}

void TestFiles::boxesShowTheirIcons()
{
    QFETCH(QString, box);
    QImage shown, expected;
    onNextModal([&](QWidget* modal) {
        const auto pixmap =
            box == "warning" ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxCritical;
        const int size = modal->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, modal);
        expected =
            modal->style()->standardIcon(pixmap, nullptr, modal).pixmap(size, size).toImage();
        auto* image = modal->findChild<QLabel*>("Image");
        QVERIFY(image);
        shown = image->pixmap().toImage();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    if (box == "warning") {
        SchemeFileName = path("no/such/folder/x.wsc"); // the save fails: a warning
        item("SaveItem")->trigger();
    } else {
        SchemeFileName = path("x.wsc");
        m_f->get<QWidget>("spnTurnTime")->findChild<QLineEdit*>()->setText("300");
        item("SaveItem")->trigger(); // the range error: an error box
    }
    QVERIFY(!expected.isNull());
    QCOMPARE(shown, expected);
}

void TestFiles::boxCentredOnScreenNotOverWindow()
{
    m_f->form->move(0, 0); // the window away from the centre
    m_f->get<QCheckBox>("chkFallDamage")->toggle();
    QPoint offset(999, 999);
    onNextModal([&](QWidget* modal) {
        const QRect screen = modal->screen()->geometry();
        offset = modal->frameGeometry().center() - screen.center();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    QVERIFY(!m_f->form->close());
    QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
             qPrintable(QString("%1, %2").arg(offset.x()).arg(offset.y())));
}

void TestFiles::boxesFitTheirCaption_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("range error") << int(TMsgDlgType::Error) << "Range check error.";
    QTest::newRow("close question")
        << int(TMsgDlgType::Warning) << "Do you want to save your changes?";
}

void TestFiles::boxesFitTheirCaption()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    TMessageDialog box(text, TMsgDlgType(type), {TMsgDlgBtn::OK}, m_f->form.get());
    QVERIFY(showAndWait(&box));
    // The caption in the bold title font, beside the window's icon and three buttons, each about
    // a line of that font wide.
    QFont title = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    title.setBold(true);
    const QFontMetrics metrics(title);
    const int needed = metrics.horizontalAdvance(box.windowTitle()) + 4 * metrics.height();
    QVERIFY2(box.width() >= needed, qPrintable(QString("\"%1\" in a box %2 wide needs %3")
                                                   .arg(box.windowTitle())
                                                   .arg(box.width())
                                                   .arg(needed)));
}

void TestFiles::saveWaitsForLockWithoutFreezing()
{
    const QString target = path("locked.wsc");
    writeFile(target, bytesOf(TScheme{}));
    LockHolder other(target);
    QVERIFY(other.held());
    SchemeFileName = target;
    m_f->get<QCheckBox>("chkArtilleryMode")->toggle();
    // While the save waits, the window's events run: this timer fires, finds the file as it
    // was, the busy cursor, no way to start a second save or close, and lets the lock go.
    bool ran = false, busy = false, commandsOff = false, stayedOpen = false;
    QByteArray whileLocked;
    // A log-off meanwhile asks nothing over the save, and is called off until it is done.
    SessionRequest logOff(true, true);
    QTimer::singleShot(300, m_f->form.get(), [&] {
        m_f->form->SessionSaveRequest(logOff);
        ran = true;
        whileLocked = readFile(target);
        busy = QApplication::overrideCursor() &&
               QApplication::overrideCursor()->shape() == Qt::BusyCursor;
        commandsOff = !item("SaveItem")->isEnabled() && !item("SaveAsItem")->isEnabled() &&
                      !item("OpenItem")->isEnabled() && !item("ExitItem")->isEnabled();
        stayedOpen = !m_f->form->close();
        other.release();
    });
    item("SaveItem")->trigger();
    QVERIFY2(ran, "the window's events did not run while the save waited");
    QCOMPARE(whileLocked, bytesOf(TScheme{}));
    QVERIFY(busy);
    QVERIFY(commandsOff);
    QVERIFY(stayedOpen);
    QVERIFY(logOff.cancelled);
    TScheme expected = sampleScheme();
    expected[11] = std::uint8_t(!expected[11]);
    QCOMPARE(readFile(target), bytesOf(expected));
    QVERIFY(!SchemeChanged());
    QVERIFY(item("SaveItem")->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(m_f->form->isVisible());
}

void TestFiles::unwritableFileWarnsAndStaysChanged_data()
{
    QTest::addColumn<bool>("saveAs");
    QTest::newRow("Save after Open") << false;
    QTest::newRow("Save As onto it") << true;
}

void TestFiles::unwritableFileWarnsAndStaysChanged()
{
    // The user's own file, made read-only by its owner, in a folder where the user may make
    // files: the kernel says no, and the file stays as it was.
    QFETCH(bool, saveAs);
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777), 0);
    const QString target = path("ro.wsc");
    writeFile(target, bytesOf(sampleScheme()));
    const QByteArray name = QFile::encodeName(target);
    const bool root = ::geteuid() == 0;
    if (root)
        QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(name.constData(), 0444), 0);
    const ino_t inode = inodeOf(target);
    // As an unprivileged user: root may write anything.
    if (root && (::setegid(65534) != 0 || ::seteuid(65534) != 0))
        QSKIP("this root process may not become an unprivileged user (no CAP_SETUID)");
    const auto back = qScopeGuard([&] {
        if (root && (::seteuid(0) != 0 || ::setegid(0) != 0))
            qFatal("could not become root again");
    });
    if (saveAs) {
        TFileDialog::setNextResult(target);
    } else {
        TFileDialog::setNextResult(target);
        item("OpenItem")->trigger();
        QCOMPARE(SchemeFileName, target);
    }
    m_f->get<QCheckBox>("chkBlood")->toggle();
    setNextMessageAnswer(TMsgDlgBtn::OK);
    item(saveAs ? "SaveAsItem" : "SaveItem")->trigger();
    QCOMPARE(lastMessageText(), QString("Could not save \"%1\":\nPermission denied.").arg(target));
    QVERIFY(SchemeChanged());
    QCOMPARE(SchemeFileName, saveAs ? QString() : target);
    QCOMPARE(inodeOf(target), inode);
    QCOMPARE(readFile(target), bytesOf(sampleScheme()));
}

void TestFiles::writeOnlyFileIsToldByItsTimes_data()
{
    QTest::addColumn<bool>("byOwner"); // saved by the file's owner, who may not read it, or root
    QTest::newRow("saved by its owner") << true;
    QTest::newRow("saved by root") << false;
}

void TestFiles::writeOnlyFileIsToldByItsTimes()
{
    // A file its owner may write but not read: what it holds cannot be compared, so Save goes
    // by its inode and times. Saving it twice asks nothing; another program's write, even with
    // the modification time set back, still asks.
    QFETCH(bool, byOwner);
    if (::geteuid() != 0)
        QSKIP("only root can give the file to another user here");
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777), 0);
    const QString target = path("blind.wsc");
    writeFile(target, bytesOf(TScheme{}));
    const QByteArray name = QFile::encodeName(target);
    QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(name.constData(), 0200), 0);
    if (byOwner && (::setegid(65534) != 0 || ::seteuid(65534) != 0))
        QSKIP("this root process may not become an unprivileged user (no CAP_SETUID)");
    const auto back = qScopeGuard([&] {
        if (byOwner && (::seteuid(0) != 0 || ::setegid(0) != 0))
            qFatal("could not become root again");
    });
    TFileDialog::setNextResult(target);
    item("SaveAsItem")->trigger();
    m_f->get<QCheckBox>("chkBlood")->toggle();
    item("SaveItem")->trigger(); // nothing may be asked: the file is as this window left it
    QVERIFY(!SchemeChanged());
    QCOMPARE(Seams::pending(), 0);
    TScheme theirs = Scheme;
    theirs[27] = 99;
    writeBehindTheTimes(target, bytesOf(theirs));
    m_f->get<QCheckBox>("chkBlood")->toggle();
    setNextMessageAnswer(TMsgDlgBtn::No);
    item("SaveItem")->trigger();
    QVERIFY(lastMessageText().contains("has changed on disk"));
    QVERIFY(SchemeChanged());
}

void TestFiles::changedOnDiskAsks_data()
{
    // What another program did to the opened file, the command, the answer to the question
    // ("" when none may come; "escape" answers the real box), and whether the scheme is written.
    QTest::addColumn<QString>("change");  // "replaced", "rewritten", "removed", "none"
    QTest::addColumn<QString>("command"); // "save", "close"
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("written");
    const auto row = [](const char* name, const char* change, const char* command,
                        const char* answer, bool written) {
        QTest::newRow(name) << QString(change) << QString(command) << QString(answer) << written;
    };
    row("replaced, Save, Yes", "replaced", "save", "yes", true);
    row("replaced, Save, No", "replaced", "save", "no", false);
    row("rewritten shorter, Save, No", "rewritten", "save", "no", false);
    row("replaced, Save, Escape", "replaced", "save", "escape", false);
    row("removed, Save writes it", "removed", "save", "", true);
    row("unchanged, Save asks nothing", "none", "save", "", true);
    row("replaced, close, Yes, No", "replaced", "close", "no", false);
    row("replaced, close, Yes, Yes", "replaced", "close", "yes", true);
}

void TestFiles::changedOnDiskAsks()
{
    QFETCH(QString, change);
    QFETCH(QString, command);
    QFETCH(QString, answer);
    QFETCH(bool, written);
    const QString target = path("shared.wsc");
    writeFile(target, bytesOf(sampleScheme()));
    TFileDialog::setNextResult(target);
    item("OpenItem")->trigger();
    m_f->get<QCheckBox>("chkBlood")->toggle();
    // Another program saves the file meanwhile, as `zarnock-scheme set` does, or writes it in
    // place, or removes it.
    TScheme theirs = sampleScheme();
    theirs[27] = 99;
    if (change == "replaced") {
        writeFile(path("theirs.wsc"), bytesOf(theirs));
        QVERIFY(QFile::rename(path("theirs.wsc"), target) ||
                (QFile::remove(target) && QFile::rename(path("theirs.wsc"), target)));
    } else if (change == "rewritten") {
        writeFile(target, bytesOf(theirs).left(100));
    } else if (change == "removed") {
        QVERIFY(QFile::remove(target));
    }
    const QByteArray onDisk = readFile(target);
    const QString before = lastMessageText();

    bool yesFocused = false;
    if (command == "close")
        setNextMessageAnswer(TMsgDlgBtn::Yes); // the close question
    if (answer == "yes" || answer == "no")
        setNextMessageAnswer(answer == "yes" ? TMsgDlgBtn::Yes : TMsgDlgBtn::No);
    if (answer == "escape")
        onNextModal([&](QWidget* box) {
            auto* dialog = qobject_cast<TMessageDialog*>(box);
            QVERIFY(dialog);
            yesFocused = dialog->focusWidget() == dialog->button(TMsgDlgBtn::Yes);
            QTest::keyClick(box, Qt::Key_Escape);
        });
    item(command == "save" ? "SaveItem" : "ExitItem")->trigger();

    const QString question = QString("%1 has changed on disk since it was opened or saved.\n"
                                     "Replace it with this scheme?")
                                 .arg(target);
    if (answer.isEmpty())
        QCOMPARE(lastMessageText(), before);
    else
        QCOMPARE(lastMessageText(), question);
    if (answer == "escape")
        QVERIFY(yesFocused);
    if (written) {
        QCOMPARE(readFile(target), bytesOf(Scheme));
        QVERIFY(!SchemeChanged());
    } else {
        QCOMPARE(readFile(target), onDisk);
        QVERIFY(SchemeChanged());
    }
    QCOMPARE(m_f->form->isVisible(), command == "save" || !written);
}

void TestFiles::changeDuringLockWaitAsks()
{
    // The other program changes the file while it holds the lock the save waits for: the save
    // sees the change once it has the lock, and asks.
    const QString target = path("busy.wsc");
    writeFile(target, bytesOf(sampleScheme()));
    TFileDialog::setNextResult(target);
    item("OpenItem")->trigger();
    m_f->get<QCheckBox>("chkBlood")->toggle();
    LockHolder other(target);
    QVERIFY(other.held());
    TScheme theirs = sampleScheme();
    theirs[27] = 99;
    QTimer::singleShot(200, m_f->form.get(), [&] {
        writeFile(target, bytesOf(theirs)); // written in place, under their lock
        other.release();
    });
    setNextMessageAnswer(TMsgDlgBtn::No);
    item("SaveItem")->trigger();
    QCOMPARE(lastMessageText(), QString("%1 has changed on disk since it was opened or saved.\n"
                                        "Replace it with this scheme?")
                                    .arg(target));
    QCOMPARE(readFile(target), bytesOf(theirs));
    QVERIFY(SchemeChanged());
}

QTEST_MAIN(TestFiles)
void TestFiles::saveLeavesAnotherUsersFileAtSideName_data()
{
    QTest::addColumn<bool>("byOwner"); // the file's owner saves it, or root does
    QTest::newRow("saved by its owner") << true;
    QTest::newRow("saved by root") << false;
}

void TestFiles::saveLeavesAnotherUsersFileAtSideName()
{
    // In a shared folder like /tmp, another user has a file at the name a save gives its new
    // content beside the target; an earlier save of the saver's own, killed, left its file under
    // a random ending. Save from the File menu replaces the scheme whole, takes the leftover away
    // and leaves the other user's file as it was.
    QFETCH(bool, byOwner);
    if (::geteuid() != 0)
        QSKIP("only root can give files to other users here");
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 01777), 0);
    const QString target = path("shared.wsc");
    writeFile(target, bytesOf(sampleScheme()));
    const QString side = path(QString::fromLatin1(SafeFile::sideName("shared.wsc")));
    writeFile(side, "somebody else's");
    writeFile(side + "-k2x9q", "half");
    const uid_t saver = byOwner ? 65534 : 0;
    for (const auto& [file, owner] :
         {std::pair{target, saver}, {side, uid_t(1)}, {side + "-k2x9q", saver}})
        QCOMPARE(::chown(QFile::encodeName(file).constData(), owner, owner), 0);
    const ino_t inode = inodeOf(target);
    TFileDialog::setNextResult(target);
    item("OpenItem")->trigger();
    QCOMPARE(SchemeFileName, target);
    if (byOwner && (::setegid(65534) != 0 || ::seteuid(65534) != 0))
        QSKIP("this root process may not become an unprivileged user (no CAP_SETUID)");
    const auto back = qScopeGuard([&] {
        if (byOwner && (::seteuid(0) != 0 || ::setegid(0) != 0))
            qFatal("could not become root again");
    });
    m_f->get<QCheckBox>("chkBlood")->toggle();
    item("SaveItem")->trigger();
    QVERIFY(!SchemeChanged());
    QCOMPARE(readFile(target), bytesOf(SavedScheme));
    QVERIFY(inodeOf(target) != inode);
    QCOMPARE(readFile(side), QByteArray("somebody else's"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QFileInfo(side).fileName(), "shared.wsc"}));
}

#include "test_files.moc"

void TestFiles::namesEveryWayIn_data()
{
    // Each name of the table, by each way a name enters the window, as root and as an
    // unprivileged user; the file those bytes name is the one read and the one Save writes.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("twin");
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("unprivileged");
    for (const char* way : {"command line", "Open dialog", "Save As dialog", "drop"})
        for (const TestName& n : testNames())
            for (const bool unprivileged : {false, true})
                QTest::addRow("%s, %s%s", way, qPrintable(n.label),
                              unprivileged ? ", unprivileged" : "")
                    << n.bytes << n.shown << n.twin << QString(way) << unprivileged;
}

void TestFiles::namesEveryWayIn()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QFETCH(bool, twin);
    QFETCH(QString, way);
    QFETCH(bool, unprivileged);
    const QByteArray folder = QFile::encodeName(m_dir->path());
    const QByteArray target = folder + '/' + name, twinFile = folder + '/' + twinOf(name);
    const bool root = ::geteuid() == 0;
    if (unprivileged && root) {
        QCOMPARE(::chmod(folder.constData(), 0777), 0);
        if (::setegid(65534) != 0 || ::seteuid(65534) != 0)
            QSKIP("this root process may not become an unprivileged user (no CAP_SETUID)");
    }
    const auto back = qScopeGuard([&] {
        if (unprivileged && root && (::seteuid(0) != 0 || ::setegid(0) != 0))
            qFatal("could not become root again");
    });
    TScheme file = sampleScheme(), other{};
    file[27] = 50;
    other.fill(3);
    writeFileAt(target, bytesOf(file));
    if (twin)
        writeFileAt(twinFile, bytesOf(other));
    // Qt removes files by their decoded names, which miss these.
    const auto removed = qScopeGuard([&] {
        ::unlink(target.constData());
        ::unlink(twinFile.constData());
    });
    const QList<QByteArray> entries = entriesOf(folder);
    const TScheme shownBefore = Scheme;
    const QString listed = QFile::decodeName(name); // as Qt's dialog lists it

    QStringList boxes;
    const bool saveAs = way == "Save As dialog";
    if (way == "command line") {
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir->path()));
        const StartRequest start = readStartArguments({"--", name});
        QCOMPARE(int(start.kind), int(StartRequest::Kind::Window));
        m_f->form->openAtStart(start.file);
        QVERIFY(QDir::setCurrent(previous));
    } else if (way == "Open dialog") {
        onNextModal([&](QWidget* modal) { pickInDialog(modal, m_dir->path(), listed, boxes); });
        if (twin)
            setNextMessageAnswer(TMsgDlgBtn::OK);
        item("OpenItem")->trigger();
    } else if (way == "drop") {
        const UriListDrop data("file://" + uriPath(target) + "\r\n");
        QVERIFY(dropOn(m_f->form.get(), data));
        SETTLED_VERIFY(SchemeFileName == FileName::fromBytes(target));
    }
    if (!saveAs) {
        // Two files that the dialog lists under one name: neither is opened, both are named.
        const bool refused = twin && way == "Open dialog";
        QCOMPARE(Scheme, refused ? shownBefore : file);
        QCOMPARE(SchemeFileName, refused ? FileName() : FileName::fromBytes(target));
        if (refused) {
            QVERIFY2(lastMessageText().contains('"' + m_dir->path() + '/' + shown + '"') &&
                         lastMessageText().contains('"' + QFile::decodeName(twinFile) + '"'),
                     qPrintable(lastMessageText()));
            return;
        }
    }
    m_f->get<QCheckBox>("chkFallDamage")->toggle();
    if (saveAs) {
        onNextModal([&](QWidget* modal) { pickInDialog(modal, m_dir->path(), listed, boxes); });
        if (twin)
            setNextMessageAnswer(TMsgDlgBtn::OK);
        item("SaveAsItem")->trigger();
    } else {
        item("SaveItem")->trigger();
    }
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    m_f->form->GetOptsFromForm();
    // Only the file the bytes name has changed; no other file was made.
    const bool refused = twin && saveAs;
    QCOMPARE(readFileAt(target), refused ? bytesOf(file) : bytesOf(Scheme));
    if (twin)
        QCOMPARE(readFileAt(twinFile), bytesOf(other));
    QCOMPARE(entriesOf(folder), entries);
    QCOMPARE(SchemeChanged(), refused);
    if (refused)
        QVERIFY2(lastMessageText().startsWith("Could not save ") &&
                     lastMessageText().contains('"' + m_dir->path() + '/' + shown + '"') &&
                     lastMessageText().contains('"' + QFile::decodeName(twinFile) + '"'),
                 qPrintable(lastMessageText()));
    else
        QCOMPARE(SchemeFileName, FileName::fromBytes(target));
}

void TestFiles::boxesShowNamesSafely_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    for (const TestName& n : testNames())
        QTest::newRow(qPrintable(n.label)) << n.bytes << n.shown;
}

void TestFiles::boxesShowNamesSafely()
{
    // A box names a file as people are shown it: no byte of the name reaches it raw.
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    const QByteArray gone = QFile::encodeName(m_dir->path()) + "/gone/" + name;
    setNextMessageAnswer(TMsgDlgBtn::OK);
    m_f->form->openAtStart(FileName::fromBytes(gone));
    SETTLED_COMPARE(Seams::pending(), 0);
    QCOMPARE(lastMessageText(),
             QString("Could not open \"%1/gone/%2\":\nNo such file or directory.")
                 .arg(m_dir->path(), shown));
}

void TestFiles::dropTakesLocalFileUris_data()
{
    // A text/uri-list as a file manager sends it ($DIR the test's folder, $HOST this machine's
    // name); whether the drop opens the file.
    QTest::addColumn<QByteArray>("uris");
    QTest::addColumn<bool>("opened");
    QTest::newRow("no host") << QByteArray("file://$DIR/b.wsc") << true;
    QTest::newRow("localhost") << QByteArray("file://localhost$DIR/b.wsc") << true;
    QTest::newRow("LOCALHOST") << QByteArray("file://LOCALHOST$DIR/b.wsc") << true;
    QTest::newRow("this host's name") << QByteArray("file://$HOST$DIR/b.wsc") << true;
    QTest::newRow("no authority") << QByteArray("file:$DIR/b.wsc") << true;
    QTest::newRow("escaped bytes") << QByteArray("file://$DIR/%62%2Ewsc") << true;
    QTest::newRow("a comment line")
        << QByteArray("# from a file manager\r\nfile://$DIR/b.wsc") << true;
    QTest::newRow("another host") << QByteArray("file://other.example$DIR/b.wsc") << false;
    QTest::newRow("a broken escape") << QByteArray("file://$DIR/b%2.wsc") << false;
    QTest::newRow("a NUL byte") << QByteArray("file://$DIR/b%00.wsc") << false;
    QTest::newRow("another scheme") << QByteArray("sftp://localhost$DIR/b.wsc") << false;
}

void TestFiles::dropTakesLocalFileUris()
{
    QFETCH(QByteArray, uris);
    QFETCH(bool, opened);
    char host[256] = {};
    QCOMPARE(::gethostname(host, sizeof host - 1), 0);
    uris.replace("$DIR", uriPath(QFile::encodeName(m_dir->path()))).replace("$HOST", host);
    TScheme other = sampleScheme();
    other[27] = 50;
    writeFile(path("b.wsc"), bytesOf(other));
    const TScheme before = Scheme;
    const UriListDrop data(uris + "\r\n");
    QCOMPARE(dropOn(m_f->form.get(), data), opened);
    if (opened)
        SETTLED_COMPARE(SchemeFileName, path("b.wsc"));
    settle();
    QCOMPARE(Scheme, opened ? other : before);
    QCOMPARE(SchemeFileName, opened ? path("b.wsc") : QString());
}
