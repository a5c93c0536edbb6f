#pragma once

// Message boxes that any thread may ask for. Tests replace how they are
// shown with a handler of their own.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWidget;

namespace platform {

enum class MessageIcon { None, Error, Warning };

struct MessageBoxRequest {
    QWidget* owner = nullptr;
    QString text;
    QString caption; // empty: the application's title
    MessageIcon icon = MessageIcon::None;
};

// Shows a modal message box owned by `owner` on the window's thread, after
// the caller has returned, and then runs `closed` there. Any thread. A box
// whose owner goes away before it is shown is dropped, `closed` with it.
void postMessageBox(const MessageBoxRequest& request, std::function<void()> closed = {});

// Shows a modal message box owned by `owner` and returns when it is closed.
// Window's thread only.
void showMessageBox(const MessageBoxRequest& request);

// Replaces how message boxes are shown; an empty function restores the
// desktop's.
void setMessageBoxHandler(std::function<void(const MessageBoxRequest&)> handler);

// The caption of a message box given none: the program's name and version,
// not its executable's.
void setApplicationTitle(const QString& title);

struct OpenFileRequest {
    QWidget* owner = nullptr;
    QStringList filters;   // "Wave Files (*.wav)", "All Files (*.*)"
    QString defaultSuffix; // added to a name typed without one
    QString initialName;   // in the name field when the dialog opens: "*.WAV"
};

// The desktop's open-file dialog. The chosen file's full path, or empty when
// the user cancels. Window's thread only.
QString getOpenFileName(const OpenFileRequest& request);

// Replaces the open-file dialog; an empty function restores the desktop's.
void setOpenFileHandler(std::function<QString(const OpenFileRequest&)> handler);

// Opens a file or a web page with the desktop's handler for it; the result
// is not reported. Window's thread only.
void openWithDesktop(const QUrl& target);

// Replaces the desktop's handler; an empty function restores it.
void setOpenHandler(std::function<void(const QUrl&)> handler);

// Whether the running program can change the language of its resources.
// This desktop can; tests also take the path of a platform that cannot.
bool canSwitchLanguageLive();
void setCanSwitchLanguageLive(bool can);

} // namespace platform
