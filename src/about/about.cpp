#include "about.h"

#include "ui_about.h"

#include "application.h"
#include "placement.h"

#include <QKeyEvent>

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::TAboutBox>())
{
    setFont(Application::windowFont());
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(size());
    m_ui->ProgramIcon->setPixmap(QPixmap(QStringLiteral(":/zarnock-scheme-editor.png")));
    m_ui->Notice->setText(QStringLiteral(ABOUT_NOTICE));
    m_ui->Label1->setText(QStringLiteral(ABOUT_CONTACT));
    connect(m_ui->OKButton, &QPushButton::clicked, this, &QDialog::accept);
    m_ui->OKButton->setFocus();
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::keyPressEvent(QKeyEvent* event)
{
    // The box has no cancel button: Escape does nothing.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAboutBox::showEvent(QShowEvent* event)
{
    placeOnScreen(this);
    m_ui->OKButton->setFocus();
    QDialog::showEvent(event);
}
