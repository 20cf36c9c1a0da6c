#pragma once

#include <QStringList>

class QSettings;

namespace zimbrel::app {

// How many URLs of earlier jobs the URL box offers.
inline constexpr qsizetype kUrlHistoryLimit = 50;

// The history with `url` put first: an earlier entry of the same URL is taken out, and
// the oldest entries beyond the limit are dropped.
QStringList remembered(QStringList history, const QString& url);

// The history as stored per user; what the store holds beyond the limit is ignored.
QStringList load_url_history(QSettings& settings);
void save_url_history(QSettings& settings, const QStringList& history);

}  // namespace zimbrel::app
