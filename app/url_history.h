#pragma once

#include <QStringList>

class QSettings;

namespace zimbrel::app {

// How many URLs of earlier jobs the URL box offers.
inline constexpr qsizetype kUrlHistoryLimit = 50;

// The history with `url` put first: an earlier entry of the same URL is taken out, and
// the oldest entries beyond the limit are dropped.
QStringList remembered(QStringList history, const QString& url);

// A URL as the history keeps it: without user name and password, query or fragment,
// where secrets travel ("user:pass@", "?api_key=", "#access_token="). The history is a
// plain file, and a completion offered later would show them to anyone watching.
QString kept_form(const QString& url);

// The history as stored per user, each entry in its kept form; what the store holds
// beyond the limit is ignored.
QStringList load_url_history(QSettings& settings);

// Puts `url` first in the stored history and returns the new history. Another window may
// have stored URLs since this one read them: the store is read again under a lock and
// `url` is put in front of what it holds then, so no window's URLs are lost. The file is
// readable by its owner only. A history stored before in another form is rewritten.
QStringList remember_url(QSettings& settings, const QString& url);

// Rewrites the stored history in its kept form when it holds anything else (an older
// history with secrets in it), so the secrets leave the file.
void scrub_url_history(QSettings& settings);

}  // namespace zimbrel::app
