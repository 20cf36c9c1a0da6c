#pragma once

#include <QProxyStyle>

namespace zimbrel::ui {

// The style beneath the window's style sheet. With a sheet on the window, Qt builds every
// child's palette from the application's, so the palette set on the window would reach
// no widget: scroll bars, headers, check-box indicators and open lists would stay light.
// Set on the window, this style sees every widget of it as it is polished, popups and
// dialogs opened over it included, and hands each one the dark palette; message boxes
// keep the light look their rules give them.
//
// It also draws what the platform style leaves dark on dark under that palette: the
// unchecked check box, the spin arrows (the sheet's padding leaves them too little room
// to be drawn at all), the scroll bars, whose handle would match their groove, and the
// entry under the mouse in an open combo list, which the sheet colours like the others.
class WindowStyle : public QProxyStyle {
    Q_OBJECT

public:
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

}  // namespace zimbrel::ui
