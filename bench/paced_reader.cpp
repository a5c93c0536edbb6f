// A sound card with a long latency for the tick benchmark: reads what a
// PulseAudio pipe sink writes into a FIFO at the card's pace, 5 ms at a
// time on absolute deadlines, and throws it away. The pipe sink keeps the
// FIFO full and reports what it holds as its latency, as a Bluetooth
// headset's sink reports the headset's; and, as there, nothing the FIFO
// holds can be taken back.
//
// With a log file it also writes there, a line each, when the card plays the
// start of every tick (nanoseconds of the monotonic clock), found as the
// tests find them in a capture: the first sample of 16-bit stereo above 2 %
// after at least 30 ms below. That is when the headset would be heard.
//
// Usage: paced_reader FIFO [frame bytes, default 4: 16-bit stereo] [rate, default 48000] [log]

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FIFO [frame bytes] [rate]\n", argv[0]);
        return 2;
    }
    const long frameBytes = argc > 2 ? std::atol(argv[2]) : 4;
    const long rate = argc > 3 ? std::atol(argv[3]) : 48000;
    FILE* heard = argc > 4 ? std::fopen(argv[4], "w") : nullptr;
    if (argc > 4 && heard == nullptr) {
        std::perror(argv[4]);
        return 1;
    }
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    const long quietNeeded = rate * 30 / 1000;
    long quiet = quietNeeded;
    constexpr long kStepNs = 5'000'000;
    std::vector<char> chunk(static_cast<std::size_t>(rate * kStepNs / 1'000'000'000 * frameBytes));
    timespec due{};
    bool started = false;
    for (;;) {
        std::size_t got = 0;
        while (got < chunk.size()) {
            const ssize_t n = read(fd, chunk.data() + got, chunk.size() - got);
            if (n == 0)
                return 0; // the sink went away
            if (n < 0 && errno != EINTR)
                return 1;
            if (n > 0)
                got += static_cast<std::size_t>(n);
        }
        // The card starts with the first sound and then runs on its own
        // clock. A pipe sink with nothing playing writes nothing; a card left
        // without data starts its clock again when data comes, as after an
        // underrun, rather than read what comes in a rush to make up the time.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long lateNs = (now.tv_sec - due.tv_sec) * 1'000'000'000LL + (now.tv_nsec - due.tv_nsec);
        if (!started || lateNs > kStepNs) {
            due = now;
            started = true;
        }
        if (heard != nullptr && frameBytes >= 2) {
            const long long stepStart = due.tv_sec * 1'000'000'000LL + due.tv_nsec;
            for (std::size_t at = 0; at + 2 <= chunk.size(); at += static_cast<std::size_t>(frameBytes)) {
                std::int16_t left = 0;
                std::memcpy(&left, chunk.data() + at, sizeof left);
                if (std::abs(static_cast<int>(left)) < 32768 / 50) {
                    ++quiet;
                    continue;
                }
                if (quiet >= quietNeeded) {
                    const long long frame = static_cast<long long>(at) / frameBytes;
                    std::fprintf(heard, "%lld\n", stepStart + frame * 1'000'000'000LL / rate);
                    std::fflush(heard);
                }
                quiet = 0;
            }
        }
        due.tv_nsec += kStepNs;
        if (due.tv_nsec >= 1'000'000'000) {
            due.tv_nsec -= 1'000'000'000;
            ++due.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
    }
}
