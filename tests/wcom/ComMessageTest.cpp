/*
 * Checks the identifiers and messages that the bus carries. The ComID tests go from fields to text
 * and back, and try texts and bytes that must be refused. The ComMessage tests cover body sizes,
 * failing allocations, copying, reading JSON and the order in which callbacks run.
 */
#include "wcom/ComMessage.h"

#include "support/Heap.h"
#include "support/Support.h"
#include "wcom/ComID.h"

namespace {

TEST(ComID, PacksIntoTheShapeOfAUuid)
{
    const ComID id = {{10, 11, 12, 13}, 0x0102, 9, ComValue_Type::IP, 0, ComID::writable, {0, 17, 34, 51, 68, 85}};
    EXPECT_STREQ(ComID_ToString(id), "0a0b0c0d-0102-0911-0001-001122334455");
    EXPECT_STREQ(ComID_ToShortString(id), "0a0b0c0d-001122334455");

    ComValue value;
    ComID back;
    EXPECT_EQ(ComID_ToComValue(id, value), 42);
    EXPECT_EQ(value, ComID_AsValue(id));
    ASSERT_TRUE(ComID_Parse(ComValue_ToString_ex(value), back));
    // The text holds these flags in mirrored bit order: 01 becomes 0x80, and 06 further down
    // becomes 0x60. The lower five bits, 0x1F, take no part in the comparison.
    EXPECT_EQ(back.S1, 0x80);
    back.S1 |= 0x1F;
    back.S2 = 1;
    EXPECT_EQ(ComID_Compare(back, id), 0) << "reserved bits do not count";

    ASSERT_TRUE(ComID_Parse("0A0B0C0D-0102-0911-0006-001122334455", back));
    EXPECT_EQ(back.S1, 0x60);
    EXPECT_EQ(ComID_Compare(back, id), 1);
}

TEST(ComID, RefusesWhatIsInvalid)
{
    ComID id;
    for (const char* text : {
             "0a0b0c0d-0102-0a00-0000-001122334455", // type
             "0a0b0c0d-0102-0112-0000-001122334455", // value type
             "0a0b0c0d-0102-0001-0000-001122334455", // a value type for the device itself
             "0a0b0c0d-0102-0000-0100-001122334455", // S2
             "0a0b0c0d-0102-0000-0008-001122334455", // S1
             "0a0b0c0d-0102-0000-0000-00112233445g",
             "0a0b0c0d-0102-0000-0000-00112233445",
             "0a0b0c0d-0102-0000-0000-0011223344556",
         })
        EXPECT_FALSE(ComID_Parse(text, id)) << text;

    Buffer buffer;
    ASSERT_EQ(Buffer_AddBuffer(buffer, std::vector<uint8_t>(31, 0xFF)), 0);
    // The first read uses up 16 bytes and refuses their content; the 15 that remain are too few
    // for the second, which takes none.
    EXPECT_EQ(Buffer_ReadComID(buffer, id), -3);
    EXPECT_EQ(Buffer_ReadComID(buffer, id), -1);
    EXPECT_EQ(buffer.m_BytesLeft, 15u);
}

TEST(ComMessage, GetsTheBodyThatItsSizeAsksFor)
{
    // A block of 100 bytes is added to each body: 99 is one short, 100 fits exactly, and the
    // expandable body starts at 64 and grows.
    const struct {
        int size;
        uint32_t capacity;
        int append;
    } cases[] = {{0, 0, -1}, {99, 99, -1}, {100, 100, 0}, {kComBodyExpandable, 64, 0}};
    Owned<ComMessage> message;
    for (const auto& c : cases) {
        ASSERT_EQ(ComMessage_InitializePtr(ComMessage_Type::Request, c.size, message), 0);
        EXPECT_EQ(message->body.m_BufferSize, c.capacity);
        EXPECT_EQ(Buffer_AddBuffer(message->body, std::vector<uint8_t>(100)), c.append);
    }
    ComMessage_DisposePtr(message);
    for (const int n : {1, 2}) {
        // Fails the first allocation, then the second. The result tells which one it was, and no
        // half-made message is left.
        const FailingAllocation failure(n);
        EXPECT_EQ(ComMessage_InitializePtr(ComMessage_Type::Request, 8, message), -n);
        EXPECT_FALSE(message);
    }
}

TEST(ComMessage, CopiesHeaderAndWholeBodyButNoBookkeeping)
{
    ComMessage source;
    source.id = ComValue::UI16(7);
    source.attempts = 2;
    source.tries = 3;
    source.state = ComMessage_State::Waiting;
    ASSERT_EQ(ComMessage_SetMethodString(source, "go"), 0);
    ASSERT_EQ(ComMessage_SetMethodString(source, std::string(129, 'x')), -1);
    ASSERT_EQ(Buffer_AddString(source.body, "ab"), 0);
    // The two bytes already read must still turn up in the copy, with the terminator that
    // Buffer_AddString puts behind them, and "old" must be gone.
    ASSERT_EQ(Buffer_ForwardRead(source.body, 2), 0);

    ComMessage copy;
    ASSERT_EQ(Buffer_AddString(copy.body, "old"), 0);
    ASSERT_EQ(ComMessage_Copy(copy, source), 0);
    EXPECT_EQ(ToHex(copy.body.Unread()), "61 62 00");
    EXPECT_EQ(ComMessage_GetHeaderCRC(copy), 0xb0d2f5bb);
    EXPECT_EQ(copy.state, ComMessage_State::Created);
    EXPECT_EQ(copy.tries, 0);

    ASSERT_EQ(ComMessage_SetMethodString(copy, ""), 0);
    EXPECT_TRUE(copy.method.IsNone());
}

TEST(ComMessage, ReadsJsonNoFurtherThanItsBody)
{
    using namespace std::string_view_literals;
    // An empty logged text stands for success. The body is allocated at exactly its own size, so
    // "[1]" has no terminator and the reader must stop at that size; in the second case it must
    // stop at the zero byte.
    const struct {
        std::string_view body;
        ComMessage_Content content;
        std::string_view logged;
    } cases[] = {
        {"[1]", ComMessage_Content::JSON, ""},
        {"[1]\0junk"sv, ComMessage_Content::JSON, ""},
        {"[1", ComMessage_Content::JSON, "from buffer.\r\n[1\r\n"},
        {"", ComMessage_Content::JSON, "empty or not allocated"},
        {"[1]", ComMessage_Content::Raw, "is not JSON"},
    };
    for (const auto& c : cases) {
        ComMessage message;
        ASSERT_EQ(ComMessage_Alloc(message, c.body.size()), 0);
        ASSERT_EQ(Buffer_AddBuffer(message.body, AsBytes(c.body)), 0);
        message.contentType = c.content;
        Json value;
        EXPECT_TRUE(Contains(ConsoleOf([&] { value = ComMessage_ReadJSON(message); }), c.logged)) << c.body;
        EXPECT_EQ(jansson_array_size(value), c.logged.empty() ? 1u : 0u) << c.body;
    }
}

// Bind refers to the listener and does not copy it, so a result changed after registration takes
// effect, and the listener must live as long as the message may call it.
struct Listener {
    std::string& calls;
    char name;
    int result = 0;
    Owned<ComMessage>* toFree = nullptr;

    int operator()(ComMessage_Event, ComMessage&, ComMessage*, MonotonicMs)
    {
        calls += name;
        if (toFree)
            ComMessage_DisposePtr(*toFree);
        return result;
    }
};

TEST(ComMessage, CallsTheLatestCallbackFirstUntilOneClaimsTheEventOrFreesTheMessage)
{
    std::string calls;
    Listener a{calls, 'a'}, b{calls, 'b'}, c{calls, 'c'};
    Owned<ComMessage> message = MakeOwned<ComMessage>();
    const auto raise = [&] {
        calls.clear();
        const int result = ComMessage_EventCallback(*message, ComMessage_Event::Sent, nullptr, 0);
        return calls + std::to_string(result);
    };
    // There are four places, and one callback may hold two of them. Called from the latest, the
    // order is b, c, b, a.
    for (Listener* listener : {&a, &b, &c, &b})
        ASSERT_EQ(ComMessage_SetCallback(*message, Bind(*listener)), 0);
    EXPECT_EQ(ComMessage_SetCallback(*message, Bind(a)), -1);
    EXPECT_EQ(raise(), "bcba0");

    c.result = 2;
    EXPECT_EQ(raise(), "bc2");

    c.result = 0;
    // One call gives up both places of b.
    ComMessage_RemoveCallback(*message, &b);
    EXPECT_EQ(raise(), "ca0");

    // Once c has freed the message, a must not run, for the list of callbacks went with it.
    c.toFree = &message;
    EXPECT_EQ(raise(), "c0");
}

} // namespace
