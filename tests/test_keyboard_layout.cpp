// The accelerator keys under a non-Latin keyboard layout. The window runs on
// a private X server whose keyboard has a Russian layout first and a US one
// second, so a key press carries a Cyrillic letter and only the window
// system's keymap knows which Latin key sits in the same place.

#include "FrameRig.h"
#include "ModalRunner.h"
#include "PrivateXServer.h"

#include <QKeyEvent>

#include <cstdio>
#include <cstdlib>

namespace {

struct LayoutKey {
    quint32 keycode;   // the physical key, as the X server numbers it
    quint32 keysym;    // what it types under the Russian layout
    char32_t cyrillic; // the letter as Qt reports it
    Qt::Key latin;     // as Qt reports it with Ctrl held
};

constexpr LayoutKey kKeyB{56, 0x6c9, U'И', Qt::Key_B};
constexpr LayoutKey kKeyS{39, 0x6d3, U'С', Qt::Key_S};
constexpr LayoutKey kKeyT{28, 0x6c5, U'Е', Qt::Key_T};

void PressKey(QWidget& window, const LayoutKey& key, Qt::KeyboardModifiers modifiers)
{
    const QString text = QString::fromUcs4(&key.cyrillic, 1).toLower();
    const int qtKey = modifiers.testFlag(Qt::ControlModifier) ? int(key.latin) : int(key.cyrillic);
    QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, key.keycode, key.keysym, 0, text);
    QApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, key.keycode, key.keysym, 0, text);
    QApplication::sendEvent(&window, &release);
}

} // namespace

class TestKeyboardLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lettersWorkByTheirLatinKey()
    {
        FrameRig rig;
        CMetronomeView& view = rig.frame->m_wndView;
        PressKey(*rig.frame, kKeyB, Qt::NoModifier);
        QCOMPARE(view.TakeSnapshot().beats, 3u);
        PressKey(*rig.frame, kKeyS, Qt::NoModifier);
        QVERIFY(view.TakeSnapshot().mute);
        PressKey(*rig.frame, kKeyT, Qt::NoModifier);
        QVERIFY(!view.TakeSnapshot().metronomeMode);
        PressKey(*rig.frame, kKeyB, Qt::ShiftModifier); // no accelerator has Shift+B
        QCOMPARE(view.TakeSnapshot().beats, 3u);
    }

    void controlLettersOpenTheirDialogs()
    {
        FrameRig rig;
        QString shown;
        WhenModalUp([&](QWidget& modal) { shown = modal.windowTitle(); });
        PressKey(*rig.frame, kKeyT, Qt::ControlModifier);
        QCOMPARE(shown, QStringLiteral("Set Tempo"));
    }
};

// Starts a private X server with the two layouts and points the toolkit at
// it; stops it when the tests are done.
int main(int argc, char** argv)
{
    PrivateXServer server;
    if (!server.useForToolkit())
        return 1;
    int status = std::system("setxkbmap -layout ru,us");
    if (status == 0) {
        QApplication app(argc, argv);
        TestKeyboardLayout test;
        status = QTest::qExec(&test, argc, argv);
    } else {
        std::fprintf(stderr, "setxkbmap failed\n");
    }
    return status;
}

#include "test_keyboard_layout.moc"
