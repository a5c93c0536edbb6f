/*
 * Sends message boxes, the open-file dialog and requests to open a target either to an installed
 * handler or to the toolkit. The handlers and the application title are shared by all threads
 * under one mutex, while the language switch is a separate atomic. Message boxes end up in
 * ShowNow: showMessageBox calls it directly, postMessageBox through the event queue of the owner's
 * thread.
 */
#include "ui/Shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <mutex>

namespace platform {

namespace {

std::mutex g_handlerMutex;
std::function<void(const MessageBoxRequest&)> g_messageBoxHandler;
std::function<QString(const OpenFileRequest&)> g_openFileHandler;
std::function<void(const QUrl&)> g_openHandler;
QString g_applicationTitle;
std::atomic<bool> g_canSwitchLanguageLive{true};

// A box over a window that is not on the screen yet would be placed against
// the window's provisional position (the screen's corner): it waits until the
// window is shown where the desktop puts it, two seconds at most.
constexpr int kWaitForOwnerMs = 2000;
constexpr int kOwnerPollMs = 20;

// No owner counts as placed, since there is nothing to wait for. The window handle is tested
// before its use because a widget has none until its native window is created.
bool OwnerIsPlaced(const QWidget* owner)
{
    const QWidget* window = owner != nullptr ? owner->window() : nullptr;
    return window == nullptr || (window->isVisible() && window->windowHandle() != nullptr
                                 && window->windowHandle()->isExposed());
}

// `closed` runs once the box is closed.
void ShowNow(MessageBoxRequest request, const std::function<void()>& closed, int waitedMs = 0)
{
    std::function<void(const MessageBoxRequest&)> handler;
    {
        // The handler is copied under the lock and called after it is released. The mutex is not
        // recursive, so a handler that shows another box or replaces itself would otherwise
        // deadlock. The other handler calls below follow the same pattern.
        std::lock_guard lock(g_handlerMutex);
        handler = g_messageBoxHandler;
        if (request.caption.isEmpty())
            request.caption = g_applicationTitle;
    }
    if (handler) {
        handler(request);
        if (closed)
            closed();
        return;
    }
    // Each retry adds 20 ms to waitedMs, so after 100 of them the box is shown even if the owner
    // is still not exposed. A retry starts from the top and therefore picks up a handler installed
    // meanwhile.
    if (!OwnerIsPlaced(request.owner) && waitedMs < kWaitForOwnerMs) {
        QPointer<QWidget> owner = request.owner;
        QTimer::singleShot(kOwnerPollMs, qApp, [request, owner, closed, waitedMs] {
            MessageBoxRequest later = request;
            later.owner = owner;
            ShowNow(later, closed, waitedMs + kOwnerPollMs);
        });
        return;
    }
    QMessageBox box(request.owner);
    box.setWindowTitle(request.caption);
    box.setText(request.text);
    box.setIcon(request.icon == MessageIcon::Error     ? QMessageBox::Critical
                : request.icon == MessageIcon::Warning ? QMessageBox::Warning
                                                       : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    if (closed)
        closed();
}

} // namespace

void postMessageBox(const MessageBoxRequest& request, std::function<void()> closed)
{
    QPointer<QWidget> owner = request.owner;
    // The context object selects the thread that runs the lambda; without an owner that is the
    // application's. The queued connection defers the box even when the caller is already on that
    // thread.
    QObject* context = request.owner != nullptr ? static_cast<QObject*>(request.owner) : qApp;
    QMetaObject::invokeMethod(
        context,
        [request, owner, closed = std::move(closed)] {
            MessageBoxRequest shown = request;
            shown.owner = owner;
            ShowNow(shown, closed);
        },
        Qt::QueuedConnection);
}

void showMessageBox(const MessageBoxRequest& request)
{
    ShowNow(request, {});
}

// A call that has already copied the old handler still runs it after this returns, so what the old
// handler captures must stay alive until then.
void setMessageBoxHandler(std::function<void(const MessageBoxRequest&)> handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_messageBoxHandler = std::move(handler);
}

void setApplicationTitle(const QString& title)
{
    std::lock_guard lock(g_handlerMutex);
    g_applicationTitle = title;
}

QString getOpenFileName(const OpenFileRequest& request)
{
    std::function<QString(const OpenFileRequest&)> handler;
    {
        std::lock_guard lock(g_handlerMutex);
        handler = g_openFileHandler;
    }
    if (handler)
        return handler(request);
    // "*.*" is every file where the filters were written; here it would
    // leave out names without a dot.
    QStringList filters = request.filters;
    // Matches only a whole pattern, between a parenthesis or space on either side, and leaves
    // those characters in place: "All Files (*.*)" becomes "All Files (*)", while "(a*.*)" stays
    // as it is.
    static const QRegularExpression everyFile(QStringLiteral("(?<=[( ])\\*\\.\\*(?=[) ])"));
    for (QString& filter : filters)
        filter.replace(everyFile, QStringLiteral("*"));
    QFileDialog dialog(request.owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.initialName.isEmpty())
        dialog.selectFile(request.initialName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void setOpenFileHandler(std::function<QString(const OpenFileRequest&)> handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_openFileHandler = std::move(handler);
}

void openWithDesktop(const QUrl& target)
{
    std::function<void(const QUrl&)> handler;
    {
        std::lock_guard lock(g_handlerMutex);
        handler = g_openHandler;
    }
    if (handler)
        handler(target);
    else
        QDesktopServices::openUrl(target);
}

void setOpenHandler(std::function<void(const QUrl&)> handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_openHandler = std::move(handler);
}

bool canSwitchLanguageLive()
{
    return g_canSwitchLanguageLive.load();
}

void setCanSwitchLanguageLive(bool can)
{
    g_canSwitchLanguageLive.store(can);
}

} // namespace platform
