#include "Libs/Folder.h"
#include "core/CoreConfigFile.h"
#include "core/CoreKeys.h"
#include "core/CoreLife.h"
#include "core/apps/OrvaCore.h"
#include "support/Disk.h"
#include "support/JsonSupport.h"
#include "support/WorkerTest.h"
#include "wcom/ComPrivateKey.h"

#include <sys/stat.h>

namespace {

const std::string kID = "a3d1e733-0000-0000-0000-15393e262402";
const std::string kPassphraseFile = kID + ".pwd";
const std::string kPrivateFile = "certs/" + kID + ".private";

struct Core : WorkerTest {
    Core()
    {
        EXPECT_TRUE(ComID_Parse(kID, g_OrvaCore.deviceID));
        EXPECT_EQ(_Folder_Create("certs"), 0);
    }

    ~Core() override
    {
        OrvaCore_Dispose();
        g_OrvaCore = {};
    }
};

TEST_F(Core, TakesOverTheSettingsOfAnotherDevice)
{
    WriteFile(
        "config.json",
        R"j({"id": "other", "network": "UUID(5e1f0c2a-7b3d-4e8f-9a10-2b3c4d5e6f70)", "name": "A", "rights": ""})j");
    OrvaCore_ReadConfig();
    EXPECT_STREQ(ComValue_ToString_ex(g_OrvaCore.network), "5e1f0c2a-7b3d-4e8f-9a10-2b3c4d5e6f70");
    EXPECT_TRUE(JsonIs(ParseJson(ReadFile("config.json")), R"j({
        "id": "a3d1e733-0000-0000-0000-15393e262402", "network": "UUID(5e1f0c2a-7b3d-4e8f-9a10-2b3c4d5e6f70)",
        "name": "A", "rights": "00000000-0000-0000-0000-000000000000#LRWCD;"})j"));

    ASSERT_EQ(OrvaCore_UpdateConfig(ParseJson(R"({"area": "Roof"})")), 0);
    OrvaCore_ReadConfig();
    EXPECT_STREQ(OrvaCore_GetSetting("area"), "Roof");
    EXPECT_STREQ(OrvaCore_GetSetting("name"), "A");
}

TEST_F(Core, DamagedSettingsThatCannotBeSetAsideAreLeftAlone)
{
    WriteFile("config.json", "{cut");
    WriteFile("config.json.bad/in the way", "");
    OrvaCore_ReadConfig();
    EXPECT_EQ(ReadFile("config.json"), "{cut");
    EXPECT_STREQ(OrvaCore_GetSetting("name"), "QOX01");
}

TEST_F(Core, LocksItsKeyWithTheStartOfAnExistingPassphrase)
{
    const std::string passphrase(64, 'a');
    WriteFile(kPassphraseFile, passphrase + "tail");
    ASSERT_EQ(OrvaCore_GenerateKeys(), 0);
    EXPECT_EQ(ReadFile(kPassphraseFile), passphrase + "tail");

    ComPrivateKey key;
    ASSERT_EQ(ComPrivateKey_Initialize(key, kID), 1);
    EXPECT_TRUE(ComPrivateKey_SoftUnlock(key, passphrase));

    EXPECT_EQ(OrvaCore_GenerateKeys(), -2);
    remove(kPrivateFile.c_str());
    EXPECT_EQ(OrvaCore_GenerateKeys(), -3);
}

TEST_F(Core, KeepsAPassphraseFileThatItCannotRead)
{
    // Rights would not stop root. A link that leads to itself stops anyone.
    ASSERT_EQ(symlink(kPassphraseFile.c_str(), kPassphraseFile.c_str()), 0);
    const std::string console = ConsoleOf([] { EXPECT_EQ(OrvaCore_GenerateKeys(), -1); });
    EXPECT_EQ(console, "Failed to read password from file: " + kPassphraseFile + "\r\n");
}

TEST_F(Core, LeavesNoHalfOfAPair)
{
    WriteFile(kPassphraseFile, "");
    {
        const FailingFileCall failure(FileCall::Rename, 3); // The pass phrase, the private key, the public key.
        EXPECT_EQ(OrvaCore_GenerateKeys(), -8);
    }
    EXPECT_EQ(CountEntries("certs"), 0U);
    EXPECT_EQ(OrvaCore_GenerateKeys(), 0);

    struct stat status {};
    ASSERT_EQ(stat(kPassphraseFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    EXPECT_EQ(status.st_size, 64);
}

TEST_F(Core, KeepsItsTwoTimers)
{
    const auto workAfter = [](uint64_t ms) {
        g_TestClock.Advance(ms);
        return ConsoleOf(OrvaCore_Work);
    };
    OrvaCore_Init(nullptr);
    EXPECT_EQ(ComID_ToString(g_OrvaCore.deviceID), kID);
    EXPECT_TRUE(g_OrvaCore.firstStart);

    EXPECT_FALSE(Contains(workAfter(29'999), "Checking for OTA updates..."));
    EXPECT_TRUE(Contains(workAfter(1), "Checking for OTA updates..."));
    EXPECT_FALSE(Contains(workAfter(30'000), "Checking for OTA updates..."));

    OrvaCore_Reboot(5'000, OrvaCoreRebootReason::Manual);
    workAfter(4'999);
    EXPECT_FALSE(g_OrvaCore.reboot);
    workAfter(1);
    EXPECT_TRUE(g_OrvaCore.reboot);
}

} // namespace
