/*
 * Plays the far end of a wLinkLayer from memory and compares what it writes, delivers and reports
 * with exact bytes. Feed puts input into one pipe and runs wLinkLayer_Work often enough to consume
 * it; the link writes to a second pipe, hands payloads to a list and returns its state. Tests that
 * exchange frames first play the HTTP upgrade. The packet tests build their drafts on the same
 * link, because a draft occupies one of its message slots, while the cipher and JSON tests need no
 * link.
 */
#include "network/relay/ChannelCipher.h"
#include "network/relay/QuorlJson.h"
#include "network/relay/QuorlLayer.h"
#include "network/relay/wLinkLayer.h"
#include "support/MemoryChannel.h"
#include "support/Support.h"

namespace {

using enum wLinkResult;

// The key and its accept value are the example of RFC 6455.
const std::string kStatusLine = "HTTP/1.1 101 Switching Protocols\r\n";
const std::string kAcceptLine = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
const std::string kKeyLine = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
const std::string kUpgradeLines = "Upgrade: websocket\r\nConnection: Upgrade\r\n";

/// A link whose peer is played byte by byte.
struct Link {
    MemoryPipe in;
    MemoryPipe out;
    wPhysicalLayer physical;
    wLinkLayer link;
    QuorlLayer codec;
    std::vector<std::string> messages;

    // The callbacks are bound to this very object, so a Link has to stay where it was built. Host
    // and key can still be set after wLinkLayer_Initialize, because the greeting is not written
    // before wLinkLayer_Work runs.
    explicit Link(wLinkRole role = wLinkRole::Client)
    {
        wPhysicalLayer_Setup(physical, {.Read = Bind<Read>(*this), .Write = Bind<Write>(*this)});
        EXPECT_EQ(wLinkLayer_Initialize(link, physical, role, Bind<OnMessage>(*this)), 0);
        QuorlLayer_Initialize(codec, link, {});
        link.hostHeader = "relay:80";
        link.key = "dGhlIHNhbXBsZSBub25jZQ==";
    }

    static int Read(Link& self, MutableBytes buffer) { return self.in.Read(buffer); }
    static int Write(Link& self, Bytes bytes) { return self.out.Write(bytes); }
    static void OnMessage(Link& self, Bytes message) { self.messages.emplace_back(AsText(message)); }

    /// The result after the link has had the time to read `bytes`, and a few passes more.
    wLinkResult Feed(std::string_view bytes = {})
    {
        in.Put(AsBytes(bytes));
        wLinkResult result = Healthy;
        // One pass per byte suffices even if the link takes a single byte at a time, and the four
        // extra let it write or notice the clock without input. The last pass decides the result,
        // so a state that clears itself in between goes unseen.
        for (size_t pass = 0; pass < bytes.size() + 4; ++pass)
            result = wLinkLayer_Work(link, SystemMonotonic());
        return result;
    }

    wLinkResult FeedHex(std::string_view hex) { return Feed(AsText(FromHex(hex))); }
    std::string Written() { return std::string(AsText(out.TakeAll())); }

    // Plays a server's answer, so it suits a client link, and throws the greeting away so that
    // `out` next holds the first frame.
    void Open()
    {
        ASSERT_EQ(Feed(kStatusLine + kAcceptLine + "\r\n"), Healthy);
        out.TakeAll();
    }

    void Send(std::string_view payload)
    {
        wLinkReservation message = wLinkLayer_CreateMessage(link, payload.size(), wLinkPriority::Data);
        std::ranges::copy(payload, message->payload.begin());
        wLinkLayer_EnqueueMessage(link, std::move(message));
        Feed();
    }
};

TEST(wLinkLayer, GreetsAndKeepsAFrameRightBehindTheAnswer)
{
    Link client;
    // 0x82 starts a final binary frame and 0x02 announces two unmasked bytes. They arrive together
    // with the head, so whatever follows the blank line must be kept for the frame reader.
    EXPECT_EQ(client.Feed(kStatusLine + kAcceptLine + "\r\n\x82\x02hi"), Healthy);
    EXPECT_EQ(client.Written(), "GET /Quorl HTTP/1.1\r\n" + kUpgradeLines +
                                    "Host: relay:80\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n" + kKeyLine +
                                    "Sec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_EQ(client.messages, std::vector<std::string>{"hi"});
}

TEST(wLinkLayer, ABadHeadStaysRefusedWhateverFollows)
{
    using enum wLinkRole;
    // The row with the 3000-byte header is the counterpart: a long unknown header is passed over,
    // and the accept line fed afterwards completes the head. The last two rows leave out the key
    // and the upgrade lines in turn.
    const struct {
        wLinkRole role;
        std::string head;
        wLinkResult result;
    } cases[] = {
        {Client, "HTTP\r\n", BadFirstLine},
        {Client, "HTTP/1.1 101\r\n", Refused},
        {Client, kStatusLine + "\r\n", Refused},
        {Client, kStatusLine + "Sec-WebSocket-Accept: s3pPLMBi\r\n\r\n", Refused},
        {Client, kStatusLine + "X: " + std::string(3000, 'x') + "\r\n", Healthy},
        {Server, "POST / HTTP/1.1\r\n", Refused},
        {Server, "GET /Quorl\r\n", BadFirstLine},
        {Server, "GET / HTTP/1.1\r\nConnection: close\r\n", Refused},
        {Server, "GET / HTTP/1.1\r\n" + kUpgradeLines + "\r\n", Refused},
        {Server, "GET / HTTP/1.1\r\n" + kKeyLine + "\r\n", Refused},
    };
    for (const auto& c : cases) {
        Link side(c.role);
        side.Feed(c.head);
        EXPECT_EQ(side.Feed(kAcceptLine + "\r\n"), c.result) << c.head;
    }
}

TEST(wLinkLayer, AServerAnswersAndSpeaksBase64OnRequest)
{
    Link server(wLinkRole::Server);
    server.link.masking = false;
    // The path /bs64 switches payloads to base64 in text frames, 0x81 instead of 0x82: the three
    // bytes of abc travel as the four characters YWJj in both directions.
    server.Feed("GET /bs64 HTTP/1.1\r\n" + kUpgradeLines + kKeyLine + "\r\n");
    EXPECT_EQ(server.Written(), kStatusLine + "Connection: Upgrade\r\n" + kAcceptLine + "Upgrade: websocket\r\n\r\n");

    server.Feed("\x81\x04YWJj");
    EXPECT_EQ(server.messages, std::vector<std::string>{"abc"});
    server.Send("abc");
    EXPECT_EQ(server.Written(), "\x81\x04YWJj");
}

TEST(wLinkLayer, FramesAndMasksEachSizeOfPayload)
{
    // A length up to 125 shares the second byte with the mask bit: 0x80 + 125 = 0xfd. For 126 that
    // byte is 0x80 + 126 = 0xfe and two length bytes follow; for 65536 it is 0x80 + 127 = 0xff and
    // eight follow.
    const struct {
        size_t size;
        const char* header;
    } cases[] = {{125, "82 fd"}, {126, "82 fe 00 7e"}, {65536, "82 ff 00 00 00 00 00 01 00 00"}};
    for (const auto& c : cases) {
        Link client;
        client.Open();
        client.Send(std::string(c.size, 'x'));
        const std::vector<uint8_t> frame = client.out.TakeAll();
        // A frame ends with the four key bytes and the payload, so what comes before them is the
        // header. `key` is a view into `frame`, which must outlive it.
        const Bytes key = Bytes(frame).last(c.size + 4);
        EXPECT_EQ(ToHex(Bytes(frame).first(frame.size() - key.size())), c.header);
        for (size_t i = 0; i < c.size; ++i)
            ASSERT_EQ(key[4 + i] ^ key[i % 4], 'x');
    }
}

TEST(wLinkLayer, SkipsWhatItCannotUseAndReadsOn)
{
    Link client;
    client.Open();
    client.FeedHex("00 7f c2 83  89 00  8a 01 82  80 01 82  82 7e 28 01"); // noise, ping, pong, fragment, 10241 bytes
    // Read as frames, these bytes would be a run of close opcodes, so the payload has to be
    // counted off and not scanned. 0x2801 is 10241, one byte more than the 0x2800 that is
    // delivered below.
    client.Feed(std::string(10241, '\x88'));
    client.FeedHex("82 7e 28 00");
    client.Feed(std::string(10240, 'a'));
    EXPECT_EQ(client.FeedHex("81 85 37 fa 21 3d 7f 9f 4d 51 58"), Healthy);
    EXPECT_EQ(client.messages, (std::vector<std::string>{std::string(10240, 'a'), "Hello"}));
    EXPECT_EQ(client.Written(), "");
}

TEST(wLinkLayer, SilenceAndAnUnwrittenPingClearButHalfAPingDoesNot)
{
    Link client;
    client.Open();
    g_TestClock.Advance(20'000);
    EXPECT_EQ(client.Feed(), Healthy);
    EXPECT_EQ(ToHex(client.out.TakeAll()), "89 00");
    g_TestClock.Advance(1'000);
    EXPECT_EQ(client.Feed(), Silent);
    EXPECT_EQ(client.FeedHex("8a 00"), Healthy);

    for (const size_t taken : {0, 1}) {
        client.out.maxWrite = taken;
        g_TestClock.Advance(2'000);
        // A single pass, because Feed would already show the state after the failure has cleared.
        // With 0 bytes taken nothing of the ping is on the wire and the link recovers; with 1 of
        // its 2 bytes gone the stream is cut inside a frame, and the failure stays.
        EXPECT_EQ(wLinkLayer_Work(client.link, SystemMonotonic()), PingFailed);
        EXPECT_EQ(client.Feed(), taken == 0 ? Healthy : PingFailed);
    }
}

TEST(wLinkLayer, AGreetingThatCannotBeWrittenFailsAfterFiveSeconds)
{
    Link client;
    client.out.maxWrite = 0;
    g_TestClock.Advance(5'000);
    EXPECT_EQ(client.Feed(), Healthy);
    g_TestClock.Advance(1'000);
    EXPECT_EQ(client.Feed(), HandshakeStalled);
    client.out.maxWrite = SIZE_MAX;
    EXPECT_EQ(client.Feed(), HandshakeStalled);
}

TEST(wLinkLayer, AResetSendsAHalfWrittenMessageAgainWhole)
{
    Link client;
    client.link.masking = false;
    client.Open();
    client.out.maxWrite = 1;
    client.Send("payload");
    // One byte leaves in each of Feed's four passes: two of the header, two of the payload.
    EXPECT_EQ(client.Written(), "\x82\x07pa");

    client.out.maxWrite = SIZE_MAX;
    wLinkLayer_Reset(client.link);
    // After the reset the link greets again and needs a new answer before the kept message starts
    // over at its first header byte.
    client.Feed(kStatusLine + kAcceptLine + "\r\n");
    EXPECT_TRUE(client.Written().ends_with("\r\n\r\n\x82\x07payload"));
}

const char* const kVendorRequest =
    "02 20 00 00 01 00 01 00 00 00 00 00 00 00 00 00 06 52 56 5f 52 45 51 00 00 02 00 01";

TEST(QuorlLayer, WritesAndReadsEveryField)
{
    const std::vector<uint8_t> value(16, 0xaa);
    const std::string valueHex = ToHex(value);
    // A text is written as its length, its characters and a zero, so "n" becomes 01 6e 00. Port 97
    // is 61, and 00 02 before the payload is the size given to the draft.
    const std::string tail = " 01 6e 00 61 01 02 03 04 01 6d 00 00 02 be ef";
    using Proof = QuorlAuthentication::Kind;
    // The first byte on the wire is the codec's version, even where the header's own leading 2
    // differs. Version 1 has no room for a proof, and a UuidAndText without its text is written
    // like no proof at all.
    const struct {
        uint8_t version;
        QuorlAuthentication proof;
        std::string middle;
    } cases[] = {
        {1, {}, ""},
        {2, {}, " 01 00"},
        {2, {Proof::TwoValues, value, value}, " 01 01 " + valueHex + " " + valueHex},
        {2, {Proof::UuidAndText, value, {}, "t"}, " 01 02 " + valueHex + " 01 74 00"},
        {2, {Proof::UuidAndText, value}, " 01 00"},
    };
    const QuorlPacket header{
        2,     0x1234, QuorlPacketKind::Request, QuorlProtocol::ChannelData, QuorlCipher::Aes128, 3, 9, "n", 97, 0x102,
        0x304, "m"};
    for (const auto& c : cases) {
        Link side;
        side.codec.version = c.version;
        QuorlDraft draft;
        ASSERT_EQ(QuorlLayer_CreateAuthenticatedPacket(side.codec, draft, header, 2, c.proof), 0);
        QuorlLayer_AddUInt16(draft, 0xbeef);
        const Bytes wire = draft.message->payload;
        EXPECT_EQ(ToHex(wire), "0" + std::to_string(c.version) + " 5a 00 03 09 12 34" + c.middle + tail);

        const auto read = QuorlLayer_Parse(wire);
        ASSERT_TRUE(read);
        QuorlDraft again;
        ASSERT_EQ(QuorlLayer_CreateAuthenticatedPacket(side.codec, again, *read, 2, read->authentication), 0);
        QuorlLayer_AddBuffer(again, read->payload);
        EXPECT_EQ(ToHex(again.message->payload), ToHex(wire));
        // Each shorter piece must be refused, also one that lacks just the last payload byte,
        // since the size field still promises two.
        for (size_t size = 0; size < wire.size(); ++size)
            EXPECT_FALSE(QuorlLayer_Parse(wire.first(size))) << size;
    }
}

TEST(QuorlLayer, DropsUnknownVersionsAndUnterminatedTexts)
{
    EXPECT_TRUE(QuorlLayer_Parse(FromHex(kVendorRequest + std::string(" ff"))));
    // Offset 0 is the version; 10 and 23 are the zeros that end the empty first text and the
    // six-character second one.
    for (const auto& [at, byte] : {std::pair<size_t, uint8_t>{0, 0}, {0, 3}, {10, 1}, {23, 1}}) {
        std::vector<uint8_t> wire = FromHex(kVendorRequest);
        wire[at] = byte;
        EXPECT_FALSE(QuorlLayer_Parse(wire)) << at;
    }
}

TEST(QuorlLayer, KeepsThreeSlotsForControlAndNeverWritesPastThePayload)
{
    Link side;
    std::vector<QuorlDraft> drafts(129);
    // The drafts keep their slots while they live. Messages get 125 of the 128, the next one fails
    // with 1, and the loop below fills the last three with packets of the default kind.
    for (size_t i = 0; i < 126; ++i)
        EXPECT_EQ(QuorlLayer_CreatePacket(side.codec, drafts[i], {.kind = QuorlPacketKind::Message}, 5), i == 125);
    for (size_t i = 125; i < 129; ++i)
        EXPECT_EQ(QuorlLayer_CreatePacket(side.codec, drafts[i], {}, 5), i == 128);

    EXPECT_EQ(QuorlLayer_AddUInt32(drafts[0], 1), 4u);
    // With one of the five bytes left, an integer is written whole or not at all, whereas a text
    // is cut to what fits.
    EXPECT_EQ(QuorlLayer_AddUInt16(drafts[0], 2), 0u);
    EXPECT_EQ(QuorlLayer_AddString(drafts[0], "abc"), 1u);
    EXPECT_EQ(ToHex(drafts[0].payload), "00 00 00 01 61");

    drafts.clear();
    QuorlDraft draft;
    // A text of 256 characters is one too long for its length byte. The refused draft must give
    // its slot back too, which the next check shows.
    EXPECT_EQ(QuorlLayer_CreatePacket(side.codec, draft, {.m_Method = std::string(256, 'm')}, 0), 2);
    EXPECT_TRUE(std::ranges::none_of(side.link.slots, [](auto& slot) { return slot.memory != nullptr; }));
}

TEST(ChannelCipher, ReadsAKnownPayloadAndRejectsADamagedOne)
{
    const auto key = FromHex("000102030405060708090a0b0c0d0e0f");
    const auto good = FromHex("101112131415161718191a1b1c1d1e1f 63 12502cb082a43c4b029bb67b4f00f5d7");
    Buffer storage;
    EXPECT_EQ(AsText(ChannelCipher_Decrypt(key, good, storage).value_or(Bytes())), "abc");
    for (const size_t at : {0, 16, 32}) { // The vector, the check byte, the padding.
        std::vector<uint8_t> bad = good;
        bad[at] ^= 0x10;
        EXPECT_FALSE(ChannelCipher_Decrypt(key, bad, storage)) << at;
    }
    for (size_t size = 0; size < good.size(); ++size)
        EXPECT_FALSE(ChannelCipher_Decrypt(key, Bytes(good).first(size), storage)) << size;
}

TEST(QuorlJson, ParsesOnlyThePayload)
{
    const std::string_view text = R"({"a":1} tail)";
    EXPECT_TRUE(jansson_is_object(jansson_parse_packet({.payload = AsBytes(text)})));
    EXPECT_TRUE(json_parse_packet({.payload = AsBytes(text).first(7)}));
    // The missing brace lies right behind the six bytes, so a parser that read past the payload's
    // end would succeed here.
    EXPECT_TRUE(Contains(ConsoleOf([&] { EXPECT_FALSE(json_parse_packet({.payload = AsBytes(text).first(6)})); }),
                         "Quorl JSON error: "));
}

} // namespace
