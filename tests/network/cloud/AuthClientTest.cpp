#include "network/cloud/AuthClient.h"

#include "Libs/Folder.h"
#include "network/OutsideServices.h"
#include "support/Disk.h"
#include "support/ScriptedService.h"

namespace {

constexpr const char* kServiceID = "53455256-0000-0000-0000-ff2a05746b16";
constexpr const char* kPeerID = "11111111-1111-1111-1111-111111111111";

/// A new key pair in its file form, as hex.
struct Pair {
    explicit Pair(const char* id)
    {
        EXPECT_EQ(ComPrivateKey_Generate(privateKey, ComKey_Size::Bits1024, id), 0);
        EXPECT_EQ(ComPrivateKey_ExportPublicKey(privateKey, publicKey), 0);
        Buffer first, second;
        EXPECT_EQ(ComPrivateKey_ToBuffer(privateKey, first) + ComPublicKey_ToBuffer(publicKey, second), 0);
        privateHex = ToHex(first.Data());
        publicHex = ToHex(second.Data());
    }

    ComPrivateKey privateKey;
    ComPublicKey publicKey;
    std::string privateHex, publicHex;
};

std::string FileHex(const char* path)
{
    return ToHex(AsBytes(ReadFile(path)));
}

std::string FilesOf(const char* id)
{
    const std::string privateHex = FileHex(ComPrivateKey_GetPath(id));
    return privateHex + FileHex(ComPublicKey_GetPath(id));
}

class Auth : public CloudTest {
protected:
    Auth()
    {
        EXPECT_EQ(Folder_Create("certs"), 0);
        EXPECT_EQ(ComPrivateKey_Save(own.privateKey) + ComPublicKey_Save(own.publicKey), 0);
        EXPECT_EQ(ComPublicKey_Save(*service.peer.device->publicKey), 0);
    }

    ~Auth() override { Auth_Client_DisposeGlobal(); }

    /// Runs until the service has answered the next "GetKey" for `id` with `hex`, and gives that request's body.
    std::vector<uint8_t> AnswerPoll(const char* id, const std::string& hex)
    {
        Auth_ClientKey* key = nullptr;
        EXPECT_EQ(Auth_Client_GetKey(id, &key), 0);
        service.reply = FromHex(hex);
        service.heard.clear();
        EXPECT_TRUE(RunUntil([&] { return key->state != Auth_ClientKey::State::Idle; }, 20'000));
        EXPECT_TRUE(RunUntil([&] { return key->state == Auth_ClientKey::State::Idle; }, 20'000));
        for (const HeardMessage& message : service.heard) {
            if (message.method.IsString("GetKey") &&
                std::ranges::equal(Bytes(message.body).subspan(1, 16), key->id.bytes))
                return message.body;
        }
        return {};
    }

    std::string Deposited() const
    {
        const auto found = std::ranges::find(service.heard, ComValue::String("SetKey"), &HeardMessage::method);
        return found != service.heard.end() && found->crypto.aesDecrypted ? ToHex(found->body) : "";
    }

    const Pair own{kDeviceID};
    ScriptedService service{kServiceID, "d1a199ae-22d0-47fa-bcff-130f29a76cd4", "Auth"};
};

TEST_F(Auth, DepositsItsOwnPairAndNoOther)
{
    const Pair peer(kPeerID);
    ASSERT_EQ(ComPrivateKey_Save(peer.privateKey) + ComPublicKey_Save(peer.publicKey), 0);
    ASSERT_EQ(Auth_Client_AddKey(kDeviceID, Auth_KeyOwner::Own), 0);
    ASSERT_EQ(Auth_Client_AddKey(kPeerID, Auth_KeyOwner::Peer), 0);

    const std::string digests = ToHex(MD5_Hash(FromHex(own.privateHex))) + ToHex(MD5_Hash(FromHex(own.publicHex)));
    EXPECT_EQ(AnswerPoll(kDeviceID, "02 ff"), FromHex("02 a3d1e733000000000000020000000001 01 00 00" + digests));
    EXPECT_EQ(Deposited(), "01 " + own.privateHex + " " + own.publicHex);
    EXPECT_EQ(std::ranges::count(service.heard, ComValue::String("SetKey"), &HeardMessage::method), 1);

    const MonotonicMs before = g_TestClock.monotonic;
    AnswerPoll(kDeviceID, "02 01");
    EXPECT_EQ(Deposited(), "");
    EXPECT_NEAR(static_cast<double>(g_TestClock.monotonic - before), 10'000, 200);
}

TEST_F(Auth, FetchesTheKeyThatTheStackAsksForAndWritesItOnce)
{
    const Pair peer(kPeerID);
    ASSERT_EQ(Auth_Client_InitializeGlobal(), 0);
    EXPECT_FALSE(ComPublicKey_IsValid(*g_wComHooks.publicKey(peer.publicKey.id)));

    EXPECT_EQ(AnswerPoll(kPeerID, "02 00 00 01" + peer.publicHex), FromHex("02" + std::string(32, '1') + "00"));
    EXPECT_EQ(FilesOf(kPeerID), peer.publicHex);
    EXPECT_TRUE(ComPublicKey_IsValid(*g_wComHooks.publicKey(peer.publicKey.id)));

    const FailingFileCall write(FileCall::Rename);
    AnswerPoll(kPeerID, "02 00 00 01" + peer.publicHex);
    EXPECT_FALSE(write.Happened());

    Auth_Client_RemoveKey(kPeerID);
    EXPECT_EQ(FilesOf(kPeerID), "");
    EXPECT_EQ(Auth_Client_GetKey(kPeerID, nullptr), 1);
}

TEST_F(Auth, ReplacesItsPairOnlyWithAWholeOneOfItsOwnThatCameEncrypted)
{
    const Pair other(kDeviceID), foreign(kPeerID);
    const std::string whole = "01 00" + other.privateHex + other.publicHex;
    const std::string refused[] = {
        "03 00" + other.privateHex + other.publicHex,
        "01",
        "01 00" + other.privateHex,
        whole.substr(0, whole.size() - 3),
        "02 00 01" + other.privateHex,
        "01 00" + other.privateHex + foreign.publicHex,
        "02 00 01" + foreign.privateHex + "00",
    };
    ASSERT_EQ(Auth_Client_AddKey(kDeviceID, Auth_KeyOwner::Own), 0);
    for (const std::string& reply : refused) {
        EXPECT_FALSE(AnswerPoll(kDeviceID, reply).empty());
        EXPECT_EQ(FilesOf(kDeviceID) + FilesOf(kPeerID), own.privateHex + own.publicHex) << &reply - refused;
    }

    service.encrypts = false;
    AnswerPoll(kDeviceID, whole);
    EXPECT_EQ(FilesOf(kDeviceID), own.privateHex + own.publicHex);
    service.encrypts = true;
    AnswerPoll(kDeviceID, whole);
    EXPECT_EQ(FilesOf(kDeviceID), other.privateHex + other.publicHex);
}

TEST_F(Auth, KeepsFewRecordsForMadeUpSigners)
{
    ASSERT_EQ(Auth_Client_AddKey(kDeviceID, Auth_KeyOwner::Own), 0);
    EXPECT_EQ(Auth_Client_AddKey("../../etc/passwd", Auth_KeyOwner::Peer), -2);
    ASSERT_TRUE(RunUntil([] { return g_AuthClient->encryptedSession != nullptr; }));
    for (int i = 0; i < 100; ++i) {
        uuid signer;
        uuid_Generate(signer);
        EXPECT_TRUE(g_wComHooks.publicKey(signer));
        Rotate(); // Its request is pending when the record goes.
    }
    RunFor(5000);
    EXPECT_EQ(g_AuthClient->keys.m_Count, 2 + Auth_Client::kMaxAwaitedKeys);
    EXPECT_EQ(Auth_Client_GetKey(kDeviceID, nullptr) + Auth_Client_GetKey(kServiceID, nullptr), 0);
}

TEST_F(Auth, GivesTheServiceItsPublicKeyOnlyIfItHasOne)
{
    ASSERT_EQ(Auth_Client_InitializeGlobal(), 0);
    ASSERT_TRUE(RunUntil([] { return g_AuthClient->encryptedSession != nullptr; }));
    wComSession& session = *g_AuthClient->session->session;
    const auto ask = [&] {
        service.heard.clear();
        const std::string console = ConsoleOf([&] {
            EventHooks_NewEvent(session.hooks, wComSession_Event::RemoteMissingPublicKey, &session);
            RunFor(100);
        });
        const auto sent = std::ranges::find(service.heard, ComValue::String("SetPublicKey"), &HeardMessage::method);
        return std::pair(console, sent == service.heard.end() ? "" : ToHex(sent->body));
    };

    EXPECT_EQ(ask().second, "01 " + own.publicHex);
    g_AuthClient->network->device->publicKey = nullptr;
    const auto [console, sent] = ask();
    EXPECT_TRUE(Contains(console, "Warning! Remote auth server wants this device public key, but we do not have it!"));
    EXPECT_EQ(sent, "");
}

TEST_F(Auth, NotifiesOnceItHasASessionAndOpensANewOneWhenThatGoes)
{
    const auto notify = [] {
        return Auth_Client_SendNotification(g_AuthClient.get(), TestID(0x22).Data().first<16>(), "T", "xy");
    };
    ASSERT_EQ(Auth_Client_InitializeGlobal(), 0);
    EXPECT_EQ(notify(), -1);
    ASSERT_TRUE(RunUntil([] { return g_AuthClient->encryptedSession != nullptr; }));

    wComSession_Dispose(*g_AuthClient->session->session);
    EXPECT_EQ(notify(), -2);
    ASSERT_TRUE(RunUntil([] { return g_AuthClient->encryptedSession != nullptr; }));
    EXPECT_EQ(g_AuthClient->network->sessions.m_Count, 1);

    service.heard.clear();
    EXPECT_EQ(notify(), 0);
    RunFor(100);
    const auto sent = std::ranges::find(service.heard, ComValue::String("SendNotification"), &HeardMessage::method);
    ASSERT_NE(sent, service.heard.end());
    EXPECT_EQ(sent->body, FromHex("01" + std::string(32, '2') + "54 00 78 79 00"));
}

TEST_F(Auth, NeverFetchesTheServiceKeyInTheClear)
{
    HTTPTestServer web;
    g_OutsideServices.authKeyUrl = web.Url();
    ASSERT_EQ(File_Remove(ComPublicKey_GetPath(kServiceID)), 0);
    ASSERT_EQ(Auth_Client_InitializeGlobal(), 0);
    RunFor(6000);
    EXPECT_TRUE(web.connections.empty());
    EXPECT_FALSE(g_AuthClient->encryptedSession);
}

} // namespace
