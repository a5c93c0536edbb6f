#pragma once

// The engine without a panel: of what it would draw, the lamps, the tempo and
// the lit dots of the ruler are kept; an error box goes to `m_boxShown` (on the
// window's thread) and is closed when that returns.

#include "MetronomeEngine.h"

#include <QCoreApplication>

#include <atomic>
#include <functional>

class RecordingEngine : public CMetronomeEngine {
public:
    using CMetronomeEngine::CMetronomeEngine;
    ~RecordingEngine() override { Destroy(); }

    std::atomic<bool> m_bBeatLampOn{false};
    std::atomic<int> m_nBeatLampsLit{0};
    std::atomic<bool> m_bMeasureLampOn{false};
    std::atomic<unsigned> m_nDotsLit{0};
    std::atomic<unsigned> m_nTempoShown{0};
    std::function<void(const QString&)> m_boxShown;

protected:
    void DrawModeSwitch(bool) override {}
    void DrawMuteLamp(bool) override {}
    void DrawBeatLamp(bool on) override
    {
        m_bBeatLampOn = on;
        if (on)
            ++m_nBeatLampsLit;
    }
    void DrawMeasureLamp(bool on) override { m_bMeasureLampOn = on; }
    void DrawBeatSignature(unsigned, unsigned) override {}
    void DrawTempo(unsigned tempo) override { m_nTempoShown = tempo; }
    void DrawProgress(double, unsigned, unsigned lit) override { m_nDotsLit = lit; }
    void ShowErrorBox(const QString& text) override
    {
        if (m_boxShown)
            m_boxShown(text);
    }
    void PostErrorBox(const QString& text, std::function<void()> closed) override
    {
        QMetaObject::invokeMethod(
            qApp,
            [this, text, closed = std::move(closed)] {
                ShowErrorBox(text);
                closed();
            },
            Qt::QueuedConnection);
    }
};
