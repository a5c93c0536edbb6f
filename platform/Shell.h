#pragma once

// Desktop services: message boxes that any thread may ask for, and opening
// files and web addresses with the desktop's handler. Tests replace both
// with handlers of their own.

#include <QString>

#include <functional>

class QWidget;

namespace platform {

enum class MessageIcon { None, Error, Warning };

struct MessageBoxRequest {
    QWidget* owner = nullptr;
    QString text;
    QString caption; // empty: the application's name
    MessageIcon icon = MessageIcon::None;
};

// Shows a modal message box owned by `owner` on the window's thread, after
// the caller has returned: the caller may hold the engine lock, and the timer
// thread must never wait for the user.
void postMessageBox(const MessageBoxRequest& request);

// Shows a modal message box now and returns when the user has closed it.
// Window thread only.
void showMessageBox(const MessageBoxRequest& request);

// Opens a file or a web address with the desktop's handler; false when there
// is none. Window thread only.
bool openWithDesktop(const QString& target);

// Replaces how message boxes are shown (both calls) and how targets are
// opened; empty functions restore the desktop's.
void setMessageBoxHandler(std::function<void(const MessageBoxRequest&)> handler);
void setOpenHandler(std::function<bool(const QString&)> handler);

} // namespace platform
