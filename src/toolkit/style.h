#pragma once

#include <QProxyStyle>

// The look the layout was drawn for, over Qt's Fusion style: a group box's frame runs through
// the middle of its title, a drop-down list opens as a list of its own (so that its number of
// visible entries holds) instead of a menu around the current entry, and a status bar is set off
// by a sunken edge.
class TStyle : public QProxyStyle
{
    Q_OBJECT

  public:
    TStyle();

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
