#pragma once

#include <QWidget>

// The enabled and checked state of a menu command.
struct CommandState {
    bool enabled = true;
    bool checked = false;
};

// The metronome panel.
class CMetronomeView : public QWidget {
    Q_OBJECT

public:
    CMetronomeView();
    // Creates the panel's window state. False when it cannot be created.
    bool Create();
    // Runs a command the panel handles; false for any other.
    bool OnCmdMsg(unsigned id);
    CommandState OnUpdateCmdUI(unsigned id) const;

    static constexpr int kWidth = 309;
    static constexpr int kHeight = 208;
};
