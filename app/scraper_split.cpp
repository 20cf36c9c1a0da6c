#include "app/scraper_split.h"

#include <QEvent>
#include <QScrollArea>
#include <QSplitter>
#include <algorithm>

namespace zimbrel::app {

namespace {

// Raises the upper pane's minimum as the splitter is resized, before the splitter shares
// out the new height: QSplitter shrinks both panes by their stretch factors and would
// crush the inputs while the console still had room to spare.
class InputsFirst : public QObject {
public:
    InputsFirst(QSplitter& splitter, QScrollArea& upper, QWidget& console)
        : QObject(&splitter), splitter_(splitter), upper_(upper), console_(console), inputs_(upper.widget()) {
        splitter.installEventFilter(this);
        if (inputs_) inputs_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only pointers are compared here: the inputs also see events (a hide) while the
        // scroll area around them is being destroyed, when no member of it may be called.
        const bool resized = watched == &splitter_ && event->type() == QEvent::Resize;
        // The inputs ask for more or less room when a font or a text changes.
        const bool relaid = watched == inputs_ && event->type() == QEvent::LayoutRequest;
        if (resized || relaid) update_floor();
        return false;
    }

private:
    void update_floor() {
        if (!inputs_) return;
        const int natural = inputs_->sizeHint().height() + 2 * upper_.frameWidth();
        const int console_floor = std::max(console_.minimumSizeHint().height(), console_.minimumHeight());
        const int available = splitter_.height() - splitter_.handleWidth();
        upper_.setMinimumHeight(upper_pane_floor(available, natural, console_floor));
    }

    QSplitter& splitter_;
    QScrollArea& upper_;
    QWidget& console_;
    QWidget* inputs_;
};

}  // namespace

int upper_pane_floor(int available, int natural, int console_floor) {
    return std::max(1, std::min(natural, available - console_floor));
}

void keep_inputs_whole(QSplitter& splitter, QScrollArea& upper, QWidget& console) {
    splitter.setChildrenCollapsible(false);
    new InputsFirst(splitter, upper, console);
}

}  // namespace zimbrel::app
