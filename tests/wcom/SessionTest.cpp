/*
 * Runs two whole stacks against each other and checks sessions from plain requests to encryption,
 * signatures and teardown. Tests on StackTest send from `client` to `service` and read the outcome
 * from `log`; SecureSession adds keys, records session events and points `replier` at the
 * encrypted session once it is spawned, so Establish has to come before any encrypted traffic.
 * Sabotage leaves out the network and link layers and passes messages directly between two
 * transports, so that it can destroy parts of them, or let allocations fail, at a chosen moment.
 */
#include "support/Heap.h"
#include "wcom/StackTest.h"

namespace {

using Encryption = wComSession_EncryptionState;
using Validation = wComSession_RemoteValidationState;
using Session = StackTest;

/// Both ends have keys, and the service accepts encryption.
class SecureSession : public StackTest {
public:
    KnownKeys keys;
    Events clientEvents, serviceEvents;
    // OnEvent returns this for every event. A negative value refuses the encrypted session that
    // the service is about to spawn.
    int spawnVerdict = 1;

    SecureSession()
    {
        keys.Add(*left.device);
        keys.Add(*right.device);
        EXPECT_TRUE(EventHooks_Hook(client->hooks, Bind<OnEvent>(*this)));
        EXPECT_TRUE(EventHooks_Hook(service->hooks, Bind<OnEvent>(*this)));
    }

    ~SecureSession() override
    {
        // The event lists are destroyed before the peers in the base class, so the sessions must
        // be closed while the lists still exist. The second argument names the receiver whose
        // callbacks are to stop.
        wComSession_Close(client, this);
        wComSession_Close(service, this);
    }

    static int OnEvent(SecureSession& test, wComSession& session, wComSession_Event event, wComSession* data)
    {
        (&session == test.client ? test.clientEvents : test.serviceEvents).push_back(ToUnderlying(event));
        // From here on the echo answers through the spawned session, which has a channel of its
        // own.
        if (event == wComSession_Event::NewEncryptSpawn)
            test.replier = data;
        return test.spawnVerdict;
    }

    void Establish()
    {
        ASSERT_EQ(wComSession_Encrypt(*client), 0);
        ASSERT_TRUE(RunUntil([&] { return client->encryptionState == Encryption::Established; }));
    }
};

TEST_F(Session, AnswersJSONRequestsWithCodeAndData)
{
    auto handler = [](ComMessage& message, jansson_t* request, Json& data, MonotonicMs) {
        data = Json::Share(jansson_object_get(request, "echo"));
        return message.method.IsString("fail") ? -5 : 0;
    };
    service->m_FuncOut.json = Bind(handler);

    using namespace std::string_view_literals;
    // The replies end in a zero byte, and only the sv literal keeps it in the comparison.
    EXPECT_EQ(AsText(left.Call(*client, "fail").body), "{\"code\":-5}\0"sv);
    EXPECT_EQ(AsText(left.Call(*client, "get", R"({"echo": [1, 2]})").body), "{\"code\":0,\"data\":[1,2]}\0"sv);
    // A code of 0 without data sends no reply, whereas -5 without data did above.
    EXPECT_FALSE(left.Call(*client, "get").answered);
    EXPECT_TRUE(right.heard.empty());

    EXPECT_EQ(AsText(left.Call(*client, "get", "{").body), "{\0"sv) << "what is no JSON goes to the raw handler";
    // The service now expects another peer, so even "fail", which was answered before, gets no
    // reply.
    service->remoteID = TestID(0x33);
    EXPECT_FALSE(left.Call(*client, "fail").answered);
}

TEST_F(Session, AnnouncesItselfEverySecondAndLaterEveryTen)
{
    std::vector<uint64_t> seconds;
    auto listen = [&, start = g_TestClock.monotonic](ComMessage& message, MonotonicMs now) {
        if (message.method.IsString("CF"))
            seconds.push_back((now - start) / 1000);
        return 1;
    };
    // Takes the place of the right side's own receiver, so its upper layers see none of these
    // messages.
    right.network.m_FuncOut.received = Bind(listen);
    RunFor(31'000);
    // A new network ID is announced at once: the list ends with 31, although the next regular turn
    // after 30 would be 40.
    wComDevice_SetNetworkID(*left.device, ComValue::UI8(1));
    RunFor(500);
    EXPECT_EQ(seconds, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 31}));
}

TEST_F(Session, OutlivesItsDeviceAndCanStillBeClosed)
{
    // With the wire cut the request cannot be answered, so it is still pending when its device
    // goes.
    wire.aToB.cut = true;
    Send(Type::Request, {});
    wComTransport_RemoveDevice(left.transport, left.device);
    Rotate();
    ComMessage* message = nullptr;
    EXPECT_EQ(wComSession_CreateMessage(*client, {}, Type::Request, "m", 0, message), -2);

    // Cleared so that only events after the close would show. Closing with &log must silence the
    // pending request for good.
    log = {};
    wComSession_Close(client, &log);
    EXPECT_FALSE(client);
    RunFor(2000);
    EXPECT_EQ(log.events, Events{});
}

TEST_F(SecureSession, EncryptsBothWaysAndHandsOverPlaintextOnce)
{
    Establish();
    EXPECT_EQ(clientEvents, Events{2});
    EXPECT_EQ(serviceEvents, Events{0});

    const ComMessage& request = Send(Type::Request, AsBytes("secret"));
    // Send returns the message itself, not a copy, and its body has been encrypted in place: the 6
    // bytes of "secret" have become 32.
    EXPECT_TRUE(request.crypto.aesEncrypted && request.body.m_DataSize == 32);
    EXPECT_FALSE(Contains(AsText(request.body.Data()), "secret"));
    EXPECT_EQ(RunToTheEnd(), (Events{6, 12}));
    EXPECT_EQ(AsText(log.responses.at(0).body), "secret");

    EXPECT_EQ(left.CallRaw(*client, "empty").body.size(), 15u);
    left.signs = true;
    // 3000 bytes are more than one network payload holds, so this body has to travel in segments.
    EXPECT_EQ(left.CallRaw(*client, "big", Pattern(3000)).body, Pattern(3000));
    EXPECT_TRUE(right.heard.back().crypto.verified && right.heard.back().crypto.aesDecrypted);
}

TEST_F(SecureSession, SignsAndEncryptsOverABadChannel)
{
    Establish();
    for (MemoryPipe* pipe : {&wire.aToB, &wire.bToA}) {
        pipe->maxRead = 211;
        pipe->maxWrite = 307;
        pipe->dropOneIn = pipe->corruptOneIn = 1000;
    }
    echoTimeoutMs = 6000; // Resends more than a second apart, as over any line that loses bytes.

    ComMessage& request = *ComPeer::Compose(*client, Type::Request, "m", Pattern(3000));
    // The 12,000 ms over eight tries and the echo's 6,000 ms over four both come to 1,500 ms a
    // try.
    ASSERT_EQ(wComSession_SendSignedMessage(*client, left.device->privateKey.get(), request, 12'000, 8, Bind(log)), 0);
    EXPECT_EQ(RunToTheEnd(100'000), (Events{8, 6, 12}));
    ASSERT_EQ(log.responses.size(), 1u);
    EXPECT_TRUE(log.responses[0].body == Pattern(3000));
    // However often parts were sent again, the request may reach the handler only once.
    ASSERT_EQ(right.heard.size(), 1u);
    EXPECT_TRUE(right.heard[0].crypto.verified && right.heard[0].crypto.aesDecrypted);
    // Makes sure that both directions really did suffer faults.
    EXPECT_TRUE(wire.aToB.faults > 0 && wire.bToA.faults > 0);
}

TEST_F(SecureSession, TakesNothingInTheClear)
{
    Establish();
    for (const int type : {0, 5, 6, 8, 200}) {
        ComMessage clear;
        Forge(clear, static_cast<Type>(type), AsBytes("forged"));
        // Aims at the encrypted session, so the message fits in everything but the missing
        // encryption.
        clear.channelA = replier->channelA;
        EXPECT_EQ(Inject(right, clear), -3) << type;
    }

    const ComMessage& request = Send(Type::Request, AsBytes("true"));
    // Both replies match the pending request by id and segment. One admits to being in the clear,
    // and the other claims encryption over bytes that were never encrypted. They must arrive
    // before the genuine answer, and neither may end the request.
    for (const bool flagged : {false, true}) {
        ComMessage forged;
        ForgeReply(forged, request, Pattern(47));
        forged.crypto.aesEncrypted = flagged;
        Inject(left, forged);
    }
    EXPECT_EQ(RunToTheEnd(), (Events{6, 12}));
    EXPECT_EQ(AsText(log.responses.at(0).body), "true");
}

TEST_F(SecureSession, IdlesOutWithARequestPendingAndStartsAnew)
{
    Establish();
    RunFor(30'000);
    ASSERT_EQ(clientEvents, Events{2}) << "keep-alives hold it up";

    wire.aToB.cut = wire.bToA.cut = true;
    Send(Type::Request, AsBytes("late"), 60'000);
    // The request had 60,000 ms, but it ends within 10,500 because the idle session takes it
    // along. It ends with 12 alone, without a response.
    EXPECT_EQ(RunToTheEnd(10'500), Events{12});
    RunFor(2000);
    EXPECT_EQ(clientEvents, (Events{2, 4}));
    EXPECT_EQ(serviceEvents, (Events{0, 1}));
    // One session on each side: the spawned one is gone, and the two original ones remain.
    EXPECT_EQ(left.device->sessions.m_Count + right.device->sessions.m_Count, 2);

    wire.aToB.cut = wire.bToA.cut = false;
    // The client sets up encryption again by itself; nothing calls wComSession_Encrypt a second
    // time.
    EXPECT_TRUE(RunUntil([&] { return client->encryptionState == Encryption::Established; }, 20'000));
}

TEST_F(SecureSession, RetriesARefusedHandshake)
{
    spawnVerdict = -9;
    ASSERT_EQ(wComSession_Encrypt(*client), 0);
    // A handshake is already under way, which gives 1 and starts no other.
    EXPECT_EQ(wComSession_Encrypt(*client), 1);
    EXPECT_TRUE(Contains(ConsoleOf([] { RunFor(1000); }), "Remote returned errorcode: -4"));
    EXPECT_EQ(clientEvents, Events{3});
    // The refused session must not stay behind on the service's device.
    EXPECT_EQ(right.device->sessions.m_Count, 1);

    // The service would accept now, but the client has lost its public key, so the next attempt
    // fails on its own side and adds 5 and 3. Once the key is back, a further attempt succeeds and
    // adds 2.
    spawnVerdict = 1;
    left.device->publicKey = nullptr;
    RunFor(2500);
    EXPECT_EQ(clientEvents, (Events{3, 5, 3}));

    GiveTestKey(*left.device);
    RunFor(2500);
    EXPECT_EQ(clientEvents, (Events{3, 5, 3, 2}));
}

TEST_F(SecureSession, AnswersEachFaultOfAnOffer)
{
    const std::string key(64, '7');
    const struct {
        std::string offer;
        bool encrypted, signs;
        const char* answer;
    } cases[] = {
        {"01 01 20" + key, false, true, ""}, {"01 01 20" + key, true, false, "01"},
        {"02 01 20" + key, true, true, ""},  {"01 01 10" + key, true, true, "ff"},
        {"01 01 20 7777", true, true, "fe"}, {"01 01 20" + key, true, true, "fc 00"}, // nobody is subscribed
    };
    // Without subscribers even a faultless offer is turned down, which is what the last case
    // expects.
    EventHooks_Dispose(service->hooks);
    for (const auto& c : cases) {
        std::array<uint8_t, 128> cipher;
        size_t size = 0;
        ASSERT_EQ(ComKey_Encrypt(*right.device->publicKey->key, FromHex(c.offer), cipher, size), 0);
        ComMessage& request = *ComPeer::Compose(*client, Type::StackRequest, "Encrypt", cipher);
        // The body was encrypted by hand above, so the flag is set by hand too. A case can thus
        // send encrypted bytes that are not marked as such.
        request.crypto.rsaEncrypted = c.encrypted;
        log = {};
        ASSERT_EQ(
            c.signs ? wComSession_SendSignedMessage(*client, left.device->privateKey.get(), request, 500, 1, Bind(log))
                    : wComSession_SendMessage(*client, request, 500, 1, Bind(log)),
            0);
        RunToTheEnd();
        // An empty answer means that no response came before the 500 ms ran out. The index of the
        // case is printed on failure.
        EXPECT_EQ(log.responses.empty() ? "" : ToHex(log.responses[0].body), c.answer) << &c - cases;
    }
}

TEST_F(SecureSession, VerifiesASignatureForEverySessionThatMatches)
{
    // A second session on the same channel, so that each acceptable message is heard twice.
    right.Open({}, channel);
    const std::string signer(32, '1');
    ComMessage& sent = *ComPeer::Compose(*client, Type::Message, "m", AsBytes("hello"));
    ASSERT_EQ(wComSession_SendSignedMessage(*client, left.device->privateKey.get(), sent, 100, 1), 0);
    // A signed body is the signer's ID, a length byte, the signature and then the plain text.
    EXPECT_EQ(ToHex(sent.body.Data()), ToHex(FromHex(signer + "80" + key_vectors::kSignature + "68656c6c6f")));

    const struct {
        std::string body;
        size_t heard;
        bool verified;
    } cases[] = {
        {signer + "80" + key_vectors::kSignature + "68656c6c6f", 2, true},
        {signer + "80" + key_vectors::kSignature + "68656c6c6e", 2, false},
        {std::string(32, '3') + "80" + key_vectors::kSignature + "68656c6c6f", 2, false},
        {signer + "00 68656c6c6f", 0},
        {signer + "80 00", 0},
        {"11", 0},
    };
    // A signature that does not fit, or a signer without a known key, still lets the message
    // through, only unverified. A body whose signature part is empty or cut short is not delivered
    // at all. The five bytes show that the signature part has been removed.
    for (const auto& c : cases) {
        right.heard.clear();
        ComMessage message;
        Forge(message, Type::Message, FromHex(c.body));
        message.crypto.isSigned = true;
        Inject(right, message);
        EXPECT_EQ(right.heard.size(), c.heard) << &c - cases;
        for (const HeardMessage& heard : right.heard)
            EXPECT_TRUE(heard.body.size() == 5 && heard.crypto.verified == c.verified) << &c - cases;
    }
}

TEST_F(SecureSession, RefusesASignatureThatIsTooLongForItsLengthByte)
{
    ComPrivateKey& key = *right.device->privateKey;
    // Signatures made with this key are too long to be counted in one byte, so both sending and
    // answering a Sign request must refuse.
    ASSERT_EQ(ComKey_FromBytes(*key.key, FromHex(key_vectors::kLongPrivateDer)), 0);

    ComMessage& message = *ComPeer::Compose(*service, Type::Message, "m", AsBytes("hello"));
    EXPECT_EQ(wComSession_SendSignedMessage(*service, &key, message, 100, 1), -3);
    EXPECT_EQ(ToHex(left.Ask(*client, Type::StackRequest, "Sign", FromHex("01 01 00")).body), "fc");
}

TEST_F(SecureSession, ValidatesItsPeer)
{
    // The first call, with true, starts a validation; the last, with false, only reads how it came
    // out. The lambda can therefore run several times on one session.
    const auto validate = [&] {
        EXPECT_EQ(wComSession_ValidateRemote(*client, true, 0), Validation::Validating);
        EXPECT_TRUE(RunUntil([&] { return client->validationState != Validation::Validating; }));
        return wComSession_ValidateRemote(*client, false, 0);
    };
    EXPECT_EQ(validate(), Validation::Validated);
    EXPECT_EQ(clientEvents, Events{6});

    // Replaces only the private key, so the right side's signatures no longer match the public key
    // that the left knows. That is Failed, while silence on a cut wire is Error.
    ASSERT_EQ(ComKey_Generate(*right.device->privateKey->key, ComKey_Size::Bits1024), 0);
    EXPECT_EQ(validate(), Validation::Failed);
    wire.aToB.cut = true;
    EXPECT_EQ(validate(), Validation::Error);
}

/// One encrypted exchange in segments, between two stacks on the heap. The `n`-th callback of any kind ends something.
struct Sabotage {
    enum class Victim { TheSession, TheDevice, TheTransport };

    Victim victim;
    size_t side;
    int countdown;
    std::array<Owned<wComTransport>, 2> transports;
    std::array<Weak<wComDevice>, 2> devices;
    std::array<Weak<wComSession>, 2> sessions;
    KnownKeys keys;
    bool answered = false;

    void Strike()
    {
        // Strikes once, when the count reaches zero. Starting from -1 it only moves further away,
        // so nothing is ever struck.
        if (--countdown != 0)
            return;
        if (victim == Victim::TheSession)
            wComSession_Close(sessions[side], nullptr);
        else if (victim == Victim::TheDevice)
            wComTransport_RemoveDevice(*transports[side], devices[side]);
        else
            wComTransport_DisposePtr(transports[side]);
    }

    static int OnMessageEvent(Sabotage& run, ComMessage_Event event, ComMessage&, ComMessage*, MonotonicMs)
    {
        // Noted before the strike, so that an answer counts even if this same callback tears the
        // stack down.
        run.answered |= event == ComMessage_Event::Response;
        run.Strike();
        return 0;
    }

    static int OnJSON(Sabotage& run, ComMessage&, jansson_t* request, Json& data, MonotonicMs)
    {
        data = Json::Share(request);
        run.Strike();
        return 0;
    }

    static int OnSessionEvent(Sabotage& run, wComSession& session, wComSession_Event event, wComSession*)
    {
        ComMessage* request = nullptr;
        // The request goes out before the strike, while the session surely exists. Its 600
        // characters do not fit in one payload, so the exchange needs segments.
        if (event == wComSession_Event::Encrypted &&
            wComSession_CreateJSONMessage(session, {}, ComMessage_Type::Request, "m",
                                          jansson_array({std::string(600, 'x')}), request) == 0)
            wComSession_SendOrDestroy(session, *request, 1000, 1, Bind<OnMessageEvent>(run));
        run.Strike();
        return 1;
    }

    bool SetUp(size_t i)
    {
        // The order matters, as each call needs what the one before has created. The IDs mirror
        // each other: side 0 is 1 and talks to 2, side 1 the reverse.
        if (wComTransport_InitializePtr(transports[i]) != 0 ||
            wComTransport_CreateDevice(*transports[i], TestID(i == 0 ? 1 : 2), {}, &devices[i]) != 0 ||
            wComDevice_CreateSession(*devices[i], {}, {}, {}, TestID(i == 0 ? 2 : 1), &sessions[i]) != 0)
            return false;
        keys.Add(*devices[i]);
        sessions[i]->m_FuncOut.json = Bind<OnJSON>(*this);
        return EventHooks_Hook(sessions[i]->hooks, Bind<OnSessionEvent>(*this));
    }

    void Work(size_t i)
    {
        const MonotonicMs now = g_TestClock.monotonic;
        ComMessage message;
        if (transports[i])
            wComTransport_Work(*transports[i], now);
        // The transports are tested again after each step, because a callback inside
        // wComTransport_Work or wComTransport_NextMessage may have disposed of either one.
        if (transports[i] && wComTransport_NextMessage(*transports[i], message, now) == 1 && transports[1 - i])
            wComTransport_MessageReceived(*transports[1 - i], message, now);
    }

    /// Five seconds together, and then apart until both have idled out.
    void Run()
    {
        for (int pass = 0; pass < 60; ++pass) {
            // Fifty passes of 100 ms make the five seconds; pass 50 then jumps 20 seconds ahead,
            // and the last nine let both sides finish.
            g_TestClock.Advance(pass == 50 ? 20'000 : 100);
            Work(0);
            Work(1);
        }
        // Closing the sessions may call back as well, and that must not strike any more.
        countdown = -1;
        for (wComSession* session : sessions)
            wComSession_Close(session, this);
    }
};

TEST(Stack, MayBeTornDownFromInsideAnyCallback)
{
    using enum Sabotage::Victim;
    for (const auto victim : {TheSession, TheDevice, TheTransport}) {
        for (size_t side : {0, 1}) {
            for (int n = 1; n <= 18; ++n) {
                Sabotage run{victim, side, n};
                ASSERT_TRUE(run.SetUp(0) && run.SetUp(1) && wComSession_Encrypt(*run.sessions[0]) == 0);
                run.Run();
                EXPECT_TRUE(run.answered || n < 18) << "the last run is meant to get to the end";
            }
        }
    }
}

TEST(Stack, SurvivesTheFailureOfAnyAllocation)
{
    for (size_t n = 1;; ++n) {
        Sabotage run{.countdown = -1};
        ASSERT_TRUE(run.SetUp(0) && run.SetUp(1) && wComSession_Encrypt(*run.sessions[0]) == 0);
        // Comes after the set-up, so that the n-th allocation to fail is one made during the run.
        const FailingAllocation failure(n);
        run.Run();
        // Once n is larger than the number of allocations in a run, nothing fails. That run must
        // succeed, and it ends the loop.
        if (!failure.Happened()) {
            EXPECT_TRUE(run.answered);
            break;
        }
    }
}

TEST_F(SecureSession, ShrugsOffRandomMessages)
{
    Establish();
    const ComValue encryptedChannel = replier->channelA;
    // Without handlers the random messages are neither echoed nor recorded; they are put back for
    // the final check.
    service->m_FuncOut = replier->m_FuncOut = {};
    std::minstd_rand random;
    const auto below = [&](uint32_t limit) { return static_cast<uint32_t>(random() % limit); };
    const std::array methods = {"Sign", "Discover", "Encrypt", "CF", ""};

    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> body(below(2) ? below(12) : below(300));
        // Half the bytes are 1 and a quarter 0x80, values that well-formed bodies use near their
        // start, so that more of the messages get beyond the first checks.
        std::ranges::generate(body, [&] { return static_cast<uint8_t>(below(2) ? 1 : below(2) ? 0x80 : random()); });
        ComMessage message;
        Forge(message, below(2) ? Type::Segment : static_cast<Type>(below(15)), body);
        message.channelA = below(2) ? channel : encryptedChannel;
        message.method = ComValue::String(methods[below(5)]);
        message.segment = {ComValue::UI8(static_cast<uint8_t>(below(3))), below(2) * below(9), below(3)};
        message.crypto = {.isSigned = !below(4), .rsaEncrypted = !below(8), .aesEncrypted = !below(4)};
        // The result does not matter. What counts is that the encrypted session still answers
        // afterwards.
        Inject(right, message);
        RunFor(10);
    }
    service->m_FuncOut.received = replier->m_FuncOut.received = Bind<Echo>(static_cast<StackTest&>(*this));
    EXPECT_EQ(AsText(left.CallRaw(*client, "m", AsBytes("alive")).body), "alive");
}

} // namespace
