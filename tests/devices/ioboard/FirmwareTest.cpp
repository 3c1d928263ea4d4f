#include "Libs/Format.h"
#include "Libs/MD5.h"
#include "devices/ioboard/BoardTest.h"
#include "devices/ioboard/ZorvexBootloaderClient.h"
#include "support/network/TestServers.h"

namespace {

using State = ZorvexBootloaderClient::State;

constexpr const char* kImagePath = "HW/IO_v3_stable_stable_7.ofw";
constexpr const char* kListTarget = "/IO/v3/production/stable/?json=true";
constexpr const char* kImageTarget = "/IO/v3/production/stable/7.ofw";

std::string Text(std::string_view text)
{
    return ToHex(AsBytes(text)) + "00";
}

struct Image {
    const char* release = "stable";
    const char* model = "IO";
    const char* modelID = "03";
    const char* version = "00000007";
    const char* build = "production";
    const char* lineCount = "00000002";
    std::string lines = "02 aabb 03 ccddee";
    const char* trailer = "00008000 00000005 1234";
    const char* unhashed = ""; ///< Behind the hashed bytes.
    uint32_t sizeError = 0;
    size_t hashedOnly = SIZE_MAX; ///< Of the bytes from the compile time on, the digest covers only so many.

    std::string File() const
    {
        const auto hashed = FromHex("5f000000" + Text(release) + Text(model) + Text("sw") + modelID + version +
                                    Text(build) + lineCount + lines + trailer);
        const Bytes covered = Bytes(hashed).first(std::min(hashedOnly, hashed.size()));
        const auto size = ToBigEndian(static_cast<uint32_t>(covered.size() + sizeError));
        return std::string(AsText(MD5_Hash(covered)))
            .append(AsText(size))
            .append(AsText(hashed))
            .append(AsText(FromHex(unhashed)));
    }
};

/// How an attempt can end without the board running the new firmware.
enum class Failure { NoErased, NoProgrammed, OldVersion, StaysInBootloader };

struct Beat {
    unsigned mode = 2, version = 6, target = 7;
    std::string model = "IO", release = "stable";
    bool beta = false;
};

class Firmware : public BoardTest {
protected:
    Firmware() { Restart(); }

    void Restart()
    {
        board.Start();
        Client().baseURL = server.Url("");
        server.requests.clear();
        sent.clear();
    }

    static ZorvexBootloaderClient& Client() { return *g_Hardware->updater; }

    static void Say(const char* method, std::string_view hex = "")
    {
        Deliver({.type = ComMessage_Type::Message,
                 .channelA = ComValue::String("ZVX-BTL"),
                 .method = ComValue::String(method)},
                FromHex(hex));
    }

    static void Heartbeat(const Beat& beat = {})
    {
        Say("HeartBeat", Format("01 %02x 03 %s 01 %02x %08x %08x %s", beat.mode, Text(beat.model).c_str(), beat.beta,
                                beat.version, beat.target, Text(beat.release).c_str()));
    }

    static bool Reaches(State state, uint64_t limitMs = 2000)
    {
        return RunUntil([&] { return Client().state == state; }, limitMs);
    }

    /// From a stored image up to the first line.
    void Erase(const Image& image = {})
    {
        WriteFile(kImagePath, image.File());
        Heartbeat();
        ASSERT_TRUE(Sends("Erase"));
        Say("Erased");
    }

    /// From the first line to the reboot.
    void Program()
    {
        ASSERT_TRUE(Sends("Program"));
        Say("Programmed", "03");
        ASSERT_TRUE(Sends("Program"));
        Say("Programmed", "04");
        ASSERT_TRUE(Sends("Verify"));
        Say("Verified");
        ASSERT_TRUE(Sends("Reboot"));
    }

    /// One attempt at version 7 on a board that runs 6, from the heartbeat until the client is idle again.
    void Attempt(Failure failure)
    {
        WriteFile(kImagePath, Image{}.File());
        Heartbeat();
        ASSERT_TRUE(Sends("Erase", 2000));
        if (failure != Failure::NoErased)
            Say("Erased");
        if (failure == Failure::OldVersion || failure == Failure::StaysInBootloader) {
            Program();
            // A bootloader may name the version that it holds; only a running firmware shows that it starts.
            Heartbeat(failure == Failure::OldVersion ? Beat{} : Beat{.mode = 1, .version = 7});
        }
        ASSERT_TRUE(Reaches(State::Idle, 31'000));
        sent.clear();
    }

    HTTPTestServer server;
};

TEST_F(Firmware, ProgramsLineByLineAndHasTheLineToItself)
{
    Peripheral& output = AddPeripheral(PeripheralType::DigitalOutput, 0, PeripheralSide::Output);
    server.replies[kImageTarget] = HTTPTestReply::Ok(Image{}.File());
    Heartbeat();
    const HeardMessage erase = Await("Erase", 2000);
    EXPECT_TRUE(erase.service && erase.type == ComMessage_Type::Message && erase.channelB.IsString("BTL"));
    EXPECT_EQ(server.requests.size(), 1U);
    sent.clear();
    Peripheral_SetValue(output, ComValue::Bool(true));

    Say("Programmed", "03"); // Out of turn.
    Say("Erased");
    EXPECT_EQ(ToHex(Await("Program").body), Hex("00000000 02 aabb"));
    EXPECT_FALSE(Sends("Program", 490));
    EXPECT_EQ(ToHex(Await("Program").body), Hex("00000000 02 aabb"));
    Say("Programmed", "03");
    EXPECT_EQ(ToHex(Await("Program").body), Hex("42480000 03 ccddee"));
    Say("Programmed", "04");
    for (int twice = 0; twice < 2; ++twice)
        EXPECT_EQ(ToHex(Await("Verify", 600).body), Hex("00008000 00000005 1234"));
    Say("Verified");

    EXPECT_TRUE(Sends("Reboot"));
    EXPECT_FALSE(Sends("", 14'900) || Sends("Device", 0));
    EXPECT_TRUE(Sends("", 300));
    EXPECT_EQ(Client().state, State::Idle);
}

TEST_F(Firmware, DecidesFromTheHeartbeatAndTheList)
{
    const char* seven = R"({"list": [{"name": "7.ofw", "dir": false}, {"name": "3.ofw", "dir": false},
                                     {"name": "9.ofw", "dir": true}, {"name": "8.txt", "dir": false}]})";
    const struct {
        Beat beat;
        const char* list;
        size_t requests;
        State state;
    } cases[] = {
        {{.target = 1}, seven, 0, State::Idle},
        {{.version = 7}, seven, 0, State::Idle},
        {{}, seven, 0, State::Erasing},
        {{.version = 7, .target = 0}, seven, 1, State::Idle},
        {{.version = 8, .target = 0}, seven, 1, State::Erasing},
        {{.mode = 1, .version = 7, .release = "ignored"}, seven, 1, State::Erasing},
        {{.target = 0}, R"({"list": [{"name": "0.ofw", "dir": false}]})", 1, State::Idle},
        {{.target = 0}, "{}", 1, State::ErrorWait},
        {{.target = 0}, "<html>", 1, State::ErrorWait},
        {{.target = 0, .model = ""}, seven, 0, State::Idle},
        {{.model = "../x"}, seven, 0, State::Idle},
        {{.target = 0, .model = ".."}, seven, 0, State::Idle},
        {{.target = 0, .release = "a?b"}, seven, 0, State::Idle},
        {{.release = "a\r\nHost: b"}, seven, 0, State::Idle},
    };
    WriteFile(kImagePath, Image{}.File());
    for (const auto& c : cases) {
        Restart();
        server.replies[kListTarget] = HTTPTestReply::Ok(c.list);
        Heartbeat(c.beat);
        RunFor(1000);
        EXPECT_EQ(Client().state, c.state) << "row " << &c - cases;
        EXPECT_EQ(server.requests.size(), c.requests) << "row " << &c - cases;
    }
}

TEST_F(Firmware, ABetaBoardTakesAnyBuildFromItsOwnFolder)
{
    server.replies["/IO/v3/beta/stable/7.ofw"] = HTTPTestReply::Ok(Image{.build = "debug"}.File());
    Heartbeat({.beta = true});
    EXPECT_TRUE(Sends("Erase", 2000));
    EXPECT_TRUE(PathExists("HW/IO_v3_beta_stable_7.ofw"));
}

TEST_F(Firmware, TerminatesTextsThatFillTheirFields)
{
    Say("Heartbeat", "01 02 03" + std::string(66, '4') + "01 00 00000006 00000001" + std::string(40, '5'));
    EXPECT_EQ(g_Hardware->info.modelName.data(), std::string(32, 'D'));
    EXPECT_EQ(g_Hardware->info.fwVersion, 6U);
    EXPECT_EQ(g_Hardware->info.fwRelease.data(), std::string(16, 'U'));
}

TEST_F(Firmware, FetchesABadImageOnceMoreAndNeverErases)
{
    std::string flipped = Image{}.File();
    flipped.back() ^= 1;
    const std::string files[] = {
        flipped,
        "short",
        Image{.sizeError = 0xFFFF'FF00}.File(),
        Image{.release = "beta"}.File(),
        Image{.model = "IO2"}.File(),
        Image{.modelID = "04"}.File(),
        Image{.version = "00000000"}.File(),
        Image{.build = "debug"}.File(),
        Image{.lineCount = "00000001", .lines = "", .trailer = "00008000"}.File(),
        Image{.lines = "ff" + std::string(510, 'a') + "03 ccddee"}.File(), // 256 bytes cannot be answered
        Image{.lineCount = "00000003"}.File(),
        Image{.lineCount = "00000001"}.File(),
        Image{.lines = "02 aabb 0c ccddee"}.File(), // the second line runs into the trailer
        Image{.lines = "02 aabb 20 ccddee"}.File(), // and past the hashed bytes
        Image{.hashedOnly = 4}.File(),
    };
    for (const std::string& file : files) {
        Restart();
        WriteFile(kImagePath, file);
        server.replies[kImageTarget] = HTTPTestReply::Ok(file);
        Heartbeat();
        EXPECT_FALSE(Sends("Erase", 2000)) << "row " << &file - files;
        EXPECT_EQ(Client().state, State::ErrorWait);
        EXPECT_EQ(server.requests.size(), 1U);
        EXPECT_FALSE(PathExists(kImagePath));
    }
}

TEST_F(Firmware, ProgramsTheLongestLineAndNothingBehindTheHashedBytes)
{
    const std::string longest = "fe" + std::string(508, 'a');
    Erase({.lines = longest + "03 ccddee", .unhashed = "00000001 00000002 3333"});
    EXPECT_EQ(ToHex(Await("Program").body), Hex("00000000" + longest));
    Say("Programmed", "ff");
    EXPECT_EQ(ToHex(Await("Program").body), Hex("42480000 03 ccddee"));
    Say("Programmed", "04");
    EXPECT_EQ(ToHex(Await("Verify").body), Hex("00008000 00000005 1234"));
    EXPECT_TRUE(std::ranges::none_of(sent, [](const HeardMessage& each) { return each.method.Text() == "Program"; }));
}

TEST_F(Firmware, StopsAtAMalformedAnswer)
{
    Erase();
    ASSERT_TRUE(Sends("Program"));
    Say("Programmed");
    EXPECT_EQ(ToUnderlying(Client().error), 14);
}

TEST_F(Firmware, TakesNoLateAnswerToAResentStepForTheNextOne)
{
    WriteFile(kImagePath, Image{}.File());
    Heartbeat();
    ASSERT_TRUE(Sends("Erase"));
    ASSERT_TRUE(Sends("Erase", 600));
    Say("Erased");
    EXPECT_EQ(ToHex(Await("Program").body), Hex("00000000 02 aabb"));
    Say("Erased"); // To the resent erase.
    EXPECT_EQ(ToHex(Await("Program", 600).body), Hex("00000000 02 aabb"));
    Say("Programmed", "03");
    EXPECT_EQ(ToHex(Await("Program").body), Hex("42480000 03 ccddee"));
    Say("Programmed", "03"); // To the resent first line.
    EXPECT_EQ(ToHex(Await("Program", 600).body), Hex("42480000 03 ccddee"));
    Say("Programmed", "04");
    EXPECT_EQ(ToHex(Await("Verify").body), Hex("00008000 00000005 1234"));

    EXPECT_EQ(Client().error, ZorvexBootloaderClient::Error::None);
    EXPECT_EQ(Client().linesProgrammed, 2U);
    EXPECT_TRUE(std::ranges::none_of(sent, [](const HeardMessage& each) { return each.method.Text() == "Program"; }));
}

TEST_F(Firmware, TimesOutWhenTheBoardFallsSilent)
{
    Erase();
    EXPECT_FALSE(Reaches(State::ErrorWait, 15'000));
    EXPECT_TRUE(Reaches(State::ErrorWait, 100));
    EXPECT_EQ(ToUnderlying(Client().error), 5);
    EXPECT_FALSE(Reaches(State::Idle, 14'900));
    EXPECT_TRUE(Reaches(State::Idle, 200));
}

TEST_F(Firmware, HaltsAfterFourAttemptsThatLeaveTheBoardWithoutTheNewFirmware)
{
    const Failure failures[] = {Failure::NoErased, Failure::NoProgrammed, Failure::OldVersion,
                                Failure::StaysInBootloader};
    for (const Failure& failure : failures) {
        Restart();
        for (int attempt = 0; attempt < 4; ++attempt)
            Attempt(failure);
        // The board's flash is spared from here on.
        for (int beat = 0; beat < 2; ++beat) {
            Heartbeat();
            EXPECT_FALSE(Sends("Erase", 20'000)) << "failure " << &failure - failures;
            EXPECT_EQ(Client().state, State::Halt);
        }
    }
}

TEST_F(Firmware, ABoardThatRunsTheNewFirmwareMayBeUpdatedAgain)
{
    for (int attempt = 0; attempt < 3; ++attempt)
        Attempt(Failure::OldVersion);

    // The fourth goes through, though the first erase goes unanswered.
    Heartbeat();
    ASSERT_TRUE(Sends("Erase", 2000));
    ASSERT_TRUE(Sends("Erase", 600));
    Say("Erased");
    Program();
    Heartbeat({.version = 7});
    ASSERT_TRUE(Reaches(State::Idle, 16'000));

    WriteFile("HW/IO_v3_stable_stable_8.ofw", Image{.version = "00000008"}.File());
    Heartbeat({.version = 7, .target = 8});
    EXPECT_TRUE(Sends("Erase", 2000));
}

TEST_F(Firmware, FinishesADownloadThatOutlastsItsState)
{
    const std::string reply = HTTPTestReply::Ok(Image{}.File()).bytes;
    server.replies[kImageTarget] = {reply.substr(0, reply.size() - 20), false};
    for (const char byte : reply.substr(reply.size() - 20)) {
        Heartbeat();
        RunFor(2000);
        server.connections.front().Send({&byte, 1});
    }
    EXPECT_TRUE(Sends("Erase", 1000));
    EXPECT_EQ(server.requests.size(), 1U);
}

TEST_F(Firmware, ALateAnswerForAnOutdatedTargetStartsNothing)
{
    const auto listOf = [](const char* name) {
        return HTTPTestReply::Ok(Format(R"({"list": [{"name": "%s", "dir": false}]})", name));
    };
    // Holds back the end of a reply until the client has timed out and is idle again, and then has `next` come first.
    const auto overtake = [&](const char* target, const std::string& reply, const Beat& first, const Beat& next) {
        server.replies[target] = {reply.substr(0, reply.size() - 9), false};
        Heartbeat(first);
        ASSERT_TRUE(RunUntil([&] { return !server.requests.empty(); }));
        auto& connection = server.connections.back();
        for (const char byte : reply.substr(reply.size() - 9, 8)) {
            RunFor(4000);
            connection.Send({&byte, 1});
        }
        ASSERT_EQ(Client().state, State::Idle);
        Heartbeat(next);
        RunFor(1000);
        connection.Send(reply.substr(reply.size() - 1));
    };

    // Version 7 is withdrawn during its download, and the board already runs 6.
    WriteFile("HW/IO_v3_stable_stable_6.ofw", Image{.version = "00000006"}.File());
    server.replies[kListTarget] = listOf("6.ofw");
    overtake(kImageTarget, HTTPTestReply::Ok(Image{}.File()).bytes, {}, {.target = 0});
    EXPECT_FALSE(Sends("Erase", 1000));

    // The board is pinned to version 8 while the list is on its way.
    Restart();
    server.replies["/IO/v3/production/stable/8.ofw"] = HTTPTestReply::Silence();
    overtake(kListTarget, listOf("7.ofw").bytes, {.target = 0}, {.target = 8});
    RunFor(1000);
    EXPECT_EQ(Client().targetVersion, 8U);
}

TEST_F(Firmware, ALateAnswerReachesNeitherProgrammingNorADisposedClient)
{
    const auto askForTheList = [&] {
        server.replies[kListTarget] = HTTPTestReply::Silence();
        Heartbeat({.target = 0});
        ASSERT_TRUE(RunUntil([&] { return !server.requests.empty(); }));
    };
    askForTheList();
    Client().state = State::Erase;
    server.connections.back().Send(HTTPTestReply::Ok("{}").bytes);
    RunFor(1000);
    EXPECT_EQ(Client().state, State::Erasing);

    Restart();
    askForTheList();
    Hardware_DisposeGlobal();
    EXPECT_TRUE(RunUntil([&] { return server.connections.back().peerClosed; }, 1000));
}

} // namespace
