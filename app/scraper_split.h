#pragma once

class QScrollArea;
class QSplitter;
class QWidget;

namespace zimbrel::app {

// The least height of the splitter's upper pane: the `natural` height of the inputs
// while `available` (the splitter's height less its handle) leaves the console its
// `console_floor`; below that, what is left above the console, and never less than 1.
int upper_pane_floor(int available, int natural, int console_floor);

// Lets the console give way before the job inputs do. At every splitter height the upper
// pane (a scroll area around the inputs) is kept at least as high as the inputs need while
// the console can still shrink; once the console is at its own minimum the pane scrolls.
// Neither pane can be collapsed by dragging the handle.
void keep_inputs_whole(QSplitter& splitter, QScrollArea& upper, QWidget& console);

}  // namespace zimbrel::app
