#pragma once

// Message boxes that any thread may ask for. Tests replace how they are
// shown with a handler of their own.

#include <QString>
#include <QStringList>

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

// Shows a modal message box owned by `owner` and returns when it is closed.
// Window's thread only.
void showMessageBox(const MessageBoxRequest& request);

// Replaces how message boxes are shown; an empty function restores the
// desktop's.
void setMessageBoxHandler(std::function<void(const MessageBoxRequest&)> handler);

struct OpenFileRequest {
    QWidget* owner = nullptr;
    QStringList filters;   // "Wave Files (*.wav)", "All Files (*.*)"
    QString defaultSuffix; // added to a name typed without one
};

// The desktop's open-file dialog. The chosen file's full path, or empty when
// the user cancels. Window's thread only.
QString getOpenFileName(const OpenFileRequest& request);

// Replaces the open-file dialog; an empty function restores the desktop's.
void setOpenFileHandler(std::function<QString(const OpenFileRequest&)> handler);

} // namespace platform
