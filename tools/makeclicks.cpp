// Synthesises the two default tick sounds, m_beat.wav (the measure beat) and
// o_beat.wav (the other beats): short wood-block clicks, 16-bit mono 48 kHz.
// Usage: makeclicks <output folder>
//
// Each click is a few damped partials of a struck bar over a very short
// noise burst for the strike, with a 0.5 ms attack ramp and a decay that
// reaches silence before the end of the file, so it is crisp but never harsh.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;

struct Partial {
    double frequency;
    double level;
    double decayMs; // time to fall to 1/e
};

std::vector<std::int16_t> Click(const std::vector<Partial>& partials, double lengthMs, double gain, unsigned seed)
{
    const int frames = static_cast<int>(lengthMs * kRate / 1000);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double value = 0;
        for (const Partial& p : partials)
            value += p.level * std::exp(-t * 1000 / p.decayMs) * std::sin(2 * std::numbers::pi * p.frequency * t);
        value += 0.25 * std::exp(-t * 1000 / 0.6) * noise(random); // the strike
        const double attack = std::min(1.0, t * 1000 / 0.5);
        const double fromEnd = (frames - i) / static_cast<double>(kRate) * 1000;
        const double release = std::min(1.0, fromEnd / 5.0); // the last 5 ms fade to zero
        samples[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(std::lround(32767 * gain * attack * release * std::tanh(value)));
    }
    return samples;
}

void Put16(std::FILE* file, unsigned v)
{
    std::fputc(static_cast<int>(v & 0xFF), file);
    std::fputc(static_cast<int>((v >> 8) & 0xFF), file);
}

void Put32(std::FILE* file, unsigned v)
{
    Put16(file, v & 0xFFFF);
    Put16(file, v >> 16);
}

bool WriteWave(const std::string& path, const std::vector<std::int16_t>& samples)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const unsigned dataBytes = static_cast<unsigned>(samples.size() * 2);
    std::fputs("RIFF", file);
    Put32(file, 36 + dataBytes);
    std::fputs("WAVEfmt ", file);
    Put32(file, 16);
    Put16(file, 1); // PCM
    Put16(file, 1); // mono
    Put32(file, kRate);
    Put32(file, kRate * 2);
    Put16(file, 2);
    Put16(file, 16);
    std::fputs("data", file);
    Put32(file, dataBytes);
    for (std::int16_t sample : samples)
        Put16(file, static_cast<std::uint16_t>(sample));
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // The measure beat: higher and brighter; the other beats: lower, softer.
    const auto measure = Click({{2100, 1.0, 18}, {5800, 0.35, 6}, {1180, 0.3, 30}}, 70, 0.85, 1);
    const auto other = Click({{1500, 1.0, 16}, {4100, 0.3, 5}, {840, 0.25, 26}}, 60, 0.6, 2);
    if (!WriteWave(folder + "/m_beat.wav", measure) || !WriteWave(folder + "/o_beat.wav", other)) {
        std::fprintf(stderr, "makeclicks: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
