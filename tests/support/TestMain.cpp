#include "support/TestClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

/// Gives each test a new clock, UTC, and an empty working directory of its own.
class FreshStart : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        g_TestClock = {};
        SetTimeZone("UTC0");

        folder = std::filesystem::temp_directory_path() / "orva-test-XXXXXX";
        if (!mkdtemp(folder.data()))
            std::abort();
        std::filesystem::current_path(folder);
    }

    void OnTestEnd(const testing::TestInfo&) override
    {
        std::filesystem::current_path("/");
        std::filesystem::remove_all(folder);
    }

    std::string folder;
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshStart); // GoogleTest frees it.
    return RUN_ALL_TESTS();
}
