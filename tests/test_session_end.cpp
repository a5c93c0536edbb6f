// The real program ended by the desktop rather than by the user: a signal
// (logout, shutdown, kill, Ctrl+C) or the display going away. A tempo step
// made a moment before, still waiting to be written, must reach the profile,
// and the program must end without a crash.

#include "PrivateSessionBus.h"
#include "PrivateXServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

QString Xdotool(const QString& display, const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    tool.setProcessEnvironment(environment);
    tool.start("xdotool", arguments);
    if (!tool.waitForFinished(30000))
        tool.kill();
    return QString::fromUtf8(tool.readAllStandardOutput()).section('\n', 0, 0).trimmed();
}

} // namespace

class TestSessionEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        for (const char* tool : {"Xvfb", "xdotool", "dbus-daemon"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
        }
    }

    void aStepJustMadeIsKept_data()
    {
        QTest::addColumn<QString>("ending"); // a signal's name, or "display gone"
        QTest::addColumn<bool>("dialogOpen");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("SIGTERM") << "SIGTERM" << false << 0;
        QTest::newRow("SIGINT") << "SIGINT" << false << 0;
        QTest::newRow("SIGHUP") << "SIGHUP" << false << 0;
        QTest::newRow("SIGTERM over Set Tempo") << "SIGTERM" << true << 0;
        // The toolkit ends the process itself, with status 1.
        QTest::newRow("display gone, session bus running") << "display gone" << false << 1;
    }
    void aStepJustMadeIsKept()
    {
        QFETCH(QString, ending);
        QFETCH(bool, dialogOpen);
        QFETCH(int, exitCode);
        PrivateXServer server;
        QVERIFY2(!server.display().isEmpty(), "Xvfb did not start");
        PrivateSessionBus bus;
        QVERIFY(!bus.address().isEmpty());

        QTemporaryDir config;
        QVERIFY(QDir(config.path()).mkpath("Veltrano"));
        const QString profilePath = config.filePath("Veltrano/Veltrano Metronome 1.1.ini");
        QFile profile(profilePath);
        QVERIFY(profile.open(QIODevice::WriteOnly));
        profile.write("[Tips]\nShowTips=0\n[Settings]\nSelectedTempo=120\n");
        profile.close();

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", server.display());
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        environment.insert("XDG_CONFIG_HOME", config.path());
        // A silent output of its own: no sound server's box takes the keys.
        environment.insert("PULSE_SERVER", config.filePath("no-server"));
        environment.insert("SDL_AUDIODRIVER", "dummy");
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(VT_PROGRAM_PATH);
        QVERIFY(program.waitForStarted());

        const QString window =
            Xdotool(server.display(), {"search", "--sync", "--onlyvisible", "--name", "Veltrano Metronome"});
        QVERIFY2(!window.isEmpty(), "the window did not appear");
        Xdotool(server.display(), {"windowfocus", "--sync", window, "key", "Up"});
        if (dialogOpen) {
            Xdotool(server.display(), {"key", "ctrl+t"});
            QVERIFY(!Xdotool(server.display(), {"search", "--sync", "--onlyvisible", "--name", "Set Tempo"}).isEmpty());
        } else {
            QTest::qWait(100); // the step waits 300 ms before it is written
        }
        if (ending == "display gone")
            server.stop(SIGKILL);
        else
            kill(static_cast<pid_t>(program.processId()),
                 ending == "SIGTERM" ? SIGTERM : ending == "SIGINT" ? SIGINT : SIGHUP);

        const bool ended = program.waitForFinished(5000);
        if (!ended)
            program.kill();
        QVERIFY2(ended, "the program did not end");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        QVERIFY(profile.open(QIODevice::ReadOnly));
        QVERIFY2(profile.readAll().contains("SelectedTempo=121\n"), "the tempo step was lost");
    }
};

QTEST_GUILESS_MAIN(TestSessionEnd)
#include "test_session_end.moc"
