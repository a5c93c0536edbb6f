// The media-player interface on a private session bus: a client on a
// connection of its own plays, pauses and reads the state as the desktop's
// media controls would.

#include "FrameRig.h"
#include "ModalRunner.h"
#include "MprisService.h"
#include "ResourceIds.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace {

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// What the player announced with PropertiesChanged.
class Announcements : public QObject {
    Q_OBJECT

public:
    // One entry per signal, in order of arrival. Tests can therefore ask for an announcement with
    // exactly these properties, or use Told to look at one property whatever came with it.
    QList<QVariantMap> changes;

    // Whether some announcement gave `property` this value.
    bool Told(const QString& property, const QVariant& value) const
    {
        // A change that does not mention the property yields an invalid value, which equals
        // neither true nor false. With nothing announced yet the answer is false.
        return std::any_of(changes.begin(), changes.end(),
                           [&](const QVariantMap& change) { return change.value(property) == value; });
    }

public Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        // PropertiesChanged carries the name of the interface it speaks for; changes of other
        // interfaces on the same object are dropped.
        if (interface == kPlayer)
            changes << changed;
    }
};

// The window's player on the private bus, and a client on a connection of
// its own that listens to what the player announces.
struct PlayerOnBus {
    // The order of the members matters: the player is built on the rig's frame, so the rig must
    // come first and be destroyed last.
    FrameRig rig;
    MprisService player;
    QDBusConnection client;
    Announcements announced;
    bool listening = false;

    // Qt keeps connections by name. The two different names give player and client a connection
    // each, so calls and signals really travel over the bus.
    explicit PlayerOnBus(const QString& address)
        : player(*rig.frame, QDBusConnection::connectToBus(address, "player"))
        , client(QDBusConnection::connectToBus(address, "client"))
    {
        // Done in the body because it needs the player's bus name and the finished receiver. The
        // result is kept for the tests to check, since a constructor cannot fail a test.
        listening = client.connect(player.busName(), kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                   &announced, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }
};

} // namespace

// Drives the window's player through a real message bus and compares three views of it: the clock
// in the view, the properties a client reads, and the changes the player announces. One daemon,
// started in initTestCase, serves the tests, and those that need a player build a PlayerOnBus on
// its address. Player and client share one thread, so requests go out asynchronously and Await
// keeps the event loop turning until the answer is in. Announcements arrive through the same loop,
// which is why they are polled for.
class TestMpris : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the tests of the whole class.
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            QSKIP("dbus-daemon is not installed");
        // With --nofork the daemon stays this process's own child, so that it can be killed at the
        // end. It prints its address as one line on standard output, which is read below.
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address"});
        QVERIFY(m_daemon.waitForReadyRead(10000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }
    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus("player");
        QDBusConnection::disconnectFromBus("client");
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    void playPauseAndTheStateFollowThePanel()
    {
        PlayerOnBus bus(m_address);
        QVERIFY(bus.listening);
        QCOMPARE(bus.player.busName(), QString("org.mpris.MediaPlayer2.vtmetronome"));
        FrameRig& rig = bus.rig;
        CMetronomeView& view = rig.frame->m_wndView;
        QDBusConnection& client = bus.client;
        Announcements& announced = bus.announced;

        QCOMPARE(Property(client, kPlayer, "PlaybackStatus").toString(), QString("Stopped"));
        QCOMPARE(Property(client, "org.mpris.MediaPlayer2", "Identity").toString(), QString("Veltrano Metronome 1.1"));
        QCOMPARE(Property(client, "org.mpris.MediaPlayer2", "DesktopEntry").toString(),
                 QString("com.veltrano.metronome"));

        Call(client, "Play");
        QVERIFY(view.TakeSnapshot().running);
        rig.run(1000);
        QVERIFY(view.TakeSnapshot().running); // ticking
        QCOMPARE(Property(client, kPlayer, "PlaybackStatus").toString(), QString("Playing"));
        // The signal may come after the reply to Play, so the check is repeated with the event
        // loop running. The whole map must match: PlaybackStatus and nothing else.
        QTRY_VERIFY(announced.changes.contains(QVariantMap{{"PlaybackStatus", "Playing"}}));

        Call(client, "Pause");
        QVERIFY(!view.TakeSnapshot().running);
        QTRY_VERIFY(announced.changes.contains(QVariantMap{{"PlaybackStatus", "Stopped"}}));

        // The panel's own Start and Stop are announced too.
        announced.changes.clear();
        QVERIFY(rig.frame->OnCmdMsg(ID_START));
        const QList<QVariantMap> playing{QVariantMap{{"PlaybackStatus", "Playing"}}};
        // The complete list is compared, so one start must give exactly one announcement. That is
        // why the earlier ones were cleared.
        QTRY_COMPARE(announced.changes, playing);
        Call(client, "PlayPause");
        QVERIFY(!view.TakeSnapshot().running);
    }

    void tapModeDisablesIt()
    {
        PlayerOnBus bus(m_address);
        QVERIFY(bus.listening);
        FrameRig& rig = bus.rig;
        CMetronomeView& view = rig.frame->m_wndView;
        QDBusConnection& client = bus.client;
        Announcements& announced = bus.announced;
        QVERIFY(rig.frame->OnCmdMsg(ID_START));
        QTRY_VERIFY(announced.changes.contains(QVariantMap{{"PlaybackStatus", "Playing"}}));
        QVERIFY(rig.frame->OnCmdMsg(ID_TAP_MODE)); // stops the clock
        // All three changes must come in one announcement, because contains compares whole maps.
        QTRY_VERIFY(announced.changes.contains(
            QVariantMap{{"PlaybackStatus", "Stopped"}, {"CanPlay", false}, {"CanPause", false}}));
        QCOMPARE(Property(client, kPlayer, "CanPlay").toBool(), false);
        // The disabled calls still get a normal reply, which Call checks; they just leave the
        // clock stopped.
        Call(client, "Play");
        Call(client, "PlayPause");
        QVERIFY(!view.TakeSnapshot().running);
        QVERIFY(rig.frame->OnCmdMsg(ID_METRONOME_MODE));
        QTRY_VERIFY(announced.changes.contains(QVariantMap{{"CanPlay", true}, {"CanPause", true}}));
        Call(client, "Play");
        QVERIFY(view.TakeSnapshot().running);
    }

    // While a dialog holds the window the media keys do what the menu could
    // do then: nothing. The clock the dialog stopped is restarted by the
    // dialog, with what it set.
    void aDialogHoldsTheMediaKeys()
    {
        PlayerOnBus bus(m_address);
        QVERIFY(bus.listening);
        FrameRig& rig = bus.rig;
        CMetronomeView& view = rig.frame->m_wndView;
        QDBusConnection& client = bus.client;
        Announcements& announced = bus.announced;
        Call(client, "Play");
        QVERIFY(view.TakeSnapshot().running);

        // Starts as true so that the check after the dialog fails if the function below never ran.
        bool startedInside = true;
        // Registered before the command is sent, because OnCmdMsg returns only after the dialog
        // has closed.
        WhenModalUp([&](QWidget& modal) {
            QTRY_VERIFY(announced.Told("CanPlay", false) && announced.Told("CanPause", false));
            QCOMPARE(Property(client, kPlayer, "CanPlay").toBool(), false);
            QCOMPARE(Property(client, "org.mpris.MediaPlayer2", "CanQuit").toBool(), false);
            Call(client, "Play");
            Call(client, "PlayPause");
            startedInside = view.TakeSnapshot().running;
            auto& dialog = static_cast<platform::Dialog&>(modal);
            auto* edit = dialog.Item<QLineEdit>(1006);
            edit->selectAll();
            QTest::keyClicks(edit, "160");
            QTest::keyClick(edit, Qt::Key_Return);
            // The focus is looked up again after the first Return, so this key goes to whichever
            // widget holds it by then.
            QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
        });
        QVERIFY(rig.frame->OnCmdMsg(ID_SET_TEMPO));
        QVERIFY(!startedInside);
        QVERIFY(view.TakeSnapshot().running); // started again by the dialog, at 160
        QCOMPARE(view.TakeSnapshot().tempo, 160u);
        QTRY_VERIFY(announced.Told("CanPlay", true) && announced.Told("CanPause", true));
        QCOMPARE(Property(client, "org.mpris.MediaPlayer2", "CanQuit").toBool(), true);
    }

    void noBusNoPlayer()
    {
        FrameRig rig;
        // Nothing listens at this address, so the connection is not open. The player must then
        // stay without a bus name and leave the window working as usual.
        MprisService player(*rig.frame, QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "nowhere"));
        QVERIFY(player.busName().isEmpty());
        QVERIFY(rig.frame->OnCmdMsg(ID_START));
        QVERIFY(rig.frame->m_wndView.TakeSnapshot().running);
        QDBusConnection::disconnectFromBus("nowhere");
    }

private:
    // The player answers from this very thread: a call waits with the event
    // loop running.
    static QDBusMessage Await(const QDBusPendingCall& call)
    {
        // The copy refers to the same call, so it sees the answer arrive. After 1000 rounds of 10
        // ms, about ten seconds, an unfinished call gives an invalid message, which Call reports
        // as a failure.
        QDBusPendingCall pending = call;
        for (int i = 0; i < 1000 && !pending.isFinished(); ++i)
            QTest::qWait(10);
        return pending.reply();
    }
    // (No QDBusInterface: it would ask the player for its description first,
    // with the event loop stopped.)
    static QVariant Property(QDBusConnection& client, const QString& interface, const QString& name)
    {
        QDBusMessage get = QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.vtmetronome", kPath,
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << interface << name;
        // An error reply turns into an invalid variant, which reads as an empty string or as
        // false.
        const QDBusReply<QVariant> reply = Await(client.asyncCall(get));
        return reply.value();
    }
    static void Call(QDBusConnection& client, const QString& method)
    {
        const QDBusMessage call = QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.vtmetronome", kPath, kPlayer, method);
        // A failed comparison here is recorded and leaves only this helper; the calling test goes
        // on.
        QCOMPARE(Await(client.asyncCall(call)).type(), QDBusMessage::ReplyMessage);
    }

    QProcess m_daemon;
    QString m_address;
};

QTEST_MAIN(TestMpris)
#include "test_mpris.moc"
