#pragma once

#include "toolkit/wheelsteps.h"

#include <QWidget>

#include <optional>

class QKeyEvent;
class QLineEdit;
class QToolButton;

// A one-line numeric edit with up and down arrow buttons. Reading Value parses the whole text
// and falls back to MinValue; setting Value clamps and writes decimal text. Typed text is only
// clamped when the focus moves on to another control of the window, or when stepping.
// The control holds the keyboard focus itself and passes keys and focus changes to its edit.
class TSpinEdit : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int MinValue READ MinValue WRITE setMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE setMaxValue)
    Q_PROPERTY(int Increment READ Increment WRITE setIncrement)
    Q_PROPERTY(int Value READ Value WRITE setValue)

  public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    int MinValue() const { return m_min; }
    int MaxValue() const { return m_max; }
    int Increment() const { return m_increment; }
    void setMinValue(int value) { m_min = value; }
    void setMaxValue(int value) { m_max = value; }
    void setIncrement(int value) { m_increment = value; }

    int Value() const;
    void setValue(int value);

    QSize sizeHint() const override;
    QString text() const;
    QLineEdit* edit() const { return m_edit; }
    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

    // The integer a text spells: optional leading spaces, one optional sign, then decimal
    // digits or "$" and hex digits, nothing after, within the signed 32-bit range.
    static std::optional<int> parseInteger(const QString& text);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool passToEdit(QEvent* event);
    void step(int delta);
    static bool acceptsTyped(const QString& text);
    static bool insertsText(const QKeyEvent& key);
    int clamp(int value) const;

    QLineEdit* m_edit;
    QToolButton* m_up;
    QToolButton* m_down;
    int m_min = 0;
    int m_max = 100;
    int m_increment = 1;
    WheelSteps m_wheel;
};
