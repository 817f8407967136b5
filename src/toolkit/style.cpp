/*
 * Adapts a few parts of the Fusion style and passes everything else to it through QProxyStyle. For
 * group boxes, subControlRect() is the one source of geometry: drawComplexControl() asks it for
 * the frame and title rectangles, so what is painted agrees with what layout is told. Both depend
 * on the option's font metrics, since the title's height sets where the frame and the contents
 * begin.
 */
#include "toolkit/style.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <qdrawutil.h>

namespace {

constexpr int TitleLeft = 8; // where a group box's title starts
constexpr int TitlePadding = 2;

// An etched line: dark, with a light line one pixel below or to the right of it.
void etchedLine(QPainter* painter, const QPalette& palette, QPoint from, QPoint to)
{
    // A horizontal line gets its light copy below, any other to its right, so each line covers two
    // pixels across.
    const QPoint offset = from.y() == to.y() ? QPoint(0, 1) : QPoint(1, 0);
    painter->setPen(palette.color(QPalette::Dark));
    painter->drawLine(from, to);
    painter->setPen(palette.color(QPalette::Light));
    painter->drawLine(from + offset, to + offset);
}

} // namespace

TStyle::TStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int TStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                      QStyleHintReturn* returnData) const
{
    if (hint == SH_ComboBox_Popup)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect TStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                             SubControl sub, const QWidget* widget) const
{
    if (control != CC_GroupBox)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    const QFontMetrics metrics = option->fontMetrics;
    const QRect all = option->rect;
    const int titleHeight = metrics.height();
    switch (sub) {
    case SC_GroupBoxLabel: {
        // An empty title gets width 0, which drawComplexControl() takes as the sign to leave the
        // top line unbroken. A text 40 pixels wide gives 44, with padding on both sides.
        const int width = box && !box->text.isEmpty()
                              ? metrics.horizontalAdvance(box->text) + 2 * TitlePadding
                              : 0;
        return {all.x() + TitleLeft, all.y(), width, titleHeight};
    }
    case SC_GroupBoxFrame:
        // With a title 16 pixels high the frame starts 8 below the box's top; its other edges stay
        // on the box's.
        return all.adjusted(0, titleHeight / 2, 0, 0);
    case SC_GroupBoxContents:
        // Starts below the whole title, and keeps 2 pixels off the sides and bottom, the thickness
        // of an etched line.
        return all.adjusted(2, titleHeight, -2, -2);
    default:
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
}

void TStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                QPainter* painter, const QWidget* widget) const
{
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    painter->save();
    // The frame: an etched rectangle whose top line runs through the middle of the title,
    // broken where the title stands.
    const QRect frame = subControlRect(CC_GroupBox, option, SC_GroupBoxFrame, widget);
    const QRect title = subControlRect(CC_GroupBox, option, SC_GroupBoxLabel, widget);
    const QPalette& palette = option->palette;
    // One pixel is kept free for the light lines: in a box 100 wide at x 0, right() is 99, so the
    // dark line runs at 98 and its light one at 99.
    const int left = frame.left(), top = frame.top(), right = frame.right() - 1,
              bottom = frame.bottom() - 1;
    if (title.width() > 0) {
        // QRect's right() is the last pixel inside, so a title at 8 and 44 wide ends at 51: the
        // line stops at 7 and resumes at 52.
        etchedLine(painter, palette, {left, top}, {title.left() - 1, top});
        etchedLine(painter, palette, {title.right() + 1, top}, {right, top});
    } else {
        etchedLine(painter, palette, {left, top}, {right, top});
    }
    etchedLine(painter, palette, {left, top}, {left, bottom});
    etchedLine(painter, palette, {left, bottom}, {right, bottom});
    etchedLine(painter, palette, {right, top}, {right, bottom});
    if (title.width() > 0) {
        painter->setPen(
            palette.color((box->state & State_Enabled) ? QPalette::Active : QPalette::Disabled,
                          QPalette::WindowText));
        painter->setFont(widget ? widget->font() : painter->font());
        // Only the left padding is taken off; left alignment leaves the right one empty.
        painter->drawText(title.adjusted(TitlePadding, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, box->text);
    }
    painter->restore();
}

void TStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const
{
    if (element == PE_PanelStatusBar) {
        // One sunken panel across the bar, as the platform draws a simple status bar.
        qDrawShadePanel(painter, option->rect, option->palette, true, 1);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
