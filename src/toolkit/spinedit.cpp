#include "toolkit/spinedit.h"

#include "toolkit/beep.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <QWheelEvent>

#include <limits>

namespace {

constexpr int RepeatDelayMs = 400;
constexpr int RepeatIntervalMs = 100;
constexpr int ButtonWidth = 15;

QToolButton* makeArrowButton(Qt::ArrowType arrow, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(RepeatDelayMs);
    button->setAutoRepeatInterval(RepeatIntervalMs);
    return button;
}

int digitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return 99;
}

} // namespace

TSpinEdit::TSpinEdit(QWidget* parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_up(makeArrowButton(Qt::UpArrow, this)),
      m_down(makeArrowButton(Qt::DownArrow, this))
{
    // The control itself takes the focus, so that a screen reader meets a spin button, not the
    // edit inside it; the edit gets the keys and the focus changes and shows the caret.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    m_edit->setFocusProxy(this);
    for (QWidget* part : {static_cast<QWidget*>(m_edit), static_cast<QWidget*>(m_up),
                          static_cast<QWidget*>(m_down)})
        part->installEventFilter(this);
    m_edit->setText(QStringLiteral("0"));
    m_up->setAccessibleName(QStringLiteral("Increase"));
    m_down->setAccessibleName(QStringLiteral("Decrease"));
    // A press steps at once and, held, again after the repeat delay; the button gives its
    // edit the focus first, as clicking into the control would.
    connect(m_up, &QToolButton::pressed, this, [this] { step(m_increment); });
    connect(m_down, &QToolButton::pressed, this, [this] { step(-m_increment); });
    // Typed or stepped, a new text is a new value to a screen reader.
    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        if (!QAccessible::isActive())
            return;
        QAccessibleValueChangeEvent changed(this, Value());
        QAccessible::updateAccessibility(&changed);
    });
}

QSize TSpinEdit::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("00000")) + ButtonWidth + 8,
            m_edit->sizeHint().height()};
}

QString TSpinEdit::text() const
{
    return m_edit->text();
}

std::optional<int> TSpinEdit::parseInteger(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const bool hex = i < n && text[i] == u'$';
    if (hex)
        ++i;
    if (i == n)
        return std::nullopt;

    const int base = hex ? 16 : 10;
    const qint64 limit = hex ? qint64(std::numeric_limits<quint32>::max())
                             : qint64(std::numeric_limits<qint32>::max()) + (negative ? 1 : 0);
    qint64 value = 0;
    for (; i < n; ++i) {
        const int digit = digitValue(text[i]);
        if (digit >= base)
            return std::nullopt;
        value = value * base + digit;
        if (value > limit)
            return std::nullopt;
    }
    if (hex) // "$" reads as the 32 bits written out, as the platform does
        value = qint32(quint32(value));
    return int(negative ? -value : value);
}

int TSpinEdit::clamp(int value) const
{
    if (m_min == m_max)
        return value;
    return std::clamp(value, m_min, m_max);
}

int TSpinEdit::Value() const
{
    return parseInteger(m_edit->text()).value_or(m_min);
}

void TSpinEdit::setValue(int value)
{
    m_edit->setText(QString::number(clamp(value)));
}

void TSpinEdit::step(int delta)
{
    if (!m_edit->hasFocus())
        m_edit->setFocus(Qt::MouseFocusReason);
    setValue(int(std::clamp<qint64>(qint64(Value()) + delta, std::numeric_limits<int>::min(),
                                    std::numeric_limits<int>::max())));
    m_edit->selectAll();
}

bool TSpinEdit::acceptsTyped(const QString& typed)
{
    const QString decimalPoint = QLocale::system().decimalPoint();
    for (const QChar c : typed) {
        if (c == u'\r' || c == u'\n')
            return false;
        const bool accepted = c.unicode() < 32 || (c >= u'0' && c <= u'9') || c == u'+' ||
                              c == u'-' || decimalPoint == QString(c);
        if (!accepted)
            return false;
    }
    return true;
}

bool TSpinEdit::insertsText(const QKeyEvent& key)
{
    // The edit box inserts a key's text when it is printable, whatever produced it (AltGr, a
    // dead key), unless Ctrl alone or with Shift makes the key a command.
    const QString text = key.text();
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    if (c.category() == QChar::Other_Format)
        return true;
    const auto mods = key.modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse || c.isHighSurrogate();
}

bool TSpinEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        // The wheel steps the value as Up and Down do, once a notch (the input policy lets it
        // reach only the focused control).
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (const int notches = m_wheel.add(delta))
            step(notches * m_increment);
        return true;
    }
    if (watched != m_edit)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            step(key->key() == Qt::Key_Up ? m_increment : -m_increment);
            return true;
        }
        // Enter does nothing here but beep.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Beep();
            return true;
        }
        // Editing keys (Delete, Backspace) and commands (the clipboard keys) insert nothing
        // and pass; a character that would reach the text must be one the control accepts.
        if (insertsText(*key) && !acceptsTyped(key->text())) {
            Beep();
            return true;
        }
        break;
    }
    case QEvent::InputMethod: {
        // Composed characters (Compose, dead keys, an input method) are typed characters too.
        const auto* input = static_cast<QInputMethodEvent*>(event);
        if (!acceptsTyped(input->commitString())) {
            Beep();
            return true;
        }
        break;
    }
    case QEvent::FocusOut: {
        // Only a move to another control of the window settles the text; a menu or another
        // window taking over leaves it as typed.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        const bool toAnotherControl = reason != Qt::PopupFocusReason &&
                                      reason != Qt::ActiveWindowFocusReason &&
                                      reason != Qt::MenuBarFocusReason;
        const auto typed = parseInteger(m_edit->text());
        if (toAnotherControl && typed && clamp(*typed) != *typed)
            setValue(*typed);
        // Only the focused edit shows a selection (a step selects the text it writes).
        if (reason != Qt::PopupFocusReason)
            m_edit->deselect();
        m_wheel.reset();
        break;
    }
    default:
        break;
    }
    return false;
}

bool TSpinEdit::passToEdit(QEvent* event)
{
    // Straight to the edit, through the same filter as its own events: an event it ignores
    // goes on from this control to the enclosing ones, not back here.
    if (eventFilter(m_edit, event))
        return true;
    return static_cast<QObject*>(m_edit)->event(event);
}

bool TSpinEdit::event(QEvent* event)
{
    // The edit decides which keys it keeps from the menu's and the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride)
        return passToEdit(event);
    return QWidget::event(event);
}

void TSpinEdit::keyPressEvent(QKeyEvent* event)
{
    passToEdit(event);
}

void TSpinEdit::keyReleaseEvent(QKeyEvent* event)
{
    passToEdit(event);
}

void TSpinEdit::inputMethodEvent(QInputMethodEvent* event)
{
    passToEdit(event);
}

QVariant TSpinEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    return m_edit->inputMethodQuery(query);
}

void TSpinEdit::focusInEvent(QFocusEvent* event)
{
    passToEdit(event);
    QWidget::focusInEvent(event);
}

void TSpinEdit::focusOutEvent(QFocusEvent* event)
{
    passToEdit(event);
    QWidget::focusOutEvent(event);
}

void TSpinEdit::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int buttons = std::min(ButtonWidth, width() / 2);
    const int upper = height() / 2;
    m_edit->setGeometry(0, 0, width() - buttons, height());
    m_up->setGeometry(width() - buttons, 0, buttons, upper);
    m_down->setGeometry(width() - buttons, upper, buttons, height() - upper);
}
