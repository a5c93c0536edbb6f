#pragma once

// A private X server (Xvfb) for the tests that need a real display: started
// with the object, stopped with it, or killed on purpose as at a logout.

#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class PrivateXServer {
public:
    PrivateXServer()
    {
        int displayPipe[2];
        if (pipe(displayPipe) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(displayPipe[0]);
            const std::string fd = std::to_string(displayPipe[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(displayPipe[1]);
        char number[16] = {};
        ssize_t got = 0;
        // The server writes its display number once it listens; a child of
        // the test that ends meanwhile interrupts the wait.
        while (pid_ > 0 && got < static_cast<ssize_t>(sizeof number) - 1 && std::strchr(number, '\n') == nullptr) {
            const ssize_t n = read(displayPipe[0], number + got, sizeof number - 1 - static_cast<std::size_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        close(displayPipe[0]);
        if (pid_ > 0 && got > 0)
            display_ = QStringLiteral(":") + QString::fromLatin1(number, static_cast<qsizetype>(std::strcspn(number, "\n")));
    }
    ~PrivateXServer() { stop(SIGTERM); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":N", or empty when the server did not start.
    const QString& display() const { return display_; }

    // Points the toolkit, and every program started from now on, at this
    // server; false, said on the error output, when it did not start.
    bool useForToolkit() const
    {
        if (display_.isEmpty()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return false;
        }
        setenv("DISPLAY", display_.toLatin1().constData(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return true;
    }

    // Ends the server with `signal` and waits for it.
    void stop(int signal)
    {
        if (pid_ <= 0)
            return;
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    QString display_;
};
