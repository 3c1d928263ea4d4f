#include "network/cloud/tarnClient.h"

#include "support/ScriptedService.h"

#include <unistd.h>

namespace {

using State = tarnClientFile_State;

class FileTransfer : public CloudTest {
protected:
    FileTransfer() { WriteFile("log", "abc"); }

    bool Reaches(State state, uint64_t limitMs = 20'000)
    {
        return RunUntil([&] { return file->state == state; }, limitMs);
    }

    ScriptedFileServer server;
    const std::string bothKeys = server.kReadKey + server.kWriteKey;
    tarnClientHandle file;
};

TEST_F(FileTransfer, UploadsWithTheWriteKeyAndShowsNoSecret)
{
    const std::string console = ConsoleOf([&] {
        ASSERT_EQ(tarnClient_OpenFile("log", file), 0);
        ASSERT_TRUE(Reaches(State::Done));
    });

    ASSERT_EQ(server.heard.size(), 1U);
    EXPECT_TRUE(server.heard[0].method.IsString("req") && server.heard[0].crypto.aesDecrypted);
    EXPECT_EQ(server.heard[0].body, FromHex("01 00000003 01 900150983cd24fb0d6963f7d28e17f72 6c6f6700"));
    ASSERT_EQ(server.web.requests.size(), 1U);
    EXPECT_EQ(server.web.requests[0].method + server.web.requests[0].body, "PUTabc");
    EXPECT_EQ(tarnClientFile_GetURL(*file, tarnClientFile_Key::Read), server.kURL + ("?key=" + server.kReadKey));
    EXPECT_EQ(tarnClientFile_GetURL(*file, tarnClientFile_Key::Write), server.kURL + ("?key=" + server.kWriteKey));
    EXPECT_TRUE(Contains(console, "to URL: \"http://localhost/f/1?key=******\""));
    EXPECT_FALSE(Contains(console, server.kWriteKey) || Contains(console, "secret"));
}

TEST_F(FileTransfer, SkipsTheUploadOfWhatTheServerHas)
{
    server.reply = server.Reply("01 01", "http://x/old", server.kReadKey);
    ASSERT_EQ(tarnClient_OpenFile("log", file), 0);
    ASSERT_TRUE(Reaches(State::Done));
    EXPECT_TRUE(server.web.requests.empty());
    EXPECT_EQ(tarnClientFile_GetURL(*file, tarnClientFile_Key::Read), "http://x/old?key=" + server.kReadKey);
}

TEST_F(FileTransfer, TriesAgainFiveSecondsAfterEveryKindOfFailure)
{
    const ScriptedService::Body good = server.reply;
    const ScriptedService::Body replies[] = {
        server.Reply("02 00", server.kURL, bothKeys),         // an unknown version
        server.Reply("01 02", server.kURL, bothKeys),         // a refusal
        server.Reply("01 ff", server.kURL, bothKeys),         // a negative code
        FromHex("01 00 68 74"),                               // the URL is cut
        server.Reply("01 01", server.kURL, "aaaa"),           // the read key is
        server.Reply("01 00", server.kURL, server.kReadKey),  // the write key is
        server.Reply("01 00", "nowhere", bothKeys),           // no URL
        server.Reply("01 00", "/only/a/path", bothKeys),      // no host
        server.Reply("01 00", "http://localhost/x", bothKeys) // the PUT is refused
    };
    ASSERT_EQ(tarnClient_OpenFile("log", file), 0);
    for (const auto& reply : replies) {
        server.reply = reply;
        ASSERT_TRUE(Reaches(State::Restart)) << ToHex(reply);
        EXPECT_FALSE(Reaches(State::Send, 4900));
        EXPECT_TRUE(Reaches(State::Send, 200));
    }
    server.reply = good;
    EXPECT_TRUE(Reaches(State::Done));
}

TEST_F(FileTransfer, TakesNoPlaceFromAReplyInTheClear)
{
    server.encrypts = false;
    ASSERT_EQ(tarnClient_OpenFile("log", file), 0);
    ASSERT_TRUE(Reaches(State::SendRequested));
    EXPECT_TRUE(Reaches(State::Send, 4100)); // By way of the timeout.
    EXPECT_FALSE(server.heard.empty());
    EXPECT_TRUE(server.web.requests.empty());
}

TEST_F(FileTransfer, AsksAgainWhenTheEncryptedSessionEndsUnderARequest)
{
    const ScriptedService::Body good = std::exchange(server.reply, {});
    ASSERT_EQ(tarnClient_OpenFile("log", file), 0);
    ASSERT_TRUE(Reaches(State::SendRequested));
    wComSession_Dispose(*tarnClient_EncryptedSession(*g_TarnClient)->encryptedChild);
    ASSERT_TRUE(Reaches(State::Send, 1000));
    server.reply = good;
    EXPECT_TRUE(Reaches(State::Done));
}

TEST_F(FileTransfer, HoldsTheSizeLimitForAFileThatAppearsLater)
{
    ASSERT_EQ(truncate("log", tarnClientFile::kMaxSize + 1), 0);
    EXPECT_EQ(tarnClient_OpenFile("log", file), -1);
    ASSERT_EQ(tarnClient_OpenFile("later", file), 0);
    EXPECT_EQ(tarnClientFile_Send(*file), -2);

    ASSERT_EQ(File_Rename("log", "later"), 0);
    ASSERT_TRUE(Reaches(State::Error));
    EXPECT_TRUE(server.heard.empty());

    ASSERT_EQ(truncate("later", tarnClientFile::kMaxSize), 0);
    EXPECT_EQ(tarnClientFile_Send(*file), 0);
    EXPECT_TRUE(Reaches(State::SendRequested));
}

TEST_F(FileTransfer, QueuesElevenPathsAndFreesThoseWithoutAHandle)
{
    ASSERT_EQ(tarnClient_OpenFile("held", file), 0);
    tarnClientHandle other;
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(tarnClient_OpenFile(std::to_string(i), other), 0);
    EXPECT_EQ(tarnClient_OpenFile("twelfth", other), -1);
    ASSERT_EQ(tarnClient_OpenFile("held", other), 0);
    EXPECT_EQ(&*other, &*file);
    tarnClient_CloseFile(other);

    RunFor(9900);
    EXPECT_EQ(g_TarnClient->files.m_Count, 11);
    RunFor(200);
    EXPECT_EQ(g_TarnClient->files.m_Count, 1);
    EXPECT_TRUE(file.file);
}

TEST_F(FileTransfer, MayBeForgottenAtAnyPoint)
{
    for (const State state : {State::SendRequested, State::Sending}) {
        ASSERT_EQ(tarnClient_OpenFile("log", file), 0);
        ASSERT_TRUE(Reaches(state));
        tarnClient_ForgetFile("log");
        EXPECT_FALSE(file.file);
        RunFor(5000);
        EXPECT_TRUE(server.web.requests.empty());
    }
}

} // namespace
