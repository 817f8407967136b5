#pragma once

#include <QWidget>

// Draws a two-pixel etched rule along its top edge and nothing else.
class TBevel : public QWidget
{
    Q_OBJECT

  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent* event) override;
};
