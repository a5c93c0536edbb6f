#pragma once

// A private session bus (dbus-daemon) for the tests that need one: started
// with the object, stopped with it.

#include <QProcess>
#include <QString>

class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address"});
        if (daemon_.waitForReadyRead(10000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateSessionBus()
    {
        daemon_.kill();
        daemon_.waitForFinished();
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when the bus did not start.
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};
