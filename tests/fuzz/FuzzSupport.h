#pragma once

// What the fuzz targets share. Each input meets a world of its own: a new test clock, a new task worker and an empty
// working directory, so that a reproducer does on its own what it did in the run that found it.

#include "Libs/Bytes.h"
#include "core/worker/StateMachineWorker.h"
#include "support/TestClock.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The world of one input. It is the first member of a target's fixture, so that it outlives the rest.
class FuzzWorld {
public:
    FuzzWorld();
    ~FuzzWorld();
    FuzzWorld(const FuzzWorld&) = delete;
    FuzzWorld& operator=(const FuzzWorld&) = delete;

    /// Gives every normal task one turn, and the priority tasks at least one, so many times.
    static void Rotate(int rotations = 1);

    /// Moves the test clock on by `ms`, with one rotation after each step.
    static void RunFor(uint64_t ms, uint64_t stepMs = 10);
};

/// Cuts an input into parts, each led by its length in two big-endian bytes. The top bit of the length is a flag for
/// the target; a part that the input cuts short is the rest of it.
class FuzzParts {
public:
    struct Part {
        bool flag = false;
        Bytes bytes;
    };

    explicit FuzzParts(Bytes input) : rest(input) {}

    std::optional<Part> Next();

    /// Hands the parts to `use` in order, at most `most` of them.
    template <class Use>
    void ForEach(int most, Use use)
    {
        for (int count = 0; count < most; ++count) {
            const std::optional<Part> part = Next();
            if (!part)
                return;
            use(*part);
        }
    }

private:
    Bytes rest;
};

/// The input form of `parts`, for a seed.
std::string FuzzParts_Join(std::initializer_list<FuzzParts::Part> parts);

namespace fuzz_detail {
const char* SeedFolder();
[[noreturn]] void WriteSeeds(const char* folder, const std::vector<std::string>& seeds);
} // namespace fuzz_detail

/// When the environment's ORVA_FUZZ_SEEDS names a folder, writes the seeds that `make` gives into it, one file each,
/// and ends the process. Called by a target's `LLVMFuzzerInitialize`, so that seeds are made only when asked for.
template <class MakeSeeds>
void FuzzSeeds_WriteIfAsked(MakeSeeds make)
{
    if (const char* folder = fuzz_detail::SeedFolder())
        fuzz_detail::WriteSeeds(folder, make());
}
