#pragma once

// The metronome as a media player on the session bus (MPRIS), for the
// keyboard's media keys and the desktop's media controls: Play, Pause and
// Stop start and stop it as the Start/Stop command does, and only where
// the user could give that command (not in tap mode, not while a dialog
// holds the window: the clock a dialog stopped is the dialog's to restart).
// Quit, too, waits for no dialog. Without a session bus the program runs as
// before and says nothing.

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
    bool CanQuit() const;
    void Raise();
    void Quit();

protected:
    // Watches dialogs open and close: what the player can do changes with them.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sends PropertiesChanged for what differs from what was last told.
    void PublishTransport();
    static bool DialogUp();

    CMainFrame& m_frame;
    QDBusConnection m_bus;
    QString m_busName;
    QString m_toldStatus;
    bool m_toldCanStart = false;
    bool m_toldCanQuit = false;
};
