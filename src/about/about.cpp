#include "about/about.h"

#include "ui_about.h"

#include "toolkit/application.h"
#include "toolkit/placement.h"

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
    showIcon();
    m_ui->Notice->setText(QStringLiteral(ABOUT_NOTICE));
    m_ui->Label1->setText(QStringLiteral(ABOUT_CONTACT));
    // A screen reader reads a box by its sentences and skips a lone word such as the address:
    // the line before it carries it, as a reader of the box sees the two.
    m_ui->Comments->setAccessibleName(m_ui->Comments->text() + u' ' + m_ui->Label1->text());
    connect(m_ui->OKButton, &QPushButton::clicked, this, &QDialog::accept);
    m_ui->OKButton->setFocus();
    placeWhenShown(this);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::showIcon()
{
    // The 32 x 32 picture, from the sharpest source for the screen's pixel ratio (up to 2).
    m_ui->ProgramIcon->setPixmap(ProgramIcon(64).pixmap(QSize(32, 32), devicePixelRatioF()));
}

QIcon ProgramIcon(int largest)
{
    QIcon icon;
    // With 64 this adds six pictures, 16 to 64; below 16 the icon stays empty.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        if (size <= largest)
            icon.addFile(QStringLiteral(":/icons/zarnock-scheme-editor-%1.png").arg(size),
                         QSize(size, size));
    return icon;
}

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
    // The box may open on a screen with another pixel ratio than last time.
    showIcon();
    m_ui->OKButton->setFocus();
    QDialog::showEvent(event);
}
