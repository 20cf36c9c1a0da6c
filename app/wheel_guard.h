#pragma once

class QWidget;

namespace zimbrel::app {

// Every combo box and spin box under `root` lets the mouse wheel pass to the pane around
// it unless it has the focus, so that scrolling a form never changes a value on the way;
// the wheel no longer gives them the focus either. A click or Tab still does.
void keep_wheel_for_focused_inputs(QWidget& root);

}  // namespace zimbrel::app
