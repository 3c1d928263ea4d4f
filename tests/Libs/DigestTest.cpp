/*
 * Checks digests, checksums, text encodings, UUIDs, bit access and random ranges, mostly against
 * known vectors. Buffers are sized exactly or one byte short, so that the room each function needs
 * is pinned down. Failures are told apart by return value, and several cases also check what is
 * left in the output afterwards. The UUID tests rest on the MD5 ones, as a hashed UUID is the MD5
 * digest in UUID form.
 */
#include "Libs/Base64.h"
#include "Libs/BitHelper.h"
#include "Libs/Crc.h"
#include "Libs/Hex.h"
#include "Libs/MD5.h"
#include "Libs/Random.h"
#include "Libs/SHA1.h"
#include "Libs/Uuid.h"
#include "support/Support.h"

#include <set>

namespace {

constexpr const char* kMD5OfAbc = "900150983cd24fb0d6963f7d28e17f72";
const std::string kId = "0123abcd-4567-89ef-0a1b-2c3d4e5f6071";

TEST(Digests, MatchKnownVectorsHoweverTheInputIsSplit)
{
    // Lengths sit around the 64-byte block: 55 bytes plus the marker byte and the 8-byte length
    // just fill one block, 56 spill into a second, and 64 leave the padding a block of its own.
    const struct {
        std::string message;
        const char *md5, *sha1;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65", "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367", "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(1'000'000, 'a'), "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.size());
        EXPECT_STREQ(MD5_HashToString(AsBytes(c.message)), c.md5);
        EXPECT_STREQ(hex_toString(SHA1Hash(AsBytes(c.message))), c.sha1);

        MD5Context context;
        // Pieces of 37 bytes do not line up with 64-byte blocks, so the context must carry partial
        // blocks. The empty message skips the loop and finishes a fresh context.
        for (size_t at = 0; at < c.message.size(); at += 37)
            MD5_Update(context, AsBytes(c.message.substr(at, 37)));
        MD5Digest digest;
        MD5_Final(digest, context);
        EXPECT_STREQ(hex_toString(digest), c.md5);
    }
}

TEST(SHA1, FinishesOnceAndIsCorruptedByLateInput)
{
    SHA1Context context;
    SHA1Input(context, AsBytes("abc"));
    EXPECT_TRUE(SHA1Result(context));
    // Empty input after the end is harmless and asking again gives the same digest, whereas one
    // more byte spoils the context until a reset.
    SHA1Input(context, {});
    EXPECT_TRUE(SHA1Result(context));
    EXPECT_EQ(context.digest[0], 0xA9993E36);

    SHA1Input(context, AsBytes("d"));
    EXPECT_FALSE(SHA1Result(context));
    SHA1Reset(context);
    EXPECT_TRUE(SHA1Result(context));
}

TEST(MD5, AnUnreadableFileMatchesNothing)
{
    WriteFile("a", "abc");
    WriteFile("b", "abd");
    EXPECT_STREQ(MD5_HashFileToString("a"), kMD5OfAbc);
    EXPECT_EQ(MD5_HashFileToString("missing"), nullptr);

    const MD5Digest expected = MD5_Hash(AsBytes("abc"));
    EXPECT_EQ(MD5_ValidateFile("a", expected), MD5Validation::Valid);
    EXPECT_EQ(MD5_ValidateFile("b", expected), MD5Validation::Differs);
    // A file that can't be read has its own result, so it is never mistaken for a digest that
    // matches or differs.
    EXPECT_EQ(MD5_ValidateFile("missing", MD5Digest{}), MD5Validation::Unreadable);

    EXPECT_EQ(MD5_CompareFiles("a", "a"), 0);
    EXPECT_NE(MD5_CompareFiles("a", "b"), 0);
    // Two unreadable files must not count as equal.
    EXPECT_NE(MD5_CompareFiles("missing", "missing"), 0);
}

TEST(Crc, MatchesTheCheckValues)
{
    const Bytes digits = AsBytes("123456789");
    EXPECT_EQ(crc16(0xFFFF, digits), 0x906E);
    EXPECT_EQ(crc16(0xAFAF, digits), 0xA700);
    EXPECT_EQ(crc16(0xFAFA, digits), 0x7012);
    EXPECT_EQ(crc16(1337, digits), 0x0109);
    // The same start value gives another result than crc16, so the two functions are not
    // interchangeable.
    EXPECT_EQ(crc16_no_table(0xFFFF, digits), 0x29B1);
    EXPECT_EQ(crc32(0, digits), 0xCBF43926);
    // Passing the earlier result as the start value continues a checksum across pieces.
    EXPECT_EQ(crc32(crc32(0, digits.first(4)), digits.subspan(4)), 0xCBF43926);
}

TEST(Base64, MatchesKnownVectorsAndNeedsExactlyTheirRoom)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"fooba", "Zm9vYmE="}, {"\xFB\xFF\xBF", "+/+/"}};
    for (const auto& [plain, encoded] : cases) {
        // The extra byte is for the terminator. The fill of x makes the comparison below fail if
        // the encoder doesn't write it.
        std::vector<char> text(encoded.size() + 1, 'x');
        EXPECT_EQ(base64_encode_s(AsBytes(plain), std::span(text).subspan(1)), -1);
        EXPECT_EQ(base64_encode_s(AsBytes(plain), text), std::ssize(encoded));
        EXPECT_EQ(text.data(), encoded);

        // Decoding writes no terminator, so exactly the plain size is enough and one byte less is
        // refused.
        std::vector<uint8_t> bytes(plain.size());
        EXPECT_EQ(base64_decode_s(encoded, std::span(bytes).subspan(1)), -1);
        EXPECT_EQ(base64_decode_s(encoded, bytes), std::ssize(plain));
        EXPECT_EQ(AsText(bytes), plain);
    }
}

TEST(Base64, DecodesInPlaceUpToTheFirstForeignCharacter)
{
    uint8_t memory[] = "Zm9vYmE\xFFZm9v";
    // Four characters become three bytes, so writing never overtakes reading. The seven characters
    // before 0xFF give five bytes even without padding, and what follows is ignored.
    EXPECT_EQ(base64_decode_w(AsText(memory), memory), 5);
    EXPECT_EQ(AsText(memory).substr(0, 5), "fooba");
    // One character carries six bits, too few for a byte.
    EXPECT_EQ(base64_decode_w("Z", memory), 0);
}

TEST(Hex, ParsesWholePairsOnly)
{
    // consumed stops after the last whole pair or its colon: "01:2" yields one byte and 3
    // characters, leaving the lone digit. The four-byte text fills all three bytes of room and
    // stops at 8. On a foreign character the result is -1, yet bytes already parsed stay in the
    // output.
    const struct {
        std::string_view text;
        int result;
        size_t consumed;
        const char* bytes;
    } cases[] = {
        {"0aFf", 2, 4, "0a ff 00"},   {"01:02:03:04", 3, 8, "01 02 03"},
        {"01:2", 1, 3, "01 00 00"},   {{"01\0002", 4}, 1, 2, "01 00 00"},
        {"01-02", -1, 2, "01 00 00"}, {"a/", -1, 0, "00 00 00"},
        {"+1", -1, 0, "00 00 00"},    {"", 0, 0, "00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t out[3] = {};
        // The odd start value shows that consumed is written even when it is 0.
        size_t consumed = 99;
        EXPECT_EQ(hex_parse_string(c.text, out, &consumed), c.result);
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(ToHex(out), c.bytes);
    }
    uint8_t out[3];
    EXPECT_EQ(hex_parse_ex("01-02:03", out), 3);
}

TEST(Hex, TextNeedsRoomForItsTerminatorAndLongDumpsAreCut)
{
    const uint8_t bytes[] = {0x01, 0xAB};
    char text[5];
    // Two bytes take four digits and a terminator, so four characters of room give null.
    EXPECT_EQ(hex_toString(bytes, std::span(text).first(4)), nullptr);
    EXPECT_STREQ(hex_toString(bytes, text), "01ab");

    EXPECT_EQ(ConsoleOf([&] { hex_printf2("Key", bytes); }), "Key(2): 01:ab\r\n");
    // The cut text has 4092 characters: 1363 bytes at three characters each, then the dots.
    EXPECT_EQ(ConsoleOf([] { hex_printf(std::vector<uint8_t>(2000)); }).substr(4086), "00:...");
    EXPECT_EQ(ConsoleOf([] { hex_printf_ex(std::vector<uint8_t>(2000)); }), std::string(1016, '0') + "...");
}

TEST(Uuid, ParsesSixteenPairsAndRebuildsItsText)
{
    // Parsing needs at least 36 characters and sixteen pairs but is lax about where hyphens stand,
    // and it ignores trailing text. Only uuid_Validate insists on the exact form, so it alone
    // refuses "/../x" after a good id. The row with three hyphens in a run has room for just
    // fifteen pairs and gives -3.
    const struct {
        std::string text;
        int consumed;
        bool canonical;
    } cases[] = {
        {kId, 36, true},
        {"0123ABCD-4567-89EF-0A1B-2C3D4E5F6071", 36, true},
        {kId + "/../x", 36, false},
        {"0123abcd-45-6789ef-0a1b-2c3d4e5f6071", 36, false},
        {"0123abcd-456789ef-0a1b-2c3d4e5f6071.", 35, false},
        {kId.substr(1), -1, false},
        {"0123abcd456789ef0a1b2c3d4e5f60710000", -2, false},
        {"0123abcd-4567-89ef-0a1b---2c3d4e5f60", -3, false},
        {"0123abcd-4567-89ef-0a1b-2c3d4e5f60a/", -3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uuid id;
        EXPECT_EQ(uuid_ParseL(id, c.text), c.consumed);
        // The text is rebuilt in lower case with hyphens in their usual places, and a failed parse
        // leaves the zero id.
        EXPECT_EQ(id.text, c.consumed > 0 ? kId : "00000000-0000-0000-0000-000000000000");
        EXPECT_EQ(uuid_Parse(id, c.text), c.consumed == 36 ? 0 : 1);
        EXPECT_EQ(uuid_Validate(c.text), c.canonical);
    }
}

TEST(Uuid, SettersKeepTheTextInStep)
{
    uuid id;
    uuid_GenerateHash(id, "abc");
    EXPECT_STREQ(id.text, "90015098-3cd2-4fb0-d696-3f7d28e17f72");

    uuid other = id;
    // Two bytes overwrite only the start of the id. The 40 zeros below exceed its 16 bytes, and
    // the surplus is dropped.
    uuid_SetData(other, FromHex("ff ee"));
    EXPECT_STREQ(other.text, "ffee5098-3cd2-4fb0-d696-3f7d28e17f72");
    EXPECT_LT(uuid_Compare(id, other), 0);
    uuid_SetData(other, std::vector<uint8_t>(40));
    EXPECT_TRUE(uuid_IsEmpty(other));
    EXPECT_EQ(other, uuid{});

    uuid_Generate(id);
    uuid_Generate(other);
    EXPECT_NE(id, other);
    // Position 14 is the version digit, 4 for a random UUID.
    EXPECT_EQ(id.text[14], '4');
}

TEST(BitHelper, ChangesOneBitByItsWeight)
{
    uint16_t word = 0x8001;
    // Bits count from the lowest: 0x8001 gains 0x0200 and loses 0x8000, which leaves 0x0201.
    BitHelper_SetBit16(word, 9, true);
    BitHelper_SetBit16(word, 15, false);
    EXPECT_EQ(word, 0x0201);
    EXPECT_TRUE(BitHelper_GetBit16(word, 9));
    EXPECT_FALSE(BitHelper_GetBit16(word, 8));
}

TEST(Random, CoversTheRangeWithoutItsUpperEnd)
{
    std::set<int> seen;
    // With 200 draws, the chance that one of three values never turns up is negligible.
    for (int i = 0; i < 200; ++i) {
        seen.insert(getRandomUInt16(100, 103));
        EXPECT_NEAR(getRandomFloat(2, 4), 3, 1);
    }
    EXPECT_EQ(seen, (std::set{100, 101, 102}));
    // An empty range returns its bound for integers, while reversed float bounds return 0.
    EXPECT_EQ(getRandomUInt16(5, 5), 5);
    EXPECT_EQ(getRandomFloat(4, 2), 0);
}

} // namespace
