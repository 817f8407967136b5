#include "messagedlg.h"

#include "application.h"
#include "placement.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <deque>

namespace {

std::deque<TMsgDlgBtn> nextAnswers;
QString lastText;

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

} // namespace

TMessageDialog::TMessageDialog(const QString& text, TMsgDlgType type,
                               const QList<TMsgDlgBtn>& buttons, QWidget* parent)
    : QDialog(parent), m_text(text), m_type(type), m_answer(buttons.value(0)),
      m_escapeAnswer(buttons.contains(TMsgDlgBtn::Cancel) ? TMsgDlgBtn::Cancel : buttons.value(0))
{
    setWindowTitle(type == TMsgDlgType::Warning ? QStringLiteral("Warning") : Application::title());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("Image"));
    const auto pixmap =
        type == TMsgDlgType::Warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxCritical;
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(size, size));
    auto* message = new QLabel(text, this);
    message->setObjectName(QStringLiteral("Message"));

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addWidget(message, 1, Qt::AlignVCenter);

    auto* row = new QHBoxLayout;
    row->addStretch();
    for (const TMsgDlgBtn which : buttons) {
        auto* button = new QPushButton(captionOf(which), this);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, which] {
            m_answer = which;
            done(QDialog::Accepted);
        });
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
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addLayout(row);
}

QAbstractButton* TMessageDialog::button(TMsgDlgBtn which) const
{
    for (const auto& [answer, button] : m_buttons)
        if (answer == which)
            return button;
    return nullptr;
}

void TMessageDialog::reject()
{
    m_answer = m_escapeAnswer;
    QDialog::reject();
}

void TMessageDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    placeOnScreen(this);
}

TMsgDlgBtn MessageDlg(const QString& text, TMsgDlgType type, const QList<TMsgDlgBtn>& buttons)
{
    lastText = text;
    if (!nextAnswers.empty()) {
        const TMsgDlgBtn answer = nextAnswers.front();
        nextAnswers.pop_front();
        return answer;
    }
    TMessageDialog dialog(text, type, buttons, QApplication::activeWindow());
    dialog.exec();
    return dialog.answer();
}

void setNextMessageAnswer(TMsgDlgBtn answer)
{
    nextAnswers.push_back(answer);
}

QString lastMessageText()
{
    return lastText;
}
