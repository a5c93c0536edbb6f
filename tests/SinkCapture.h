#pragma once

// Records what the test sound server's null sink plays (through parec on its
// monitor) and finds where the ticks start in it.

#include "ui/Shell.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sinkcapture {

constexpr int kRate = 48000;

// Whether the test script's sound server is there to capture from.
inline bool ServerAvailable()
{
    return !qEnvironmentVariableIsEmpty("PULSE_SERVER") && !QStandardPaths::findExecutable("parec").isEmpty();
}

// Fails the running test on any message box: nothing may go wrong with the
// sound while a test listens to it.
inline void FailOnAnyMessage()
{
    platform::setMessageBoxHandler([](const platform::MessageBoxRequest& request) {
        QFAIL(qPrintable(QStringLiteral("unexpected message: ") + request.text));
    });
}

// Frames where a tick starts: the first sample above a threshold after at
// least 30 ms below it.
inline std::vector<std::int64_t> Onsets(const std::vector<float>& samples)
{
    constexpr float kThreshold = 0.02f;
    const std::int64_t quietNeeded = kRate * 30 / 1000;
    std::vector<std::int64_t> onsets;
    std::int64_t quiet = quietNeeded;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < kThreshold) {
            ++quiet;
            continue;
        }
        if (quiet >= quietNeeded)
            onsets.push_back(static_cast<std::int64_t>(i));
        quiet = 0;
    }
    return onsets;
}

// Whether ticks that moved (`steps`: how far each moved against the one
// before, in frames) moved by whole cycles of a server that plays in fixed
// cycles (PipeWire: a power of two of at least 128 frames). When the machine
// holds up the server's threads, its graph misses a cycle for a stream, for
// ours as for any other, or for the capture, and every later tick moves by
// it; a placement of ours never moves that way, as nothing moves a tick once
// placed. Where the missing cycle cuts into a tick's attack, the capture
// finds that tick at the cut, part of the way: two steps of one sign then
// add up to the whole cycles.
inline bool MovedByServerCycles(const std::vector<std::int64_t>& steps, int tolerance)
{
    constexpr std::int64_t kSmallestCycle = 128;
    const auto wholeCycles = [tolerance](std::int64_t step) {
        const std::int64_t rest = std::abs(step) % kSmallestCycle;
        return std::abs(step) > tolerance && std::min(rest, kSmallestCycle - rest) <= tolerance;
    };
    bool moved = false;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (std::abs(steps[k]) <= tolerance)
            continue;
        if (!wholeCycles(steps[k])) {
            const bool cutAttack = k + 1 < steps.size() && (steps[k] > 0) == (steps[k + 1] > 0)
                                   && wholeCycles(steps[k] + steps[k + 1]);
            if (!cutAttack)
                return false;
            ++k;
        }
        moved = true;
    }
    return moved;
}

// A capture of the sink's monitor, mono float at 48 kHz, from construction
// until Stop(). It goes straight to a file: a pipe that is not read while the
// test waits would fill and make the capture drop audio.
class Capture {
public:
    // The latency asked for sets PipeWire's quantum while the capture runs:
    // 20 ms makes it 512 frames; 25 ms, as the program asks, leaves it at
    // the default 1024 with or without the program's stream.
    explicit Capture(const QString& path, int latencyMs = 20) : m_path(path)
    {
        m_process.setStandardOutputFile(path);
        m_process.start("parec", {"--device=" + qEnvironmentVariable("VT_TEST_SINK", "vt_null") + ".monitor",
                                  "--format=float32le", "--channels=1", "--rate=48000",
                                  "--latency-msec=" + QString::number(latencyMs), "--raw"});
        m_process.waitForStarted();
    }

    std::vector<float> Stop()
    {
        m_process.terminate();
        m_process.waitForFinished();
        return SoFar();
    }
    // What it has heard until now, while it goes on.
    std::vector<float> SoFar() const
    {
        QFile captured(m_path);
        captured.open(QIODevice::ReadOnly);
        const QByteArray raw = captured.readAll();
        std::vector<float> samples(static_cast<std::size_t>(raw.size()) / sizeof(float));
        // A capture that heard nothing (no server) is an empty one.
        if (!samples.empty())
            std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
        return samples;
    }

private:
    QString m_path;
    QProcess m_process;
};

// Two captures of the monitor at once. On a busy machine a capture stream,
// like any client, can miss one of the server's cycles (PipeWire): every
// tick after it then moves in that capture alone, though the server played
// it on time. A tick the server played off the grid is off in both, so the
// truer of the two tells what the server played.
class CapturePair {
public:
    explicit CapturePair(const QString& path) : m_first(path), m_second(path + ".second") {}

    std::array<std::vector<float>, 2> Stop() { return {m_first.Stop(), m_second.Stop()}; }

private:
    Capture m_first;
    Capture m_second;
};

// Of what two captures found, the one that `offBy` (frames off the grid, or
// the largest value for what cannot be judged) finds truer.
template <typename Found, typename OffBy>
const Found& Truer(const std::array<Found, 2>& captures, OffBy offBy)
{
    return offBy(captures[1]) < offBy(captures[0]) ? captures[1] : captures[0];
}

} // namespace sinkcapture
