#pragma once

#include "editor/closerules.h"
#include "scheme/document.h"
#include "scheme/filename.h"
#include "scheme/safefile.h"
#include "toolkit/application.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TMainForm;
}
class QComboBox;
class SaveCommands;
class TFileDialog;
class TMessageDialog;
class TSessionRequest;
enum class TMsgDlgBtn;

// The four bytes of a weapon slot, in slot order.
enum class WeaponField
{
    Ammo = 0,
    Power = 1,
    Delay = 2,
    Crate = 3
};

// What closing the window does, as FormClose leaves it: caNone keeps the window open; every
// other action closes it and so ends the program.
enum class TCloseAction
{
    caNone,
    caHide,
    caFree,
    caMinimize
};

class TMainForm : public QMainWindow
{
    Q_OBJECT

  public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Event handlers, bound in the constructor.
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void ShowHint(QObject* Sender);
    void lstWeaponsClick(QObject* Sender);
    void cmbAmmoChange(QObject* Sender);
    void cmbPowerChange(QObject* Sender);
    void cmbDelayChange(QObject* Sender);
    void cmbCrateChange(QObject* Sender);
    void OpenItemClick(QObject* Sender);
    void SaveItemClick(QObject* Sender);
    void SaveAsItemClick(QObject* Sender);
    void ExitItemClick(QObject* Sender);
    void About1Click(QObject* Sender);

    // The session manager's requests. A checkpoint changes nothing. At the first step of the
    // session's end (log-off, shut-down) a changed scheme asks the session manager for the user;
    // granted, the close question decides (the one already open, if it is): Yes saves and lets
    // the session end, No lets it end, Cancel or a save that did not happen calls the end off.
    // Refused, nothing is asked. The session's end itself ends the program at once, without the
    // change test or the close question.
    void SessionSaveRequest(TSessionRequest& Request);
    void SessionEnd();

    // Another program destroyed the window: the program ends at once, with exit code 1.
    void WindowLost();

    // The file given on the command line, opened before the window is first shown, in place
    // of the template, as Open opens it. A file that cannot be read is reported once the
    // window is on the screen.
    void openAtStart(const FileName& fileName);

    // Move the option bytes between Scheme and the option controls.
    void SetOptsOnForm();
    void GetOptsFromForm();

    // Once the window is shown: each record of edits that a program which ended kept is offered,
    // newest first (one of the file the window opened first), until one is recovered.
    void offerKeptEdits();
    // Before the window is shown, for a session that restores it: the window becomes what the
    // record kept, without a question. False when there is no such record of an ended program.
    bool restoreKept(const QByteArray& id);
    // Brings the recovery record up to date with what the controls show, and says what it did.
    Document::RecordAction recordEdits(bool keepUnchanged = false, bool sync = false);

    TFileDialog* OpenDialog;
    TFileDialog* SaveDialog;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Runs handler(sender) as a user command whenever sender emits signal.
    template <typename Sender, typename Signal>
    void bind(Sender* sender, Signal signal, void (TMainForm::*handler)(QObject*))
    {
        connect(sender, signal, this, [this, sender, handler] {
            Application::runCommand([&] { (this->*handler)(sender); });
        });
    }

    void bindEvents();
    CloseRules::Window closeRulesWindow();
    void recoverRecord(const RecoveryStore::Found& found);
    FileResult loadScheme(const FileName& fileName);
    void openFile(const FileName& fileName);
    void openDropped(const FileName& fileName);
    void storeWeaponByte(WeaponField field, const QComboBox* list);
    bool takesCloseRequests() const;
    bool takesCommands() const;

    std::unique_ptr<Ui::TMainForm> m_ui;
    bool m_sessionEnding = false;
    bool m_closing = false;
    bool m_showing = false; // the program, not the user, is setting the controls
    // What a restore set aside, for the box that names what was set aside.
    QList<SetAsideRecord> m_setAside;
    std::unique_ptr<SaveCommands> m_saves;
    std::unique_ptr<CloseRules> m_closeRules;
    QPointer<TMessageDialog> m_closeQuestion; // while the close question is open
};

extern TMainForm* MainForm;
