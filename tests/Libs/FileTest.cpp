/*
 * Checks replacing, copying, listing and removing files and folders, and a file used as an EEPROM,
 * on a real file system with failures injected. Paths are relative and the counts expect a working
 * folder that starts empty. Saving goes through a draft that is renamed over the target, so the
 * tests look for old content, leftover entries and open descriptors after each failure.
 * FailingFileCall and SmallDisk provoke the errors, and each acts only while its object lives.
 */
#include "Libs/FileEEPROM.h"
#include "Libs/FileReplace.h"
#include "Libs/Folder.h"
#include "support/Disk.h"
#include "support/Support.h"

#include <set>

using namespace std::literals;

namespace {

mode_t ModeOf(const char* path)
{
    // Zeroed first, so a path that can't be read gives mode 0. stat follows links, so a link
    // reports its target's mode.
    struct stat status = {};
    stat(path, &status);
    return status.st_mode & 0777;
}

std::set<std::string> Listed(std::string_view folder)
{
    std::set<std::string> entries;
    // Folders end in a slash and files in a colon with their extension. The set removes any
    // dependence on directory order.
    for (const DirEntry& entry : FolderListing(folder))
        entries.insert(entry.path + (entry.isDirectory ? "/" : ":") + entry.extension);
    return entries;
}

} // namespace

TEST(FileReplace, AFailureAtAnyStepLeavesTheOldContentAndNothingElse)
{
    const std::pair<FileCall, SaveResult> cases[] = {
        {FileCall::Chmod, SaveResult::OpenFailed},  {FileCall::OpenStream, SaveResult::OpenFailed},
        {FileCall::Write, SaveResult::WriteFailed}, {FileCall::Close, SaveResult::WriteFailed},
        {FileCall::Sync, SaveResult::WriteFailed},  {FileCall::Rename, SaveResult::WriteFailed},
    };
    umask(022);
    WriteFile("f", "old");
    // Under this umask a new file would get 0644, so keeping 0666 takes a separate chmod, the
    // first call made to fail.
    chmod("f", 0666);
    const size_t descriptors = CountOpenDescriptors();
    for (const auto& [call, result] : cases) {
        SCOPED_TRACE(ToUnderlying(call));
        const FailingFileCall failure(call);
        EXPECT_EQ(File_Replace("f", AsBytes("new")), result);
        EXPECT_EQ(ReadFile("f"), "old");
        // One entry means that the draft was removed as well.
        EXPECT_EQ(CountEntries("."), 1u);
        EXPECT_EQ(CountOpenDescriptors(), descriptors);
    }

    // The second sync is the folder's, after the rename. The new content is already in place, so
    // its failure does not turn the result into an error.
    const FailingFileCall folderSync(FileCall::Sync, 2);
    EXPECT_EQ(File_Replace("f", AsBytes("new")), SaveResult::Ok);
    EXPECT_TRUE(folderSync.Happened());
    EXPECT_EQ(ReadFile("f"), "new");
}

TEST(FileReplace, EveryWriterReportsAFullDiskAndLosesNothing)
{
    const SmallDisk disk("d");
    WriteFile("d/f", "old");
    // Lies outside the small disk, so the copy below can read it and fails only on writing.
    WriteFile("large", std::string(20'000, 'x'));
    wString text;
    FileEEPROM eeprom;
    ASSERT_EQ(wString_Set(text, "new"), 0);
    ASSERT_EQ(FileEEPROM_Initialize(eeprom, "d/eeprom"), 1);
    // Filled only now, as the files above had to be created while there was room.
    disk.Fill();

    // The two numbers are the caller's codes for a failed open and a failed write, so -8 shows
    // that the write failed.
    EXPECT_EQ(SaveResult_ToCode(File_Replace("d/f", AsBytes("new")), -7, -8), -8);
    EXPECT_EQ(wString_SaveToFile(text, "d/f"), -3);
    EXPECT_EQ(File_WriteStringToPath("d/f", std::string(20'000, 'x'), FileWriteMode::Truncate), -2);
    EXPECT_TRUE(Contains(ConsoleOf([] { EXPECT_EQ(File_Copy("large", "d/f"), -3); }), "Write to file \"d/f\" failed!"));
    EXPECT_EQ(ReadFile("d/f"), "old");
    // Counted before the append below, which may add a log file of its own.
    EXPECT_EQ(CountEntries("d"), 3u);

    EXPECT_EQ(wString_AppendToFile(text, "d/log"), -3);
    EXPECT_EQ(FileEEPROM_Format(eeprom, 0, 52), -1);
    EXPECT_EQ(FileEEPROM_Write(eeprom, 0, AsBytes("x")), -3);
}

TEST(FileReplace, KeepsTheModeAndLinksAndRefusesWhatIsNoFile)
{
    umask(022);
    EXPECT_EQ(File_Replace("f", {}), SaveResult::Ok);
    EXPECT_EQ(ModeOf("f"), 0644u);
    chmod("f", 0775);
    ASSERT_EQ(symlink("f", "link"), 0);
    // Replacing through a link must change the file it points to and keep that file's mode. An
    // explicit access, as below, overrides the old mode.
    EXPECT_EQ(File_Replace("link", AsBytes("1")), SaveResult::Ok);
    EXPECT_EQ(ReadFile("f"), "1");
    EXPECT_EQ(ModeOf("f"), 0775u);
    EXPECT_EQ(File_Replace("f", AsBytes("2"), FileAccess::OwnerOnly), SaveResult::Ok);
    EXPECT_EQ(ModeOf("f"), 0600u);

    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    // The last path holds a zero byte. Cut there it would name "f", so the unchanged content below
    // shows that it was refused.
    for (const auto path : {"fifo"sv, "."sv, "./"sv, ""sv, "missing/f"sv, "f\0x"sv})
        EXPECT_EQ(File_Replace(path, AsBytes("3")), SaveResult::OpenFailed) << path;
    EXPECT_EQ(ReadFile("f"), "2");
}

TEST(FileReplace, ADraftIsUnseenAndOnlyTheLaterOfTwoCommits)
{
    FileReplacement first, second;
    ASSERT_EQ(FileReplacement_Begin(first, "a.json"), SaveResult::Ok);
    FileReplacement_Write(first, AsBytes("first"));
    // Beginning again for the same path takes over the draft: one entry remains, hidden from
    // listings, and the first replacement can no longer commit.
    ASSERT_EQ(FileReplacement_Begin(second, "a.json"), SaveResult::Ok);
    EXPECT_EQ(CountEntries("."), 1u);
    EXPECT_TRUE(Listed(".").empty());

    EXPECT_EQ(FileReplacement_Commit(first), SaveResult::WriteFailed);
    EXPECT_FALSE(File_Exist("a.json"));
    // The draft's file also accepts the plain File functions, and 0x4142 in big-endian order reads
    // "AB".
    EXPECT_EQ(File_WriteUInt16(second.file, 0x4142), 2);
    EXPECT_EQ(FileReplacement_Commit(second), SaveResult::Ok);
    EXPECT_EQ(ReadFile("a.json"), "AB");
}

TEST(File, NumbersAreBigEndianAndAShortReadFails)
{
    File file;
    ASSERT_EQ(File_Open(file, "f", "w+b"), 0);
    EXPECT_EQ(File_WriteDouble(file, 1.5), 8);
    // The terminator is written too, which makes 2 bytes here and 10 in all.
    EXPECT_EQ(File_WriteString(file, "a"), 2);
    EXPECT_EQ(File_GetSize(file), 10);
    EXPECT_EQ(ToHex(AsBytes(ReadFile("f"))), "3f f8 00 00 00 00 00 00 61 00");

    double real = 0;
    uint32_t whole = 7;
    EXPECT_EQ(File_ReadDouble(file, real), 8);
    // Only two bytes remain after the double, so the read fails and the variable keeps its 7.
    EXPECT_EQ(File_ReadUInt32(file, whole), -1);
    EXPECT_EQ(std::pair(real, whole), std::pair(1.5, 7u));
    std::array<uint8_t, 16> all;
    EXPECT_EQ(File_ReadAll(file, all), 10);
    EXPECT_EQ(ConsoleOf([&] { EXPECT_EQ(File_Open(file, "x", "r"), -1); }),
              "File_Open(x, r): No such file or directory\r\n");
}

TEST(File, HashesFromTheStartAndKeepsThePosition)
{
    WriteFile("f", std::string(1'000'000, 'a'));
    File file = File_TryOpen("f", "rb");
    ASSERT_EQ(File_SetPosition(file, 5), 0);
    EXPECT_EQ(File_Validate(file, {}, "7707d6ae4e027c70eea2a935c2296f21"), 0);
    // A matching beginning is not enough; the digest must be complete.
    EXPECT_EQ(File_Validate(file, {}, "7707d6ae"), 1);
    EXPECT_EQ(ftell(file.get()), 5);

    std::array<uint8_t, 16> digest;
    // The codes separate no file at all, a file that won't open, and a folder, which opens but
    // can't be read.
    for (const auto& [path, result] : {std::pair{"f", 0}, {"", -1}, {"missing", -2}, {".", -5}})
        EXPECT_EQ(File_Hash(nullptr, path, digest), result) << path;
}

TEST(File, AFailedCopyKeepsTheDestination)
{
    const std::string content(10'000, 'x');
    WriteFile("from", content);
    WriteFile("to", "old");
    EXPECT_EQ(File_Copy("missing", "to"), -1);
    EXPECT_EQ(File_Copy("from", "missing/to"), -2);
    EXPECT_EQ(File_Copy(".", "to"), -4);
    EXPECT_EQ(ReadFile("to"), "old");
    EXPECT_EQ(File_Copy("from", "to"), 0);
    // Emptying the destination before reading the source would lose the content here.
    EXPECT_EQ(File_Copy("to", "to"), 0);
    EXPECT_EQ(File_LoadString("to").get(), content);
}

TEST(File, ARenameSyncsItsFolderAndStandsIfThatFails)
{
    WriteFile("d/new", "1");
    // Armed after the file is written, so the sync that fails is the one for the folder. The
    // rename has already happened, hence 0 and only a message.
    const FailingFileCall folderSync(FileCall::Sync);
    EXPECT_TRUE(Contains(ConsoleOf([] { EXPECT_EQ(File_Rename("d/new", "d/f"), 0); }), "Failed to sync the folder"));
    EXPECT_EQ(ReadFile("d/f"), "1");
}

TEST(File, APathOf1024CharactersIsRefusedNotCut)
{
    WriteFile("f", "x");
    // Repeated slashes count as one, so these 1023 characters still name "f". With the "g" added
    // there are 1024; cut by one, the path would name "f" again and the removal would delete it.
    const std::string longest = "." + std::string(1021, '/') + "f";
    EXPECT_TRUE(File_Exist(longest));
    EXPECT_EQ(File_Remove(longest + "g"), -1);
    EXPECT_EQ(File_Rename("f", longest + "g"), -1);
    EXPECT_EQ(Folder_Create(longest + "g"), -1);
    EXPECT_EQ(File_Rename(longest, "g"), 0);
    EXPECT_EQ(ReadFile("g"), "x");
}

TEST(Folder, CreatesListsAndCopiesATree)
{
    EXPECT_EQ(Folder_Exists("a"), 1);
    EXPECT_EQ(Folder_CreateRecursive("a/b"), 0);
    EXPECT_EQ(ConsoleOf([] { EXPECT_EQ(Folder_Create("a"), 1); }), "Folder_Create(a): 1\r\n");
    EXPECT_TRUE(Folder_isEmpty("a/b"));
    // A link without a target still counts as an entry, and it does not make the copy of the tree
    // below fail.
    ASSERT_EQ(symlink("nowhere", "a/b/dangling"), 0);
    EXPECT_FALSE(Folder_isEmpty("a/b"));
    WriteFile("a/b/deep", "1");
    WriteFile("a/x.y.json", "2");
    EXPECT_EQ(Listed("a"), (std::set{"a/b/"s, "a/x.y.json:json"s}));
    EXPECT_FALSE(FolderListing("missing").Ok());
    EXPECT_EQ(Folder_CreateRecursive("a/x.y.json/c"), -1);

    EXPECT_EQ(Folder_Copy("a", "c"), 0);
    EXPECT_EQ(ReadFile("c/b/deep") + ReadFile("c/x.y.json"), "12");
    // An existing destination is refused, not merged.
    EXPECT_EQ(Folder_Copy("a", "c"), -1);
}

TEST(Folder, AListingIsNotDisturbedByWhatItsLoopWrites)
{
    // Long names, so that the C library cannot take in the whole folder with one read.
    constexpr int kFiles = 400;
    for (int i = 0; i < kFiles; ++i)
        WriteFile("d/" + std::string(200, 'x') + std::to_string(i), "");

    int visits = 0;
    for (const DirEntry& entry : FolderListing("d")) {
        // POSIX leaves open whether entries added during a scan are returned, so the loop must run
        // over names collected beforehand.
        WriteFile(entry.path + "+", "");
        ++visits;
    }
    EXPECT_EQ(visits, kFiles);
}

TEST(Folder, RemovalNeverLeavesTheFolder)
{
    WriteFile("outside/f", "kept");
    WriteFile("a/b/.hidden", "");
    // Each call returns 0 or -1, so the combined value is 0 only if all three links were made.
    ASSERT_EQ(symlink("../outside", "a/link") | symlink("nowhere", "a/dangling") | symlink("outside", "top"), 0);
    EXPECT_EQ(Folder_Remove("a"), 0);
    // A link given as the folder itself is removed without touching its target, just like the
    // links inside "a".
    EXPECT_EQ(Folder_Remove("top"), 0);
    EXPECT_EQ(Folder_Remove("a"), -2);
    EXPECT_EQ(CountEntries("."), 1u);
    EXPECT_EQ(ReadFile("outside/f"), "kept");
}

TEST(FileEEPROM, FillsGapsWithZerosAndHoldsNoWriteBack)
{
    FileEEPROM eeprom;
    std::array<uint8_t, 4> bytes = {1, 1, 1, 1};
    EXPECT_EQ(FileEEPROM_Write(eeprom, 0, bytes), -1);
    EXPECT_EQ(FileEEPROM_Initialize(eeprom, "missing/f"), -2);
    ASSERT_EQ(FileEEPROM_Initialize(eeprom, "f"), 1);
    // A read beyond the end fails and still clears the buffer, so the old ones do not linger.
    EXPECT_EQ(FileEEPROM_Read(eeprom, 100, bytes), -2);
    EXPECT_EQ(ToHex(bytes), "00 00 00 00");

    EXPECT_EQ(FileEEPROM_Write(eeprom, 10, AsBytes("ab")), 2);
    EXPECT_EQ(ReadFile("f"), std::string(10, '\0') + "ab");
    // Three bytes exist from position 9 on, and the fourth is set to zero.
    EXPECT_EQ(FileEEPROM_Read(eeprom, 9, bytes), 3);
    EXPECT_EQ(ToHex(bytes), "00 61 62 00");
    // A null source writes zeros: the "b" at 11 is overwritten and the file grows to 1011 bytes.
    EXPECT_EQ(FileEEPROM_Write(eeprom, 11, nullptr, 1000), 1000);
    EXPECT_EQ(ReadFile("f"), std::string(10, '\0') + "a" + std::string(1000, '\0'));
}

TEST(FileEEPROM, AGapIsNeverFilledOverData)
{
    WriteFile("f", "abcdef");
    FileEEPROM eeprom;
    ASSERT_EQ(FileEEPROM_Initialize(eeprom, "f"), 0);
    EXPECT_EQ(FileEEPROM_Format(eeprom, 1, 2), 0);
    EXPECT_EQ(FileEEPROM_Write(eeprom, 5, AsBytes("F")), 1);
    EXPECT_EQ(ReadFile("f"), "a\0\0deF"s);

    // The file grows from 6 to 12 bytes without the EEPROM's knowledge. A remembered size would
    // zero positions 6 to 12; measured anew, the gap is just position 12.
    WriteFile("f", "grown behind");
    EXPECT_EQ(FileEEPROM_Write(eeprom, 13, AsBytes("!")), 1);
    EXPECT_EQ(ReadFile("f"), "grown behind\0!"s);
}
