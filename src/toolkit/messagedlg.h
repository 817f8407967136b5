#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class QAbstractButton;

enum class TMsgDlgType
{
    Warning,
    Error
};
enum class TMsgDlgBtn
{
    Yes,
    No,
    Cancel,
    OK
};

// A modal message box: an icon, a text, and push buttons side by side in the order given,
// centred. The first button has the focus; Enter and Space press the focused button, a caption's
// underlined letter (with or without Alt) presses its button, and Escape and the title-bar close
// button answer Cancel when there is one, else No, else the first button. The caption is
// "Warning" for a warning and the application title for an error.
class TMessageDialog : public QDialog
{
    Q_OBJECT

  public:
    TMessageDialog(const QString& text, TMsgDlgType type, const QList<TMsgDlgBtn>& buttons,
                   QWidget* parent = nullptr);

    TMsgDlgBtn answer() const { return m_answer; }
    QAbstractButton* button(TMsgDlgBtn which) const;
    QString text() const { return m_text; }
    TMsgDlgType type() const { return m_type; }

    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void answerWith(TMsgDlgBtn which);

    QString m_text;
    TMsgDlgType m_type;
    TMsgDlgBtn m_answer;
    TMsgDlgBtn m_escapeAnswer;
    QList<QPair<TMsgDlgBtn, QAbstractButton*>> m_buttons;
};

// Shows the box modally over every window of the program and returns the button that answered.
TMsgDlgBtn MessageDlg(const QString& text, TMsgDlgType type, const QList<TMsgDlgBtn>& buttons);
// As above; while the box is open, shown holds it, so that its asker can tell it from others.
TMsgDlgBtn MessageDlg(const QString& text, TMsgDlgType type, const QList<TMsgDlgBtn>& buttons,
                      QPointer<TMessageDialog>& shown);

// Test seam: the next MessageDlg call records its text and returns this answer unshown.
void setNextMessageAnswer(TMsgDlgBtn answer);
QString lastMessageText();
