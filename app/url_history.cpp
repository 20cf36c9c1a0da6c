#include "app/url_history.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLockFile>
#include <QSettings>
#include <QStringListModel>
#include <QUrl>
#include <memory>

#include "app/zimbrel.h"
#include "ui/theme.h"

namespace zimbrel::app {

namespace {

const QString kKey = QStringLiteral("url_history");

QStringList stored_list(QSettings& settings) { return settings.value(kKey).toStringList(); }

// On Unix the settings are a file; it is made (or made again) readable by its owner only
// before anything is written to it. Qt writes settings through a new file that takes the
// permissions of the one it replaces, so the history is never readable by others, not
// even for a moment. On Windows the settings are the user's own registry hive.
void restrict_to_owner(const QSettings& settings) {
#ifndef Q_OS_WIN
    const QString path = settings.fileName();
    if (!QFileInfo(path).isAbsolute()) return;
    constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) return;
    }
    QFile::setPermissions(path, kOwnerOnly);
#else
    Q_UNUSED(settings);
#endif
}

void store(QSettings& settings, const QStringList& history) {
    restrict_to_owner(settings);
    settings.setValue(kKey, history);
    settings.sync();
}

// Held while the history is read and written back, so that two windows that remember a
// URL at the same moment both find their URL in the result. A lock that cannot be had
// within a second (a window hanging on to it) is done without. On Windows the settings are
// registry values, with no file to lock beside them.
class HistoryLock {
public:
    explicit HistoryLock(const QSettings& settings) {
#ifndef Q_OS_WIN
        const QFileInfo file(settings.fileName());
        if (!file.isAbsolute()) return;
        // On a first start the settings folder does not exist yet, and the lock file goes
        // into it.
        QDir().mkpath(file.absolutePath());
        lock_ = std::make_unique<QLockFile>(file.absoluteFilePath() + QStringLiteral(".history-lock"));
        lock_->tryLock(1000);
#else
        Q_UNUSED(settings);
#endif
    }

private:
    std::unique_ptr<QLockFile> lock_;
};

// QCompleter closes its list on a press outside it and keeps the press to itself, so the
// click that a user aims at another input or a button does nothing but close the list.
// Watching the list before the completer does, this closes the list itself and hands the
// press to the widget under the pointer, with the focus a click would give it; the
// release that follows reaches that widget on its own. Qt's own replay of such a press
// (where the platform offers it) is turned off, so the press never arrives twice.
class PassOnClosingClick : public QObject {
public:
    explicit PassOnClosingClick(QWidget* popup) : QObject(popup) {
        popup->setAttribute(Qt::WA_NoMouseReplay);
        popup->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress) return false;
        auto* popup = static_cast<QWidget*>(watched);
        const auto* press = static_cast<QMouseEvent*>(event);
        const QPointF global = press->globalPosition();
        if (popup->rect().contains(popup->mapFromGlobal(global.toPoint()))) return false;
        popup->hide();
        QWidget* target = QApplication::widgetAt(global.toPoint());
        if (!target || target->window() == popup) return true;
        for (QWidget* widget = target; widget; widget = widget->parentWidget()) {
            if (widget->isEnabled() && (widget->focusPolicy() & Qt::ClickFocus)) {
                widget->setFocus(Qt::MouseFocusReason);
                break;
            }
            if (widget->isWindow()) break;
        }
        QMouseEvent replay(QEvent::MouseButtonPress, target->mapFromGlobal(global), global, press->button(),
                           press->buttons(), press->modifiers());
        QApplication::sendEvent(target, &replay);
        return true;
    }
};

}  // namespace

QStringList remembered(QStringList history, const QString& url) {
    history.removeAll(url);
    history.prepend(url);
    if (history.size() > kUrlHistoryLimit) history.resize(kUrlHistoryLimit);
    return history;
}

QString kept_form(const QString& url) {
    const QUrl parsed(url);
    if (!parsed.isValid()) return {};
    if (parsed.userInfo().isEmpty() && !parsed.hasQuery() && !parsed.hasFragment()) return url;
    return parsed.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

QStringList load_url_history(QSettings& settings) {
    QStringList history;
    for (const QString& url : stored_list(settings)) {
        const QString kept = kept_form(url);
        if (!kept.isEmpty() && !history.contains(kept)) history.append(kept);
        if (history.size() == kUrlHistoryLimit) break;
    }
    return history;
}

QStringList remember_url(QSettings& settings, const QString& url) {
    const HistoryLock lock(settings);
    // What another window stored since this one last looked.
    settings.sync();
    QStringList history = load_url_history(settings);
    if (const QString kept = kept_form(url); !kept.isEmpty()) history = remembered(history, kept);
    store(settings, history);
    return history;
}

void scrub_url_history(QSettings& settings) {
    const HistoryLock lock(settings);
    settings.sync();
    if (!settings.contains(kKey)) return;
    const QStringList history = load_url_history(settings);
    if (history != stored_list(settings)) store(settings, history);
}

}  // namespace zimbrel::app

void Zimbrel::_create_url_history() {
    QSettings settings;
    zimbrel::app::scrub_url_history(settings);
    url_history_ = new QStringListModel(zimbrel::app::load_url_history(settings), this);
    auto* completer = new QCompleter(url_history_, url_input);
    // A part of the host or path finds the URL; the scheme need not be typed.
    completer->setFilterMode(Qt::MatchContains);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // The list opens in a window of its own, which the window's theme does not reach.
    completer->popup()->setPalette(zimbrel::ui::dark_palette());
    // It lists what the box will hold, so it reads in the box's font.
    completer->popup()->setFont(url_input->font());
    url_input->setCompleter(completer);
    // After setCompleter, which installs the completer's own watch on the list: the watch
    // installed last sees an event first.
    new zimbrel::app::PassOnClosingClick(completer->popup());
}

void Zimbrel::_remember_url(const QString& url) {
    QSettings settings;
    url_history_->setStringList(zimbrel::app::remember_url(settings, url));
}
