#pragma once

#include <QDialog>
#include <QIcon>

#include <memory>

namespace Ui {
class TAboutBox;
}

// Help > About: the program's name and version. Created hidden at start and shown modally.
class TAboutBox : public QDialog
{
    Q_OBJECT

  public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void showIcon();

    std::unique_ptr<Ui::TAboutBox> m_ui;
};

extern TAboutBox* AboutBox;

// The program's icon at every size the desktop asks for, 16 to 256 pixels.
QIcon ProgramIcon();
