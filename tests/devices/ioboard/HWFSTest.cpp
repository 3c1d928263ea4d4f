#include "Libs/Crc.h"
#include "Libs/Memory.h"
#include "devices/ioboard/HWFSBlocks.h"
#include "devices/ioboard/HWFSConsole.h"
#include "support/Support.h"

#include <random>

namespace {

using enum HWFS_Error;

constexpr uint32_t kImageSize = 32768;
constexpr uint32_t kDataBlocks = 512 - 43;

/// The memory over an image that starts as an empty file does, and grows as it is written.
struct BoardMemory : testing::Test {
    std::vector<uint8_t> image;
    int writesLeft = INT32_MAX;
    bool losesWrites = false;
    HardwareMemory memory;

    BoardMemory() { HardwareMemory_Initialize(memory, kImageSize, Bind<Load>(*this), Bind<Store>(*this)); }

    static int Load(BoardMemory& self, uint32_t address, MutableBytes out)
    {
        if (address + out.size() > self.image.size())
            return -1;
        Memory_CopyS(out, 0, self.image, address, out.size());
        return 0;
    }

    static int Store(BoardMemory& self, uint32_t address, Bytes bytes)
    {
        if (self.writesLeft-- <= 0)
            return -1;
        self.image.resize(std::max(self.image.size(), address + bytes.size()));
        if (!self.losesWrites)
            Memory_Copy(MutableBytes(self.image).subspan(address), bytes);
        return 0;
    }

    MutableBytes Block(size_t number) { return MutableBytes(image).subspan(number * 64, 64); }

    /// Changes bytes of a block in a way that its CRC does not show.
    void Forge(size_t number, size_t offset, Bytes bytes)
    {
        Memory_Copy(Block(number).subspan(offset), bytes);
        Memory_UInt16ToBuffer(crc16(1337, Block(number).first(62)), Block(number).subspan(62));
    }

    void Forge(size_t number, size_t offset, std::string_view hex) { Forge(number, offset, FromHex(hex)); }
    void Damage(size_t number) { Block(number)[63] ^= 1; }
    uint32_t FreeBlocks() { return HardwareMemory_CountFreeBlocks(memory); }

    /// Zeros stand between `head` and `crc`.
    void ExpectBlock(size_t number, std::string_view head, std::string_view crc)
    {
        std::vector<uint8_t> expected = FromHex(head);
        expected.resize(62);
        EXPECT_EQ(ToHex(Block(number)), ToHex(expected) + " " + std::string(crc)) << "block " << number;
    }
};

struct BoardFiles : BoardMemory {
    HWFS fs;

    void SetUp() override { Restart(); }
    void Restart() { ASSERT_EQ(HWFS_Initialize(fs, memory), 0); }

    int Put(std::string_view path, std::string_view content, std::string_view mode = "w")
    {
        const int slot = HWFS_Open(fs, path, mode);
        if (slot < 0)
            return -1;
        const int result = HWFS_Write(fs, slot, AsBytes(content));
        HWFS_Close(fs, slot);
        return result;
    }

    /// The content, or the text of the error.
    std::string Get(std::string_view path)
    {
        const int slot = HWFS_Open(fs, path, "r");
        if (slot < 0)
            return HWFS_ErrorText();
        std::vector<uint8_t> bytes(kImageSize);
        const int count = HWFS_Read(fs, slot, bytes);
        HWFS_Close(fs, slot);
        return count < 0 ? HWFS_ErrorText() : std::string(AsText(Bytes(bytes).first(count)));
    }
};

HWFS_Error ErrorOf(int result)
{
    return result < 0 ? HWFS_Error{errno} : OK;
}

std::string Pattern(size_t size)
{
    std::string text(size, 0);
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(i % 251);
    return text;
}

} // namespace

TEST_F(BoardMemory, TellsWhatIsWrongWithABlock)
{
    EXPECT_EQ(HardwareMemory_ReadBlock(memory, 0, nullptr), -1);
    image.resize(kImageSize);
    EXPECT_EQ(HardwareMemory_ReadBlock(memory, 511, nullptr), -3);
    EXPECT_EQ(HardwareMemory_ReadBlock(memory, 512, nullptr), -6);

    const std::pair<const char*, int> headers[] = {
        {"4f 43 60", 0}, {"4f 44 00", -5}, {"4f 43 20", -4}, {"4f 43 e0", -4}, {"4f 43 50", -8}, {"4f 43 40", -7},
    };
    for (const auto& [header, result] : headers) {
        Forge(1, 0, header);
        EXPECT_EQ(HardwareMemory_ReadBlock(memory, 1, nullptr), result) << header;
    }

    EXPECT_EQ(HardwareMemory_WriteBlock(memory, 512), -2);
    losesWrites = true;
    EXPECT_EQ(HardwareMemory_WriteBlock(memory, 2), -10);
    writesLeft = 0;
    EXPECT_EQ(HardwareMemory_WriteBlock(memory, 2), -2);
}

TEST_F(BoardMemory, SearchesOnceAroundForAFreeBlock)
{
    image.resize(kImageSize);
    EXPECT_EQ(FreeBlocks(), 512U);
    for (const auto& [start, found] : {std::pair{0U, 1U}, {7, 7}, {511, 511}, {512, 1}})
        EXPECT_EQ(HardwareMemory_GetFreeBlock(memory, start), found);

    for (size_t block = 1; block < 512; ++block)
        Forge(block, 2, block % 2 ? "60" : "50");
    EXPECT_EQ(HardwareMemory_GetFreeBlock(memory, 300), 0U);
    ASSERT_EQ(HardwareMemory_ClearBlock(memory, 299), 0);
    EXPECT_EQ(HardwareMemory_GetFreeBlock(memory, 300), 299U);
}

TEST_F(BoardFiles, LaysOutItsBlocks)
{
    ASSERT_EQ(Put("/PIO/1234.pio", std::string(56, 'a') + "bc"), 0);

    ASSERT_EQ(image.size(), kImageSize);
    ExpectBlock(0, "4f43 60 01 4f525641", "05 19");
    ExpectBlock(1,
                "4f43 60"
                "01 0000 0000 2f00000000000000 00000000"
                "01 0000 0000 50494f0000000000 00000000"
                "02 0001 002b 313233342e70696f 0000003a",
                "00 19");
    ExpectBlock(42, "4f43 60", "04 28");
    ExpectBlock(43, "4f43 60 03 002c" + ToHex(AsBytes(std::string(56, 'a'))), "04 09");
    ExpectBlock(44, "4f43 60 03 0000 6263", "04 38");
    ExpectBlock(511, "4f43 40", "00 19");
}

TEST_F(BoardFiles, ReadsBackFilesUpToAFullImage)
{
    for (const uint32_t size : {1U, 55U, 56U, 57U, 112U, 113U, kDataBlocks * 56, 100U}) {
        ASSERT_EQ(Put("file", Pattern(size)), 0) << size;
        Restart();
        EXPECT_TRUE(Get("/file") == Pattern(size)) << size;
        EXPECT_EQ(FreeBlocks(), kDataBlocks - (size + 55) / 56) << size;
    }
    EXPECT_EQ(ErrorOf(Put("file", Pattern(kDataBlocks * 56 + 1))), OutOfSpace);
    EXPECT_EQ(ErrorOf(Put("other", "x")), OutOfSpace);

    EXPECT_EQ(HWFS_Delete(fs, HWFS_Open(fs, "file", "a")), 0);
    EXPECT_EQ(FreeBlocks(), kDataBlocks);
    EXPECT_EQ(Put("other", "x", "a"), 0);
    Restart();
    EXPECT_EQ(Get("file"), "No such file or directory");
    EXPECT_EQ(Get("other"), "x");
}

TEST_F(BoardFiles, AppendsAndReadsAcrossBlockEdges)
{
    const std::string text = Pattern(300);
    for (size_t at = 0; const size_t count : {50, 10, 52, 0, 1, 187}) {
        ASSERT_EQ(Put("log", text.substr(at, count), "a"), 0);
        ASSERT_EQ(Put("other", "between the two", "a"), 0);
        at += count;
    }
    EXPECT_EQ(Get("log"), text);

    const int slot = HWFS_Open(fs, "log", "r");
    std::array<uint8_t, 20> bytes{};
    ASSERT_EQ(HWFS_Seek(fs, slot, 100), 0);
    ASSERT_EQ(HWFS_Read(fs, slot, bytes), 20);
    EXPECT_EQ(AsText(bytes), text.substr(100, 20));
    EXPECT_EQ(ErrorOf(HWFS_Seek(fs, slot, UINT32_MAX)), EndOfFile);
    EXPECT_EQ(HWFS_GetOffset(fs, slot), 300U);
    EXPECT_EQ(ErrorOf(HWFS_Read(fs, slot, bytes)), EndOfFile);
}

TEST_F(BoardFiles, RefusesMisuse)
{
    const int writer = HWFS_Open(fs, "file", "w");
    const int reader = HWFS_Open(fs, "//file", "r");
    const int root = HWFS_Open(fs, "/", "d");
    EXPECT_EQ(std::tuple(writer, reader, root), std::tuple(15, 14, 13));

    EXPECT_EQ(ErrorOf(HWFS_Open(fs, "file", "a")), AlreadyOpen);
    EXPECT_EQ(ErrorOf(HWFS_Open(fs, "file", "x")), InvalidMode);
    EXPECT_EQ(ErrorOf(HWFS_Open(fs, "", "w")), InvalidPath);
    EXPECT_EQ(ErrorOf(HWFS_Open(fs, "123456789", "w")), NameTooLong);
    EXPECT_EQ(ErrorOf(HWFS_Read(fs, writer, {})), InvalidOperation);
    EXPECT_EQ(ErrorOf(HWFS_Write(fs, reader, {})), InvalidOperation);
    EXPECT_EQ(ErrorOf(HWFS_Write(fs, 0, {})), InvalidOperation);
    EXPECT_EQ(ErrorOf(HWFS_Seek(fs, root, 0)), InvalidOperation);
    EXPECT_EQ(ErrorOf(HWFS_Delete(fs, reader)), InvalidOperation);
    EXPECT_EQ(ErrorOf(HWFS_Delete(fs, root)), InvalidOperation);
    EXPECT_EQ(ErrorOf(HWFS_Read(fs, -1, {})), IndexOutOfRange);
    EXPECT_EQ(ErrorOf(HWFS_Close(fs, 16)), IndexOutOfRange);

    for (int slot = 12; slot >= 0; --slot)
        ASSERT_EQ(HWFS_Open(fs, "file", "r"), slot);
    EXPECT_EQ(ErrorOf(HWFS_Open(fs, "file", "r")), TooManyFiles);
    for (int entry = 2; entry < 126; ++entry)
        ASSERT_EQ(HWFS_Make(fs, 0, std::to_string(entry), false), entry);
    EXPECT_EQ(ErrorOf(HWFS_MakeDir(fs, "/more")), OutOfTable);

    for (const int foreign : {-1, 22}) {
        errno = foreign;
        EXPECT_STREQ(HWFS_ErrorText(), "General error");
    }
}

TEST_F(BoardFiles, FormatsForABadStartBlock)
{
    for (const auto& [offset, bytes] : {std::pair{2, "40"}, {3, "02"}, {7, "42"}}) {
        ASSERT_EQ(Put("file", "x"), 0);
        Forge(0, offset, bytes);
        Restart();
        EXPECT_EQ(Get("file"), "No such file or directory") << offset;
        EXPECT_EQ(FreeBlocks(), kDataBlocks);
    }
    Damage(0);
    writesLeft = 512 + 10;
    EXPECT_EQ(ErrorOf(HWFS_Initialize(fs, memory)), General);
}

TEST_F(BoardFiles, MakesALostRootAgain)
{
    for (const char* name : {"a", "b", "c"})
        ASSERT_EQ(Put(name, name), 0);
    Damage(1);
    Restart();
    EXPECT_EQ(HWFS_Make(fs, 0, "new", false), 1);
    EXPECT_EQ(Get("a"), "No such file or directory");
    EXPECT_EQ(Get("c"), "c");
}

TEST_F(BoardFiles, RewritesAFileWithABrokenChain)
{
    const struct {
        size_t offset;
        const char *bytes, *error;
    } cases[] = {
        {0, "00", "IO read error"},        {3, "04", "Invalid block type"}, {4, "0000", "Invalid block type"},
        {4, "0001", "Invalid block type"}, {4, "ffff", "IO read error"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(HWFS_Format(fs), 0);
        ASSERT_EQ(Put("device", Pattern(150)), 0);
        Forge(44, c.offset, c.bytes);
        EXPECT_EQ(Get("device"), c.error) << c.bytes;
        EXPECT_EQ(Put("device", "new"), 0) << c.bytes;
        Restart();
        EXPECT_EQ(Get("device"), "new") << c.bytes;
    }
}

TEST_F(BoardFiles, EndsOnCirclesOfBlocksAndOfParents)
{
    ASSERT_EQ(Put("a/file", "x"), 0);
    Forge(43, 4, "002b");                  // The block follows itself,
    Forge(1, 3 + 2 * 17 + 13, "fffffff0"); // in a file of nearly 4 GiB.
    Restart();
    EXPECT_EQ(ErrorOf(Put("a/file", "x", "a")), InvalidBlockType);
    EXPECT_EQ(Put("a/file", "y"), 0);

    for (const char* parent : {"0001", "0002", "007e"}) {
        Forge(1, 3 + 17 + 1, parent);
        Restart();
        EXPECT_STREQ(HWFS_GetPathFromTableIndex(fs, 2), "") << parent;
        EXPECT_TRUE(Contains(ConsoleOf([&] { HWFS_TableList(fs, 1); }), "file")) << parent;
    }
}

TEST_F(BoardFiles, APowerCutNeverJoinsTwoFiles)
{
    ASSERT_EQ(Put("old", Pattern(150)), 0);
    const std::vector<uint8_t> before = image;
    for (int writes = 0; writes < 14; ++writes) {
        image = before;
        Restart();
        writesLeft = writes;
        ConsoleOf([&] { Put("old", Pattern(170)); });
        writesLeft = INT32_MAX;
        Restart();
        ASSERT_EQ(Put("new", Pattern(200)), 0);
        ASSERT_EQ(Put("old", "again"), 0);
        EXPECT_EQ(Get("new"), Pattern(200)) << "after " << writes << " writes";
    }
}

TEST_F(BoardFiles, TakesANewFileWhateverTheDamage)
{
    const char* const paths[] = {"device", "PIO/0.pio", "PIO/1.pio", "PIO/a/b"};
    for (const char* path : paths)
        ASSERT_EQ(Put(path, Pattern(130)), 0);
    const std::vector<uint8_t> sound = image;

    std::mt19937 random(1);
    for (int round = 0; round < 300; ++round) {
        image = sound;
        for (int fault = 0; fault < 6; ++fault) {
            const auto byte = static_cast<uint8_t>(random() % 2 ? random() % 56 : random());
            const bool inTable = random() % 2;
            const size_t block = inTable ? 1 + random() % 3 : 43 + random() % 12;
            Forge(block, random() % (inTable ? 54 : 6), Bytes(&byte, 1));
        }
        Restart();
        ConsoleOf([&] { HWFS_TableList(fs, 0); });
        for (const char* path : paths) {
            Get(path);
            Put(path, "more", "a");
            ASSERT_EQ(Put(path, Pattern(70)), 0) << round;
            ASSERT_EQ(Get(path), Pattern(70)) << round;
        }
    }
}

TEST_F(BoardFiles, ConsoleRunsASession)
{
    HWFSConsole console;
    ASSERT_EQ(HWFS_NewGUI(fs, console), 0);
    const std::pair<const char*, const char*> session[] = {
        {"size", "No file open!\r\n"},
        {"mkdir PIO/sub", "Creating directory... done.\r\n"},
        {"cd none", "error: No such file or directory\r\n"},
        {"cd PIO/sub", ""},
        {"cd ..", ""},
        {"open  f w", "Opening file (/PIO/f)... done. (IsDir: False)\r\n"},
        {"write \"a b\" c", "Writing data... done. (5 bytes written)\r\n"},
        {"fill 7 60", "Filling... done.\r\n"},
        {"close", ""},
        {"open f r", "Opening file (/PIO/f)... done. (IsDir: False)\r\n"},
        {"seek 3", "Seeking 3... done. (Offset is 3)\r\n"},
        {"read 3", "Reading data... done. (3 bytes read)\r\n62:22:07\r\n"},
        {"delete", "Deleting file... error: Invalid operation\r\n"},
        {"size", "File size: 65\r\n"},
        {"cd", ""},
        {"ls", "Listing: /\n ├──📁 /\n └──📁 PIO\n │    ├──📁 sub\n │    └──📄 f\nFiles: 1, Directories: 3, Free: 122\n"},
        {"free", "Free blocks: 467 (25.54 kb)\r\n"},
        {"dance", "Unknown command \"dance\"\r\n"},
    };
    for (const auto& step : session)
        EXPECT_EQ(ConsoleOf([&] { EXPECT_EQ(HWFS_GUI_RunCommand(console, step.first), 0); }), step.second);
    EXPECT_EQ(HWFS_GUI_RunCommand(console, "  "), -1);
    EXPECT_EQ(HWFS_GUI_RunCommand(console, "quit"), 1);
}
