/*
 * Shows message boxes and opens targets with the desktop, each through a handler that can be
 * replaced. Both handlers are process-wide and share one mutex, which is held only while a handler
 * is copied or replaced. A posted box waits in an event loop and then takes the same path as a
 * direct one.
 */
#include "Shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include <mutex>

namespace platform {

namespace {

std::mutex g_handlerMutex;
std::function<void(const MessageBoxRequest&)> g_messageBoxHandler;
std::function<bool(const QString&)> g_openHandler;

void ShowNow(const MessageBoxRequest& request)
{
    std::function<void(const MessageBoxRequest&)> handler;
    {
        // The handler is copied under the lock and called without it. A handler may thus call
        // setMessageBoxHandler without deadlock, and a box that stays open holds up nobody who
        // needs the mutex.
        std::lock_guard lock(g_handlerMutex);
        handler = g_messageBoxHandler;
    }
    if (handler) {
        handler(request);
        return;
    }
    QMessageBox box(request.owner);
    box.setWindowTitle(request.caption.isEmpty() ? QApplication::applicationDisplayName() : request.caption);
    box.setText(request.text);
    box.setIcon(request.icon == MessageIcon::Error     ? QMessageBox::Critical
                : request.icon == MessageIcon::Warning ? QMessageBox::Warning
                                                       : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

} // namespace

void postMessageBox(const MessageBoxRequest& request)
{
    QPointer<QWidget> owner = request.owner;
    // The queued call runs in the thread this object lives in, and Qt drops it if the object is
    // destroyed first.
    QObject* context = request.owner != nullptr ? static_cast<QObject*>(request.owner) : qApp;
    QMetaObject::invokeMethod(
        context,
        [request, owner] {
            MessageBoxRequest shown = request;
            shown.owner = owner; // null if the owner went away meanwhile
            ShowNow(shown);
        },
        Qt::QueuedConnection);
}

void showMessageBox(const MessageBoxRequest& request)
{
    ShowNow(request);
}

bool openWithDesktop(const QString& target)
{
    std::function<bool(const QString&)> handler;
    {
        std::lock_guard lock(g_handlerMutex);
        handler = g_openHandler;
    }
    if (handler)
        return handler(target);
    // Without "://" the target is a path, made absolute against the current directory because a
    // file URL has no notion of one.
    const QUrl url = target.contains(QLatin1String("://")) ? QUrl(target)
                                                          : QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
    return QDesktopServices::openUrl(url);
}

void setMessageBoxHandler(std::function<void(const MessageBoxRequest&)> handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_messageBoxHandler = std::move(handler);
}

void setOpenHandler(std::function<bool(const QString&)> handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_openHandler = std::move(handler);
}

} // namespace platform
