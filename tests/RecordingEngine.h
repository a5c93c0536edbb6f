#pragma once

// The engine without a panel: of what it would draw, the lamps are kept.

#include "MetronomeEngine.h"

#include <atomic>

class RecordingEngine : public CMetronomeEngine {
public:
    using CMetronomeEngine::CMetronomeEngine;
    ~RecordingEngine() override { Destroy(); }

    std::atomic<bool> m_bBeatLampOn{false};
    std::atomic<bool> m_bMeasureLampOn{false};

protected:
    void DrawModeSwitch(bool) override {}
    void DrawMuteLamp(bool) override {}
    void DrawBeatLamp(bool on) override { m_bBeatLampOn = on; }
    void DrawMeasureLamp(bool on) override { m_bMeasureLampOn = on; }
    void DrawBeatSignature(unsigned, unsigned) override {}
    void DrawTempo(unsigned) override {}
    void DrawProgress(double) override {}
    QWidget* OwnerWindow() override { return nullptr; }
};
