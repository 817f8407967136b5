#pragma once

#include <QDialog>
#include <QIcon>

#include <memory>

namespace Ui {
class TAboutBox;
}

// Help > About: the program's name and version. Made when first asked for, shown modally.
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

// The program's icon at every size from 16 pixels up to the largest given (256 at most).
QIcon ProgramIcon(int largest = 256);
// The largest size a title bar, a task bar or a window switcher shows; the 256-pixel picture is
// for the menu entry, which takes it from the installed icon theme.
constexpr int WindowIconLargest = 128;
