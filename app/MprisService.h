#pragma once

// The metronome as a media player on the session bus (MPRIS), for the
// keyboard's media keys and the desktop's media controls: Play, Pause and
// Stop start and stop it as the Start/Stop command does, and only where
// that command is enabled (not in tap mode). Without a session bus the
// program runs as before and says nothing.

#include <QDBusConnection>
#include <QObject>
#include <QString>

class CMainFrame;

class MprisService : public QObject {
    Q_OBJECT

public:
    explicit MprisService(CMainFrame& frame, QDBusConnection bus = QDBusConnection::sessionBus());
    ~MprisService() override;

    // The bus name it got, empty when it is not on a bus.
    QString busName() const { return m_busName; }

    // org.mpris.MediaPlayer2.Player, as the adaptors forward it.
    QString PlaybackStatus() const;
    bool CanStartAndStop() const;
    void Play();
    void Stop();
    void PlayPause();

    // org.mpris.MediaPlayer2
    void Raise();
    void Quit();

private:
    // Sends PropertiesChanged for what differs from what was last told.
    void PublishTransport();

    CMainFrame& m_frame;
    QDBusConnection m_bus;
    QString m_busName;
    QString m_toldStatus;
    bool m_toldCanStart = false;
};
