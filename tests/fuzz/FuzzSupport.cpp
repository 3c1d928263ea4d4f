/*
 * Gives each input a fresh clock, task worker and scratch folder, moves them on in steps, and
 * converts between a flat byte string and its flagged parts. RunFor advances the clock and lets
 * Rotate turn the worker after each step. FuzzParts_Join writes the form that FuzzParts::Next
 * reads back. Writing seeds ends the process.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

/// The folder that the target started in. Each input works in a new "scratch" folder below it.
const std::filesystem::path& Base()
{
    // Taken on the first call, which the first world makes before it changes folder, so later
    // calls still give the start folder.
    static const std::filesystem::path base = std::filesystem::current_path();
    return base;
}

} // namespace

FuzzWorld::FuzzWorld()
{
    g_TestClock = {};
    SetTimeZone("UTC0");
    const std::filesystem::path scratch = Base() / "scratch";
    // The destructor leaves the folder behind, so the files of the input before go here.
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directory(scratch);
    std::filesystem::current_path(scratch);
    if (StateMachineWorker_Initialize() != 0)
        std::abort();
}

FuzzWorld::~FuzzWorld()
{
    StateMachineWorker_Dispose();
    std::filesystem::current_path(Base());
}

void FuzzWorld::Rotate(int rotations)
{
    while (rotations-- > 0) {
        // The cursor may be null before a rotation as well as at its end, so the worker must work
        // once before the test.
        do
            StateMachineWorker_Work();
        while (g_StateMachineWorker.cursor);
    }
}

void FuzzWorld::RunFor(uint64_t ms, uint64_t stepMs)
{
    for (uint64_t passed = 0; passed < ms; passed += stepMs) {
        // The last step is cut to fit: 25 ms in steps of 10 advances 10, 10 and 5. A step of zero
        // would never end.
        g_TestClock.Advance(std::min(stepMs, ms - passed));
        Rotate();
    }
}

std::optional<FuzzParts::Part> FuzzParts::Next()
{
    if (rest.size() < 2)
        return std::nullopt;
    // Bytes 80 03 61 62 give the flag and length 3, cut to the 2 bytes left.
    const size_t lead = size_t{rest[0]} << 8 | rest[1];
    const size_t size = std::min(lead & 0x7FFF, rest.size() - 2);
    const Part part{(lead & 0x8000) != 0, rest.subspan(2, size)};
    rest = rest.subspan(2 + size);
    return part;
}

std::string FuzzParts_Join(std::initializer_list<FuzzParts::Part> parts)
{
    std::string joined;
    for (const FuzzParts::Part& part : parts) {
        // The cap keeps a length out of the flag's bit; a longer part is cut to 32767 bytes.
        const size_t lead = std::min<size_t>(part.bytes.size(), 0x7FFF) | (part.flag ? 0x8000 : 0);
        joined += static_cast<char>(lead >> 8);
        joined += static_cast<char>(lead & 0xFF);
        joined += AsText(part.bytes.first(lead & 0x7FFF));
    }
    return joined;
}

namespace fuzz_detail {

const char* SeedFolder()
{
    const char* folder = std::getenv("ORVA_FUZZ_SEEDS");
    return folder && *folder ? folder : nullptr;
}

[[noreturn]] void WriteSeeds(const char* folder, const std::vector<std::string>& seeds)
{
    std::filesystem::create_directories(folder);
    int number = 0;
    for (const std::string& seed : seeds) {
        const std::string path = std::string(folder) + "/seed-" + std::to_string(number++);
        FILE* file = std::fopen(path.c_str(), "wb");
        // Closing counts too, because buffered bytes may fail only when they are flushed.
        if (!file || std::fwrite(seed.data(), 1, seed.size(), file) != seed.size() || std::fclose(file) != 0) {
            std::perror(path.c_str());
            std::exit(1);
        }
    }
    std::exit(0);
}

} // namespace fuzz_detail
