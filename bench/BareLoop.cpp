// The least that any loop costs which sleeps as often as the controller's worker does: nothing but the sleeps, at a
// rate held by the same kind of adjustment. The whole-program benchmark sets the idle controller against it.
//
//     BareLoop <sleeps a second> <seconds>
//
// It prints the sleeps a second that it reached.

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint64_t kCheckMs = 100;
constexpr uint32_t kStepUs = 5;

uint64_t MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1'000'000;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: BareLoop <sleeps a second> <seconds>\n");
        return 2;
    }
    const double wanted = std::strtod(argv[1], nullptr);
    const uint64_t endMs = MonotonicMs() + static_cast<uint64_t>(std::strtod(argv[2], nullptr) * 1000);
    if (!(wanted > 0)) {
        std::fprintf(stderr, "BareLoop: no rate\n");
        return 2;
    }

    uint32_t sleepUs = static_cast<uint32_t>(1e6 / wanted);
    uint64_t sleeps = 0, counted = 0, startMs = MonotonicMs(), checkMs = startMs + kCheckMs;
    for (uint64_t now = startMs; now < endMs; now = MonotonicMs()) {
        usleep(sleepUs);
        ++sleeps;
        ++counted;
        if (now < checkMs)
            continue;
        const double rate = static_cast<double>(counted) * 1000.0 / static_cast<double>(kCheckMs + now - checkMs);
        if (rate > wanted)
            sleepUs += kStepUs;
        else if (sleepUs > kStepUs)
            sleepUs -= kStepUs;
        counted = 0;
        checkMs = now + kCheckMs;
    }
    std::printf("%.0f\n", static_cast<double>(sleeps) * 1000.0 / static_cast<double>(MonotonicMs() - startMs));
    return 0;
}
