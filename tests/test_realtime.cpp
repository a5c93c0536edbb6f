// Real-time priority through RealtimeKit: the request goes over a private
// bus to a stand-in for the service, which records what it was asked and
// answers as the real one would.

#include "timer/Realtime.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <dbus/dbus.h>

#include <atomic>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// RealtimeKit as seen from its clients: the MaxRealtimePriority property and
// MakeThreadRealtime(thread, priority), granted or refused.
class FakeRealtimeKit {
public:
    // The connection is registered and the name requested before the thread starts, so a client
    // that asks once the constructor has returned finds the service on the bus. From then on the
    // thread does the dispatching.
    FakeRealtimeKit(const QByteArray& address, int maxPriority, bool grants)
        : m_maxPriority(maxPriority)
        , m_grants(grants)
    {
        DBusError error;
        dbus_error_init(&error);
        // A private connection belongs to this object, so the destructor may close it. libdbus
        // forbids closing a shared one, which other code in the process could be using.
        m_bus = dbus_connection_open_private(address.constData(), &error);
        // Registering comes first, because the bus accepts no other call from an unregistered
        // connection.
        if (m_bus != nullptr && dbus_bus_register(m_bus, &error))
            dbus_bus_request_name(m_bus, "org.freedesktop.RealtimeKit1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
        dbus_error_free(&error);
        dbus_connection_add_filter(m_bus, &FakeRealtimeKit::handle, this, nullptr);
        // Each pass waits at most 20 ms for traffic, so a set m_quit is noticed soon even on a
        // silent bus.
        m_thread = std::thread([this] {
            while (!m_quit && dbus_connection_read_write_dispatch(m_bus, 20)) {
            }
        });
    }
    // The thread uses m_bus until it is joined, so the connection is closed and released after
    // that.
    ~FakeRealtimeKit()
    {
        m_quit = true;
        m_thread.join();
        dbus_connection_close(m_bus);
        dbus_connection_unref(m_bus);
    }

    // Written by the service thread and read by the test thread, hence atomic.
    std::atomic<long> askedThread{0};
    std::atomic<int> askedPriority{0};
    std::atomic<long> rtTimeLimit{0}; // the client's RLIMIT_RTTIME when it asked

private:
    // Runs on the service thread for each message that arrives. libdbus takes a plain function, so
    // the object comes in through `user`.
    static DBusHandlerResult handle(DBusConnection* bus, DBusMessage* message, void* user)
    {
        auto* self = static_cast<FakeRealtimeKit*>(user);
        DBusMessage* reply = nullptr;
        // The property's name is not looked at: any Get is answered with m_maxPriority, as an
        // int32 inside a variant.
        if (dbus_message_is_method_call(message, "org.freedesktop.DBus.Properties", "Get")) {
            reply = dbus_message_new_method_return(message);
            DBusMessageIter iter, variant;
            dbus_message_iter_init_append(reply, &iter);
            dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "i", &variant);
            const dbus_int32_t value = self->m_maxPriority;
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &value);
            dbus_message_iter_close_container(&iter, &variant);
        } else if (dbus_message_is_method_call(message, "org.freedesktop.RealtimeKit1", "MakeThreadRealtime")) {
            dbus_uint64_t thread = 0;
            dbus_uint32_t priority = 0;
            dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &priority,
                                  DBUS_TYPE_INVALID);
            self->askedThread = static_cast<long>(thread);
            self->askedPriority = static_cast<int>(priority);
            // Client and service share this process, so the service can read the limit the client
            // has set. It is read before the reply goes out.
            rlimit limit{};
            getrlimit(RLIMIT_RTTIME, &limit);
            self->rtTimeLimit = static_cast<long>(limit.rlim_max);
            // A refusal is sent after the arguments are recorded, so the "refused" row can check
            // them too.
            reply = self->m_grants ? dbus_message_new_method_return(message)
                                   : dbus_message_new_error(message, DBUS_ERROR_ACCESS_DENIED, "Operation not permitted");
        } else {
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        }
        // Sending takes its own reference to the reply, so this one is given up here.
        dbus_connection_send(bus, reply, nullptr);
        dbus_message_unref(reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    DBusConnection* m_bus = nullptr;
    const int m_maxPriority;
    const bool m_grants;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

} // namespace

class TestRealtime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips the test functions as well.
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            QSKIP("dbus-daemon is not installed");
        // A private bus stands in for the system bus, for this process only.
        const QString socket = m_folder.filePath("bus");
        // Without forking, the daemon stays the very process m_daemon holds and can terminate.
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket});
        QVERIFY(m_daemon.waitForStarted());
        // A started process may not be listening yet; the socket file shows that the address is
        // bound.
        QTRY_VERIFY(QFile::exists(socket));
        m_address = "unix:path=" + socket.toUtf8();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address);
    }
    void cleanupTestCase()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }

    void askingRealtimeKit_data()
    {
        QTest::addColumn<bool>("serviceRuns");
        QTest::addColumn<bool>("grants");
        QTest::addColumn<int>("maxPriority");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("expectedPriority");
        QTest::newRow("granted at the priority asked") << true << true << 20 << 10 << 10;
        QTest::newRow("granted, lowered to the service's most") << true << true << 15 << 20 << 15;
        QTest::newRow("refused") << true << false << 20 << 20 << 20;
        // The expected priority of 0 is not compared, as the test returns early when there is no
        // service.
        QTest::newRow("no service on the bus") << false << false << 0 << 20 << 0;
    }
    void askingRealtimeKit()
    {
        QFETCH(bool, serviceRuns);
        QFETCH(bool, grants);
        QFETCH(int, maxPriority);
        QFETCH(int, asked);
        QFETCH(int, expectedPriority);
        std::unique_ptr<FakeRealtimeKit> service;
        if (serviceRuns)
            service = std::make_unique<FakeRealtimeKit>(m_address, maxPriority, grants);

        // From a thread of its own, as the timer and audio threads ask.
        bool result = true;
        // Written in the thread and read after join(), which makes the plain variables sufficient.
        long caller = 0;
        std::thread([&] {
            caller = static_cast<long>(syscall(SYS_gettid));
            result = platform::askRealtimeKit(asked);
        }).join();

        QCOMPARE(result, serviceRuns && grants);
        if (!service)
            return;
        QCOMPARE(service->askedThread.load(), caller);
        QCOMPARE(service->askedPriority.load(), expectedPriority);
        // RLIMIT_RTTIME counts microseconds, so the most allowed is 200 ms. An unlimited value
        // becomes -1 as a long and fails the first half.
        QVERIFY(service->rtTimeLimit.load() > 0 && service->rtTimeLimit.load() <= 200000);
    }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QByteArray m_address;
};

QTEST_GUILESS_MAIN(TestRealtime)
#include "test_realtime.moc"
