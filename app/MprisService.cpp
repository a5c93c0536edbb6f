/*
 * Puts the metronome on the session bus as a media player. Two adaptors, children of MprisService,
 * receive the bus calls and property reads and forward what matters to the service, which checks
 * whether the command is allowed and hands it to the frame's OnCmdMsg. In the other direction, a
 * change in the panel's transport or a modal window coming or going leads to PublishTransport,
 * which compares the present state with what was last told and signals the differences. The
 * service keeps a reference to the frame and must be destroyed before it.
 */
#include "MprisService.h"

#include "MainFrame.h"
#include "MetronomeApp.h"
#include "ResourceIds.h"

#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>

#include <unistd.h>

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
// The interface names here go into the change signals and must stay equal to the D-Bus Interface
// entries of the adaptors below.
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kBusNamePrefix = QStringLiteral("org.mpris.MediaPlayer2.vtmetronome");

// Serves the application side of the player: identity, raising and quitting. The interface name
// comes from the class info, not from the class name.
class MprisRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    explicit MprisRoot(MprisService& service)
        : QDBusAbstractAdaptor(&service)
        , m_service(service)
    {
    }

    bool CanQuit() const { return m_service.CanQuit(); }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return CMetronomeApp::AppName(); }
    // The same name InitApplication sets as the desktop file name, so that the desktop can match
    // the player to its window and icon.
    QString DesktopEntry() const { return QStringLiteral("com.veltrano.metronome"); }
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }

public Q_SLOTS:
    void Raise() { m_service.Raise(); }
    void Quit() { m_service.Quit(); }

private:
    MprisService& m_service;
};

// A metronome has no tracks, no position and one speed: what a player must
// offer beyond starting and stopping is there and does nothing.
class MprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ No)
    Q_PROPERTY(bool CanGoPrevious READ No)
    Q_PROPERTY(bool CanPlay READ CanStartAndStop)
    Q_PROPERTY(bool CanPause READ CanStartAndStop)
    Q_PROPERTY(bool CanSeek READ No)
    Q_PROPERTY(bool CanControl READ Yes)

public:
    explicit MprisPlayer(MprisService& service)
        : QDBusAbstractAdaptor(&service)
        , m_service(service)
    {
    }

    QString PlaybackStatus() const { return m_service.PlaybackStatus(); }
    // Minimum and maximum rate read this too, so the range offered is exactly 1.0 and SetRate has
    // nothing to change.
    double Rate() const { return 1.0; }
    void SetRate(double) {}
    QVariantMap Metadata() const
    {
        // The path stands for no current track; the application's name serves as the title, so
        // that controls have something to show.
        return {{QStringLiteral("mpris:trackid"),
                 QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")))},
                {QStringLiteral("xesam:title"), CMetronomeApp::AppName()}};
    }
    double Volume() const { return 1.0; }
    void SetVolume(double) {}
    qlonglong Position() const { return 0; }
    bool No() const { return false; }
    bool Yes() const { return true; }
    bool CanStartAndStop() const { return m_service.CanStartAndStop(); }

public Q_SLOTS:
    void Play() { m_service.Play(); }
    // There is no position to resume from, so pausing is the same as stopping, and PlaybackStatus
    // never reports a paused state.
    void Pause() { m_service.Stop(); }
    void PlayPause() { m_service.PlayPause(); }
    void Stop() { m_service.Stop(); }
    void Next() {}
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

private:
    MprisService& m_service;
};

} // namespace

MprisService::MprisService(CMainFrame& frame, QDBusConnection bus)
    : m_frame(frame)
    , m_bus(std::move(bus))
{
    // Every early return leaves m_busName empty, which tells the destructor that nothing is
    // registered.
    if (!m_bus.isConnected())
        return;
    // The adaptors belong to the service as their parent and are deleted with it.
    new MprisRoot(*this);
    new MprisPlayer(*this);
    // The object is registered before the name, so a client that sees the name appear finds the
    // object already there.
    if (!m_bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors))
        return;
    // A second instance takes a name of its own, as the media-player
    // interface asks of its players.
    for (const QString& name : {kBusNamePrefix, kBusNamePrefix + QStringLiteral(".instance%1").arg(getpid())}) {
        // The first name that can be had is kept. With the plain name taken and process id 4711,
        // the second try ends in vtmetronome.instance4711.
        if (m_bus.registerService(name)) {
            m_busName = name;
            break;
        }
    }
    if (m_busName.isEmpty()) {
        m_bus.unregisterObject(kObjectPath);
        return;
    }
    // The starting point for PublishTransport: clients read the first values themselves, and only
    // later differences are signalled.
    m_toldStatus = PlaybackStatus();
    m_toldCanStart = CanStartAndStop();
    m_toldCanQuit = CanQuit();
    connect(&m_frame.m_wndView, &CMetronomeView::transportChanged, this, &MprisService::PublishTransport);
    qApp->installEventFilter(this);
}

MprisService::~MprisService()
{
    qApp->removeEventFilter(this);
    if (m_busName.isEmpty())
        return;
    // The name goes first, so that clients see the player leave before its object disappears.
    m_bus.unregisterService(m_busName);
    m_bus.unregisterObject(kObjectPath);
}

QString MprisService::PlaybackStatus() const
{
    return m_frame.m_wndView.TakeSnapshot().running ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

bool MprisService::DialogUp()
{
    return QApplication::activeModalWidget() != nullptr;
}

bool MprisService::CanStartAndStop() const
{
    // The state of the Start command decides for stopping as well, so CanPlay and CanPause always
    // agree.
    return !DialogUp() && m_frame.m_wndView.OnUpdateCmdUI(ID_START).enabled;
}

bool MprisService::CanQuit() const
{
    return !DialogUp();
}

bool MprisService::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the events of all objects; the widget test makes the cast below valid.
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWidgetType()) {
        const auto* widget = static_cast<QWidget*>(watched);
        // Told once the dialog is up or gone, not while it comes or goes.
        if (widget->isWindow() && widget->isModal())
            QMetaObject::invokeMethod(this, &MprisService::PublishTransport, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void MprisService::Play()
{
    // Tested again at the call, since a client may send Play without reading CanPlay or after it
    // has changed.
    if (CanStartAndStop())
        m_frame.OnCmdMsg(ID_START);
}

void MprisService::Stop()
{
    if (CanStartAndStop())
        m_frame.OnCmdMsg(ID_STOP);
}

void MprisService::PlayPause()
{
    if (PlaybackStatus() == QLatin1String("Playing"))
        Stop();
    else
        Play();
}

void MprisService::Raise()
{
    // Brings a minimised window back first; raising alone would not restore it.
    m_frame.showNormal();
    m_frame.raise();
    m_frame.activateWindow();
}

void MprisService::Quit()
{
    if (CanQuit())
        m_frame.OnCmdMsg(ID_APP_EXIT);
}

// When a dialog opens over a running metronome that goes on running, CanPlay and CanPause turn
// false in one signal and CanQuit in a second one. When nothing differs, nothing is sent, so extra
// calls do no harm.
void MprisService::PublishTransport()
{
    QVariantMap changed;
    const QString status = PlaybackStatus();
    if (status != m_toldStatus)
        changed.insert(QStringLiteral("PlaybackStatus"), status);
    const bool canStart = CanStartAndStop();
    if (canStart != m_toldCanStart) {
        changed.insert(QStringLiteral("CanPlay"), canStart);
        changed.insert(QStringLiteral("CanPause"), canStart);
    }
    m_toldStatus = status;
    m_toldCanStart = canStart;
    // Built by hand, because Qt's adaptors do not send this signal when a property changes.
    const auto announce = [this](const QString& interface, const QVariantMap& properties) {
        QDBusMessage signal = QDBusMessage::createSignal(
            kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
        // The last argument lists properties named without a value; it is empty because the new
        // values are sent along.
        signal << interface << properties << QStringList{};
        m_bus.send(signal);
    };
    if (!changed.isEmpty())
        announce(kPlayerInterface, changed);
    // Sent apart from the others because CanQuit belongs to the root interface.
    if (const bool canQuit = CanQuit(); canQuit != m_toldCanQuit) {
        m_toldCanQuit = canQuit;
        announce(kRootInterface, {{QStringLiteral("CanQuit"), canQuit}});
    }
}

#include "MprisService.moc"
