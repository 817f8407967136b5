/*
 * Asks the user a question in a modal box and returns the button that answered. MessageDlg takes a
 * queued answer first, then asks Seams::mayOpenReal, and only when both let it through runs a
 * TMessageDialog in a nested event loop. A click or a caption's letter ends the box by
 * answerWith(), Escape and the title bar's close button by reject(); both store the answer before
 * the loop ends, so answer() can be read once exec() returns. The queue and the last text outlive
 * the single call.
 */
#include "toolkit/messagedlg.h"

#include "toolkit/accessibility.h"
#include "toolkit/placement.h"
#include "toolkit/programlook.h"
#include "toolkit/seams.h"

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

#include <deque>

namespace {

std::deque<TMsgDlgBtn> nextAnswers;
// Must stay below nextAnswers: the initialiser registers the queue at start-up, and within a file
// globals are made in order.
const bool nextAnswersSeam =
    Seams::addQueue([] { return int(nextAnswers.size()); }, [] { nextAnswers.clear(); });
QString lastText;

// Cancel and OK carry no "&", so no letter presses them.
QString captionOf(TMsgDlgBtn button)
{
    switch (button) {
    case TMsgDlgBtn::Yes:
        return QStringLiteral("&Yes");
    case TMsgDlgBtn::No:
        return QStringLiteral("&No");
    case TMsgDlgBtn::Cancel:
        return QStringLiteral("Cancel");
    case TMsgDlgBtn::OK:
        return QStringLiteral("OK");
    }
    return {};
}

// The letter after the first single "&" of a caption, in lower case; none when there is none.
QChar mnemonicOf(const QString& caption)
{
    // Stops one short of the end, so a lone "&" in last place marks nothing.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&')
            continue;
        if (caption[i + 1] != u'&')
            return caption[i + 1].toLower();
        // Passes over the second "&" of a pair, which would otherwise mark the letter after it:
        // "A&&B&C" gives "c", not "b".
        ++i;
    }
    return {};
}

// A text wider than half the screen wraps at that width, long paths after their separators.
void wrapToScreen(QLabel* label, const QWidget* box)
{
    const QScreen* screen = box->screen() ? box->screen() : QGuiApplication::primaryScreen();
    const int limit = screen ? screen->availableGeometry().width() / 2 : 480;
    const QFontMetrics metrics(label->font());
    int widest = 0;
    for (const QString& line : label->text().split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    if (widest <= limit)
        return;
    // A zero-width space after each separator, and inside runs too long for a line, lets the
    // label break there; nothing shows of it.
    QString breakable;
    // Counts the characters since the last space or break: 70 letters in a row get a break after
    // the 32nd and the 64th.
    int run = 0;
    for (const QChar c : label->text()) {
        breakable += c;
        run = c.isSpace() ? 0 : run + 1;
        if (c == u'/' || run >= 32) {
            breakable += QChar(0x200B);
            run = 0;
        }
    }
    label->setText(breakable);
    label->setWordWrap(true);
    // A wrapping label left to itself picks its own width; fixed, its height follows from the
    // limit.
    label->setFixedWidth(limit);
}

} // namespace

// Until a button answers, the answer is the first one. With Yes and No, Escape gives No; an empty
// list gives Yes, the enum's zero value, for both.
TMessageDialog::TMessageDialog(const QString& text, TMsgDlgType type,
                               const QList<TMsgDlgBtn>& buttons, QWidget* parent)
    : QDialog(parent), m_text(text), m_type(type), m_answer(buttons.value(0)),
      m_escapeAnswer(buttons.contains(TMsgDlgBtn::Cancel) ? TMsgDlgBtn::Cancel
                     : buttons.contains(TMsgDlgBtn::No)   ? TMsgDlgBtn::No
                                                          : buttons.value(0))
{
    setWindowTitle(type == TMsgDlgType::Warning ? QStringLiteral("Warning") : Application::title());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    setFont(Application::windowFont());
    placeWhenShown(this);
    installAccessibleInterfaces();
    setAccessibleDescription(text);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("Image"));
    const auto pixmap =
        type == TMsgDlgType::Warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxCritical;
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(size, size));
    auto* message = new QLabel(text, this);
    message->setObjectName(QStringLiteral("Message"));
    wrapToScreen(message, this);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addWidget(message, 1, Qt::AlignVCenter);

    auto* row = new QHBoxLayout;
    row->addStretch();
    for (const TMsgDlgBtn which : buttons) {
        auto* button = new QPushButton(captionOf(which), this);
        // Enter presses the button that has the focus, as in the platform's message boxes.
        button->setAutoDefault(true);
        connect(button, &QPushButton::clicked, this, [this, which] { answerWith(which); });
        m_buttons.append({which, button});
        row->addWidget(button);
    }
    row->addStretch();
    if (!m_buttons.isEmpty()) {
        auto* first = static_cast<QPushButton*>(m_buttons.front().second);
        first->setDefault(true);
        first->setFocus();
    }

    auto* layout = new QVBoxLayout(this);
    // The box takes exactly its layout's size, so only an item inside the layout, such as the
    // spacer below, can widen it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addLayout(row);
    // A short text would leave the title bar too narrow for the caption ("Zar...tor").
    const QMargins margins = layout->contentsMargins();
    // The margins count towards the width: for a title bar of 300 and margins of 11 a side the
    // spacer is 278.
    layout->addItem(new QSpacerItem(titleBarWidth(windowTitle()) - margins.left() - margins.right(),
                                    0, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

QAbstractButton* TMessageDialog::button(TMsgDlgBtn which) const
{
    for (const auto& [answer, button] : m_buttons)
        if (answer == which)
            return button;
    return nullptr;
}

// Every button ends the box as Accepted, No and Cancel too, so what was chosen is told by
// answer(), not by the result of exec().
void TMessageDialog::answerWith(TMsgDlgBtn which)
{
    m_answer = which;
    done(QDialog::Accepted);
}

void TMessageDialog::keyPressEvent(QKeyEvent* event)
{
    // No control of the box takes text, so a caption's letter answers with or without Alt.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const QString typed = event->text();
    // Shift is let through for capitals; with Ctrl the letter answers nothing. Enter, Space and
    // Escape are no letters and go on to QDialog.
    if ((mods == Qt::NoModifier || mods == Qt::ShiftModifier || mods == Qt::AltModifier) &&
        typed.size() == 1 && typed.front().isLetterOrNumber()) {
        for (const auto& [answer, button] : std::as_const(m_buttons)) {
            // A caption without a mnemonic gives a null character, which equals no letter typed.
            if (mnemonicOf(button->text()) == typed.front().toLower()) {
                button->click();
                return;
            }
        }
    }
    QDialog::keyPressEvent(event);
}

// Without this, Escape would leave the first button as the answer: Yes, in a box of Yes and No.
void TMessageDialog::reject()
{
    m_answer = m_escapeAnswer;
    QDialog::reject();
}

void TMessageDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A screen reader reads an alert out as it opens.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

TMsgDlgBtn MessageDlg(const QString& text, TMsgDlgType type, const QList<TMsgDlgBtn>& buttons)
{
    QPointer<TMessageDialog> shown;
    return MessageDlg(text, type, buttons, shown);
}

TMsgDlgBtn MessageDlg(const QString& text, TMsgDlgType type, const QList<TMsgDlgBtn>& buttons,
                      QPointer<TMessageDialog>& shown)
{
    // Recorded before any return, so lastMessageText() also knows the text of a box that was not
    // shown.
    lastText = text;
    if (!nextAnswers.empty()) {
        const TMsgDlgBtn answer = nextAnswers.front();
        nextAnswers.pop_front();
        return answer;
    }
    // With no box allowed, the answer is Cancel or else the first button; unlike Escape, this does
    // not prefer No.
    if (!Seams::mayOpenReal(QStringLiteral("message box \"%1\"").arg(text)))
        return buttons.contains(TMsgDlgBtn::Cancel) ? TMsgDlgBtn::Cancel : buttons.value(0);
    TMessageDialog dialog(text, type, buttons, QApplication::activeWindow());
    // The dialog lives on the stack; the QPointer turns null by itself when it is destroyed on
    // return. The returns above leave shown as it was.
    shown = &dialog;
    dialog.exec();
    return dialog.answer();
}

void setNextMessageAnswer(TMsgDlgBtn answer)
{
    // Answers queue up: two calls here serve the next two boxes, in the same order.
    nextAnswers.push_back(answer);
}

QString lastMessageText()
{
    return lastText;
}
