#include "ui/window_style.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPainter>
#include <QPolygon>
#include <QStyleOption>
#include <QWidget>
#include <algorithm>

#include "ui/colours.h"
#include "ui/theme.h"

namespace zimbrel::ui {

namespace {

QColor colour(const char* hex) { return QColor(QLatin1String(hex)); }

// Message boxes keep the light look of their rules, and so does anything outside the
// window that shares the application style.
bool themed(const QWidget* widget) { return widget && !qobject_cast<const QMessageBox*>(widget->window()); }

bool enabled(const QStyleOption& option) { return option.state & QStyle::State_Enabled; }

// A small solid triangle centred in `area`, at least 5 pixels wide even where the area is
// narrower, pointing the way `direction` says.
void draw_triangle(QPainter& painter, Qt::ArrowType direction, const QRect& area, const QColor& fill) {
    const bool across = direction == Qt::LeftArrow || direction == Qt::RightArrow;
    const int room = across ? area.height() : area.width();
    const int base = std::clamp(room - 4, 5, 7) | 1;
    const int depth = base / 2 + 1;
    const QPoint c = area.center();
    QPolygon triangle;
    switch (direction) {
    case Qt::UpArrow: {
        const int top = c.y() - depth / 2;
        triangle << QPoint(c.x() - base / 2, top + depth - 1) << QPoint(c.x() + base / 2, top + depth - 1)
                 << QPoint(c.x(), top);
        break;
    }
    case Qt::DownArrow: {
        const int top = c.y() - depth / 2;
        triangle << QPoint(c.x() - base / 2, top) << QPoint(c.x() + base / 2, top) << QPoint(c.x(), top + depth - 1);
        break;
    }
    case Qt::LeftArrow: {
        const int left = c.x() - depth / 2;
        triangle << QPoint(left + depth - 1, c.y() - base / 2) << QPoint(left + depth - 1, c.y() + base / 2)
                 << QPoint(left, c.y());
        break;
    }
    default: {
        const int left = c.x() - depth / 2;
        triangle << QPoint(left, c.y() - base / 2) << QPoint(left, c.y() + base / 2) << QPoint(left + depth - 1, c.y());
        break;
    }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(fill);
    painter.setBrush(fill);
    painter.drawPolygon(triangle);
    painter.restore();
}

// An empty box with a light edge, green under the mouse like the buttons; the checked
// box is the sheet's.
void draw_unchecked_box(QPainter& painter, const QStyleOption& option) {
    const bool hovered = option.state & QStyle::State_MouseOver && enabled(option);
    const char* edge = !enabled(option) ? GRAY_BORDER : hovered ? GREEN_ACCENT : LIGHT_TEXT;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(colour(edge));
    painter.setBrush(colour(DARKER_BG));
    painter.drawRect(option.rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

// A dark groove with a grey handle that turns green under the mouse and while dragged,
// as the splitter handle does.
void draw_scroll_bar(QPainter& painter, const QStyleOptionSlider& bar, const QStyle& style, const QWidget* widget) {
    painter.fillRect(bar.rect, colour(DARKER_BG));
    const bool vertical = bar.orientation == Qt::Vertical;
    const bool mirrored = !vertical && bar.direction == Qt::RightToLeft;
    const auto part = [&](QStyle::SubControl control) {
        return style.subControlRect(QStyle::CC_ScrollBar, &bar, control, widget);
    };
    const auto live = [&](QStyle::SubControl control) {
        return bar.activeSubControls & control && bar.state & (QStyle::State_MouseOver | QStyle::State_Sunken) &&
               enabled(bar);
    };
    const struct {
        QStyle::SubControl control;
        Qt::ArrowType direction;
    } arrows[] = {
        {QStyle::SC_ScrollBarSubLine, vertical ? Qt::UpArrow : mirrored ? Qt::RightArrow : Qt::LeftArrow},
        {QStyle::SC_ScrollBarAddLine, vertical ? Qt::DownArrow : mirrored ? Qt::LeftArrow : Qt::RightArrow},
    };
    for (const auto& arrow : arrows) {
        const QRect area = part(arrow.control);
        if (area.isEmpty()) continue;
        const char* fill = !enabled(bar) ? GRAY_BORDER : live(arrow.control) ? GREEN_ACCENT : LIGHT_TEXT;
        draw_triangle(painter, arrow.direction, area, colour(fill));
    }
    const QRect handle = part(QStyle::SC_ScrollBarSlider);
    if (!handle.isEmpty()) {
        const QRect inset = vertical ? handle.adjusted(2, 0, -2, 0) : handle.adjusted(0, 2, 0, -2);
        painter.fillRect(inset, colour(live(QStyle::SC_ScrollBarSlider) ? GREEN_ACCENT : GRAY_BORDER));
    }
}

}  // namespace

void WindowStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (themed(widget)) widget->setPalette(dark_palette());
}

void WindowStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    if (themed(widget) && element == PE_IndicatorCheckBox && option->state & State_Off) {
        draw_unchecked_box(*painter, *option);
        return;
    }
    if (themed(widget) && (element == PE_IndicatorSpinUp || element == PE_IndicatorSpinDown)) {
        draw_triangle(*painter, element == PE_IndicatorSpinUp ? Qt::UpArrow : Qt::DownArrow,
                      option->rect.adjusted(-2, 0, 2, 0), colour(enabled(*option) ? LIGHT_TEXT : GRAY_BORDER));
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void WindowStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    // The entries of an open combo list are drawn as menu items, and the sheet hands them
    // the combo box's own colours as highlight: the entry under the mouse would look like
    // the rest. It is marked as the menus and the table mark theirs.
    if (element == CE_MenuItem && themed(widget) && qobject_cast<const QComboBox*>(widget) &&
        option->state & State_Selected) {
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            QStyleOptionMenuItem marked(*item);
            marked.palette.setColor(QPalette::Highlight, colour(GREEN_ACCENT));
            marked.palette.setColor(QPalette::HighlightedText, colour(DARKER_BG));
            QProxyStyle::drawControl(element, &marked, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void WindowStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const {
    if (control == CC_ScrollBar && themed(widget)) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            draw_scroll_bar(*painter, *bar, *this, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

}  // namespace zimbrel::ui
