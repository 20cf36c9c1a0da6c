#include "app/url_history.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QSettings>
#include <QStringListModel>

#include "app/zimbrel.h"
#include "ui/theme.h"

namespace zimbrel::app {

namespace {
const QString kKey = QStringLiteral("url_history");
}

QStringList remembered(QStringList history, const QString& url) {
    history.removeAll(url);
    history.prepend(url);
    if (history.size() > kUrlHistoryLimit) history.resize(kUrlHistoryLimit);
    return history;
}

QStringList load_url_history(QSettings& settings) {
    QStringList history = settings.value(kKey).toStringList();
    history.removeAll(QString());
    if (history.size() > kUrlHistoryLimit) history.resize(kUrlHistoryLimit);
    return history;
}

void save_url_history(QSettings& settings, const QStringList& history) { settings.setValue(kKey, history); }

}  // namespace zimbrel::app

void Zimbrel::_create_url_history() {
    QSettings settings;
    url_history_ = new QStringListModel(zimbrel::app::load_url_history(settings), this);
    auto* completer = new QCompleter(url_history_, url_input);
    // A part of the host or path finds the URL; the scheme need not be typed.
    completer->setFilterMode(Qt::MatchContains);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // The list opens in a window of its own, which the window's theme does not reach.
    completer->popup()->setPalette(zimbrel::ui::dark_palette());
    url_input->setCompleter(completer);
}

void Zimbrel::_remember_url(const QString& url) {
    const QStringList history = zimbrel::app::remembered(url_history_->stringList(), url);
    url_history_->setStringList(history);
    QSettings settings;
    zimbrel::app::save_url_history(settings, history);
}
