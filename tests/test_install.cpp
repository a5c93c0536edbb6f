// The program installed as a package would install it: into a staging folder
// (DESTDIR) under /usr, checked with the desktop's own validators, and the
// installed program started from another folder.

#include "PrivateSessionBus.h"
#include "SinkCapture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

namespace {

// Runs a command to its end; its output when it fails.
bool Run(const QString& program, const QStringList& arguments, QString* output,
         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The exit status and code mean something only once the process has finished, so the wait
    // comes first. It also returns false when the program cannot be started or runs past two
    // minutes. A crash is ruled out separately, because the exit code says nothing useful after
    // one.
    const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0;
    *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

} // namespace

// Installs the build once into a temporary folder and then examines the result from several sides.
// initTestCase runs the install step and leaves the path of the staged usr folder in m_usr, which
// the later tests read; Qt Test runs it first and skips the tests if it fails. Command-line tools
// go through Run, which waits for them and hands back their output as the failure message. The
// last test starts the installed program itself, with its own settings folder and message bus, and
// listens to what it plays.
class TestInstall : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The path of a temporary folder that could not be made is empty, and with an empty
        // DESTDIR the install would write into the real /usr.
        QVERIFY(m_stage.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DESTDIR", m_stage.path());
        QString output;
        // CMake puts DESTDIR in front of the prefix, so what is meant for /usr/bin lands in the
        // staging folder's usr/bin. The variable is set for this one command only.
        QVERIFY2(Run("cmake", {"--install", VT_BUILD_DIR, "--prefix", "/usr"}, &output, environment),
                 qPrintable(output));
        m_usr = m_stage.path() + "/usr";
    }

    void everyFileIsInPlace_data()
    {
        QTest::addColumn<QString>("path");
        for (const char* path :
             {"bin/vtmetronome", "lib/vtmetronome/vtmetronome", "lib/vtmetronome/VTMETKOR.DLL",
              "lib/vtmetronome/m_beat.wav", "lib/vtmetronome/o_beat.wav", "lib/vtmetronome/vtmetronome.html",
              "lib/vtmetronome/vtmetronome_ko.html", "share/applications/com.veltrano.metronome.desktop",
              "share/metainfo/com.veltrano.metronome.metainfo.xml", "share/man/man1/vtmetronome.1.gz",
              "share/doc/vtmetronome/copyright", "share/icons/hicolor/scalable/apps/com.veltrano.metronome.svg"})
            QTest::newRow(path) << QString(path);
        for (int size : {16, 32, 48, 64, 128, 256}) {
            // Both %1 are replaced by the one arg call: 48 gives 48x48.
            const QString path = QString("share/icons/hicolor/%1x%1/apps/com.veltrano.metronome.png").arg(size);
            QTest::newRow(qPrintable(path)) << path;
        }
    }
    void everyFileIsInPlace()
    {
        QFETCH(QString, path);
        // QFileInfo follows links, so for bin/vtmetronome it is the target that must exist and
        // hold something; a dangling link fails.
        const QFileInfo file(m_usr + "/" + path);
        QVERIFY2(file.exists() && file.size() > 0, qPrintable(path));
        if (path.endsWith(".png")) {
            // The pixel size is read back from the fourth part of the path: "48x48" is cut at the
            // x and gives 48.
            const int size = path.section('/', 3, 3).section('x', 0, 0).toInt();
            QCOMPARE(QImage(file.filePath()).size(), QSize(size, size));
        }
    }

    void binIsALinkIntoTheProgramsFolder()
    {
        const QFileInfo link(m_usr + "/bin/vtmetronome");
        QVERIFY(link.isSymLink());
        // symLinkTarget gives an absolute path even for a relative link, so this proves where the
        // link leads but not how it is written. The raw link text is read below for that.
        QCOMPARE(link.symLinkTarget(), m_usr + "/lib/vtmetronome/vtmetronome");
        // Relative: still right once the staging folder is gone.
        QVERIFY(std::filesystem::read_symlink(QFile::encodeName(link.filePath()).toStdString()).is_relative());
    }

    void theDesktopsValidatorsAccept_data()
    {
        QTest::addColumn<QString>("validator");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("launcher entry") << "desktop-file-validate"
                                        << QStringList{"share/applications/com.veltrano.metronome.desktop"};
        QTest::newRow("metadata") << "appstreamcli"
                                  << QStringList{"validate", "--no-net", "--pedantic",
                                                 "share/metainfo/com.veltrano.metronome.metainfo.xml"};
    }
    void theDesktopsValidatorsAccept()
    {
        QFETCH(QString, validator);
        QFETCH(QStringList, arguments);
        QVERIFY2(!QStandardPaths::findExecutable(validator).isEmpty(), "scripts/setup.sh installs it");
        // Only arguments that name an installed file get the staging path in front; subcommands
        // and options pass unchanged.
        for (QString& argument : arguments) {
            if (argument.startsWith("share/"))
                argument = m_usr + "/" + argument;
        }
        QString output;
        // A zero exit code is not enough. The pattern is tried at the start of each output line,
        // so a single line beginning with "W: " or "I: " fails the row as well.
        QVERIFY2(Run(validator, arguments, &output), qPrintable(output));
        // Notes and pedantic remarks count too.
        QVERIFY2(!output.contains(QRegularExpression("^[EWIP]: ", QRegularExpression::MultilineOption)),
                 qPrintable(output));
    }

    void theManualPageReads()
    {
        QString output;
        // With -dc the unpacked text goes to standard output and the installed file stays as it
        // is.
        QVERIFY2(Run("gzip", {"-dc", m_usr + "/share/man/man1/vtmetronome.1.gz"}, &output), qPrintable(output));
        QVERIFY(output.startsWith(".TH VTMETRONOME 1"));
        for (const char* section : {".SH NAME", ".SH FILES", ".SH ENVIRONMENT", ".SH KEYS"})
            QVERIFY2(output.contains(section), section);
    }

    // Started from an empty folder with WAVE voices of the default names, the
    // installed program finds its own sounds and plays them when the media
    // controls say Play.
    void theInstalledProgramPlaysItsSoundsFromAnywhere()
    {
        if (!sinkcapture::ServerAvailable())
            QSKIP("no test sound server (scripts/test.sh starts one)");
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            QSKIP("dbus-daemon is not installed");
        // The bus and both folders are declared before the process, so when a check returns early
        // the process object is destroyed first, while they still exist.
        PrivateSessionBus bus;
        const QString address = bus.address();
        QVERIFY(!address.isEmpty());

        QTemporaryDir config;
        QVERIFY(QDir(config.path()).mkpath("Veltrano"));
        QFile profile(config.filePath("Veltrano/Veltrano Metronome 1.1.ini"));
        QVERIFY(profile.open(QIODevice::WriteOnly));
        profile.write("[Tips]\nShowTips=0\n[Settings]\nMsound=2\nBsound=2\n");
        // Closing writes the buffered text to disk before the program is started.
        profile.close();
        QTemporaryDir elsewhere;

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", config.path());
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(elsewhere.path());
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(m_usr + "/bin/vtmetronome");
        QVERIFY(program.waitForStarted());

        QDBusConnection client = QDBusConnection::connectToBus(address, "install-test");
        const QString player = "org.mpris.MediaPlayer2.vtmetronome";
        // A started process need not be on the bus yet. Its registered name shows that the player
        // can be called.
        QTRY_VERIFY_WITH_TIMEOUT(client.interface()->isServiceRegistered(player), 30000);
        // The capture begins before Play is sent, so that the first beat is not missed.
        sinkcapture::Capture capture(elsewhere.filePath("capture.raw"));
        QDBusPendingCall play = client.asyncCall(
            QDBusMessage::createMethodCall(player, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player", "Play"));
        // A blocking wait works here because the player answers from another process and does not
        // need this thread's event loop.
        play.waitForFinished();
        QCOMPARE(play.reply().type(), QDBusMessage::ReplyMessage);
        // Three seconds at 120 bpm hold about six beats, while the check below asks for only two,
        // which leaves room for a slow start.
        QTest::qWait(3000);
        const std::vector<float> samples = capture.Stop();
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        // Qt keeps a named connection open until it is disconnected by that name.
        QDBusConnection::disconnectFromBus("install-test");

        // 120 bpm: the measure beat (m_beat.wav), half a second later the
        // next (o_beat.wav).
        QVERIFY2(sinkcapture::Onsets(samples).size() >= 2, "the default sounds were not heard");
    }

private:
    // Removes the whole staged installation when the test object is destroyed.
    QTemporaryDir m_stage;
    QString m_usr;
};

QTEST_MAIN(TestInstall)
#include "test_install.moc"
