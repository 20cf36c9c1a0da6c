#pragma once

#include <QList>
#include <QString>

namespace zimbrel::app {

// How a line of the settings page is set: plain, as a bold monospaced header, or as the
// green header of the Windows icon note.
enum class LineRole { Plain, Header, GreenHeader };

struct PageLine {
    QString text;
    LineRole role = LineRole::Plain;
    bool operator==(const PageLine&) const = default;
};

// The "Dependencies Status" lines: one per component, then the install header and the
// hints for the missing components only.
QList<PageLine> dependency_lines(bool http_available, bool browser_available);

// The "About" lines; the icon note only where the taskbar icon needs it.
QList<PageLine> about_lines(bool on_windows);

// The rich text of the About box.
QString about_html();

}  // namespace zimbrel::app
