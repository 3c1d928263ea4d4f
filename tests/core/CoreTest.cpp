/*
 * Runs the core's start-up work against real files in the test's folder: reading and repairing
 * settings, providing the device's key pair and pass phrase, and timing update checks and reboots.
 * The fixture gives the global core a fixed device ID, from which the key file names follow. Most
 * key tests generate a good set, keep a copy of its bytes, change something on disk, let
 * OrvaCore_ProvideKeys react and compare the files with the copy. What counts is which files are
 * kept, made again or set aside with the ending .bad.
 */
#include "Libs/Folder.h"
#include "core/CoreConfigFile.h"
#include "core/CoreKeys.h"
#include "core/CoreLife.h"
#include "core/apps/OrvaCore.h"
#include "support/Disk.h"
#include "support/Heap.h"
#include "support/JsonSupport.h"
#include "support/WorkerTest.h"
#include "wcom/ComPrivateKey.h"

#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace {

const std::string kID = "a3d1e733-0000-0000-0000-15393e262402";
const std::string kPassphraseFile = kID + ".pwd";
const std::string kPrivateFile = "certs/" + kID + ".private";
const std::string kPublicFile = "certs/" + kID + ".public";
// The order matters: tests pick the private key, the public key and the pass phrase out of
// StoredKeys() by the indices 0, 1 and 2.
const std::string kKeyFiles[] = {kPrivateFile, kPublicFile, kPassphraseFile};

/// The bytes of the three files, as in `kKeyFiles`; empty for one that is missing.
std::vector<std::string> StoredKeys()
{
    std::vector<std::string> stored;
    for (const std::string& file : kKeyFiles)
        stored.push_back(ReadFile(file));
    return stored;
}

// Takes a list in the order of kKeyFiles, as StoredKeys() returns it.
void StoreKeys(const std::vector<std::string>& stored)
{
    for (size_t i = 0; i < stored.size(); ++i)
        WriteFile(kKeyFiles[i], stored[i]);
}

/// Whether the stored private key, unlocked by the stored pass phrase, makes signatures that the stored public key
/// accepts.
bool StoredPairSigns()
{
    // Everything is loaded from disk again, so a pair that is good only in the core's memory does
    // not pass.
    ComPrivateKey privateKey;
    ComPublicKey publicKey;
    if (ComPrivateKey_Initialize(privateKey, kID) != 1 || ComPublicKey_Initialize(publicKey, kID) != 1)
        return false;
    const ComKey* key = ComPrivateKey_SoftUnlock(privateKey);
    const std::array<uint8_t, 16> challenge = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::array<uint8_t, 256> signature{};
    size_t size = 0;
    // The null check comes first because unlocking yields no key when the pass phrase does not
    // fit. Only the first size bytes of the buffer belong to the signature.
    return key && ComKey_CreateSignature(*key, challenge, signature, size) == 0 &&
           ComKey_VerifySignature(*ComPublicKey_GetKey(publicKey), challenge, Bytes(signature).first(size)) == 0;
}

// Changes the lowest bit of the middle byte and keeps the length, so that only the content can
// give the damage away. In a pass phrase of 64 characters that is the byte at index 32. The text
// must not be empty.
std::string Flipped(std::string bytes)
{
    bytes[bytes.size() / 2] ^= 0x01;
    return bytes;
}

/// What a case leaves at a path in place of the file.
struct Damage {
    // Bytes is the default, so a case that names only .bytes replaces the file's content.
    enum class Kind { Bytes, Gone, Folder } kind = Kind::Bytes;
    std::string bytes;

    void To(const std::string& file) const
    {
        // Removing comes first for each kind: a folder cannot be created where a file stands, and
        // for Gone nothing more is needed.
        std::filesystem::remove(file);
        if (kind == Kind::Folder)
            std::filesystem::create_directory(file);
        else if (kind == Kind::Bytes)
            WriteFile(file, bytes);
    }
};

const Damage kGone{Damage::Kind::Gone, {}};
const Damage kFolder{Damage::Kind::Folder, {}};

struct Core : WorkerTest {
    Core()
    {
        // The ID must be set before any key function runs, since the files are looked up under it.
        EXPECT_TRUE(ComID_Parse(kID, g_OrvaCore.deviceID));
        EXPECT_EQ(_Folder_Create("certs"), 0);
    }

    ~Core() override
    {
        OrvaCore_Dispose();
        // The core is a global, so without this reset the next test would start with the state of
        // this one.
        g_OrvaCore = {};
    }
};

// Name and network are taken over from the file, while the foreign ID gives way to the device's
// own and the empty rights are filled in. The corrected settings are also written back.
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

    // An update merges: it names only the area, and the name "A" must survive it. Reading the file
    // again shows that the change reached the disk.
    ASSERT_EQ(OrvaCore_UpdateConfig(ParseJson(R"({"area": "Roof"})")), 0);
    OrvaCore_ReadConfig();
    EXPECT_STREQ(OrvaCore_GetSetting("area"), "Roof");
    EXPECT_STREQ(OrvaCore_GetSetting("name"), "A");
}

TEST_F(Core, DamagedSettingsThatCannotBeSetAsideAreLeftAlone)
{
    WriteFile("config.json", "{cut");
    // This makes config.json.bad a folder with something in it, so the damaged file cannot be
    // renamed to that name. The core then runs on its default name and leaves the damaged text
    // where it is.
    WriteFile("config.json.bad/in the way", "");
    OrvaCore_ReadConfig();
    EXPECT_EQ(ReadFile("config.json"), "{cut");
    EXPECT_STREQ(OrvaCore_GetSetting("name"), "QOX01");
}

TEST_F(Core, LocksItsKeyWithTheStartOfAnExistingPassphrase)
{
    // Only the first 64 characters lock the key. The tail must neither count nor be cut from the
    // file.
    const std::string passphrase(64, 'a');
    WriteFile(kPassphraseFile, passphrase + "tail");
    ASSERT_EQ(OrvaCore_GenerateKeys(), 0);
    EXPECT_EQ(ReadFile(kPassphraseFile), passphrase + "tail");

    ComPrivateKey key;
    ASSERT_EQ(ComPrivateKey_Initialize(key, kID), 1);
    EXPECT_TRUE(ComPrivateKey_SoftUnlock(key, passphrase));

    // Generating refuses to replace what exists: -2 while the private key is there, and -3 when
    // only the public key is left.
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
        // The failure lasts until the end of this block, so the call after it can succeed. By the
        // third rename the private key is already in place, and it must be taken away again for
        // the folder to end up empty.
        const FailingFileCall failure(FileCall::Rename, 3); // The pass phrase, the private key, the public key.
        EXPECT_EQ(OrvaCore_GenerateKeys(), -8);
    }
    EXPECT_EQ(CountEntries("certs"), 0U);
    EXPECT_EQ(OrvaCore_GenerateKeys(), 0);

    struct stat status {};
    ASSERT_EQ(stat(kPassphraseFile.c_str(), &status), 0);
    // Only the owner may read or write the pass phrase. The empty file from the start has become
    // one of 64 characters.
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    EXPECT_EQ(status.st_size, 64);
}

// Each case damages one good set, and the core must then sign with a different private key. The
// files that no longer serve are kept as .bad with the bytes they had, and the reason appears both
// in the log and on the console.
TEST_F(Core, SetsAsideAPairWhoseKeyCannotBeUsedAndSignsWithANewOne)
{
    ASSERT_EQ(OrvaCore_GenerateKeys(), 0);
    const std::vector<std::string> whole = StoredKeys();
    const std::string& privateKey = whole[0];
    const std::string& passphrase = whole[2];

    const std::string unusable = "The private key of " + kID + " cannot be used";
    const std::string missing = "The private key of " + kID + " is missing";
    const std::vector<std::string> all(std::begin(kKeyFiles), std::end(kKeyFiles));
    const struct {
        const char* damage;
        const std::string& file;
        Damage content;
        const std::string& logged;
        std::vector<std::string> setAside; // The files kept as .bad; the pass phrase is kept as it is otherwise.
        const std::string* gone = nullptr; // A second file removed beside the damage.
    } cases[] = {
        {"private key emptied", kPrivateFile, {.bytes = ""}, unusable, all},
        {"private key cut in half",
         kPrivateFile,
         {.bytes = privateKey.substr(0, privateKey.size() / 2)},
         unusable,
         all},
        {"a byte of the private key flipped", kPrivateFile, {.bytes = Flipped(privateKey)}, unusable, all},
        {"an array in place of the private key", kPrivateFile, {.bytes = "[]"}, unusable, all},
        {"a folder in place of the private key", kPrivateFile, kFolder, unusable, all},
        {"pass phrase emptied", kPassphraseFile, {.bytes = ""}, unusable, all},
        {"pass phrase altered", kPassphraseFile, {.bytes = Flipped(passphrase)}, unusable, all},
        {"pass phrase gone", kPassphraseFile, kGone, unusable, all},
        {"a folder in place of the pass phrase", kPassphraseFile, kFolder, unusable, all},
        // A public key is never made into a private one; the pass phrase serves the new pair.
        {"private key gone, public key left", kPrivateFile, kGone, missing, {kPublicFile}},
        {"private key gone, a folder in place of the pass phrase",
         kPassphraseFile,
         kFolder,
         missing,
         {kPublicFile, kPassphraseFile},
         &kPrivateFile},
    };
    for (const auto& c : cases) {
        StoreKeys(whole);
        c.content.To(c.file);
        if (c.gone)
            std::filesystem::remove(*c.gone);
        // Taken after the damage, because the .bad files must hold what the core found, not the
        // good originals.
        const std::vector<std::string> before = StoredKeys();
        // StoredKeys() shows a missing file as empty, so existence is noted separately. A pass
        // phrase that is gone, for example, must not produce a .bad file even though its case
        // lists all three.
        bool existed[std::size(kKeyFiles)];
        std::ranges::transform(kKeyFiles, existed, [](const std::string& file) { return PathExists(file); });

        const std::string console = ConsoleOf(OrvaCore_ProvideKeys);
        EXPECT_TRUE(StoredPairSigns()) << c.damage;
        EXPECT_NE(ReadFile(kPrivateFile), privateKey) << c.damage;
        for (size_t i = 0; i < before.size(); ++i) {
            const std::string& file = kKeyFiles[i];
            const std::string bad = file + ".bad";
            if (std::ranges::find(c.setAside, file) == c.setAside.end()) {
                EXPECT_FALSE(PathExists(bad)) << c.damage << ": " << file;
                // Of the files that are not set aside, only the pass phrase must be unchanged. The
                // private key, where it was missing, has been made anew.
                EXPECT_TRUE(file != kPassphraseFile || ReadFile(file) == before[i]) << c.damage;
                continue;
            }
            EXPECT_EQ(PathExists(bad), existed[i]) << c.damage << ": " << file;
            EXPECT_EQ(ReadFile(bad), before[i]) << c.damage << ": " << file;
            // A .bad entry may be a folder, and one left behind would upset the checks of the next
            // case.
            std::filesystem::remove_all(bad);
        }
        EXPECT_TRUE(Contains(ReadFile("orva.log"), c.logged)) << c.damage;
        EXPECT_TRUE(Contains(console, c.logged)) << c.damage;
        // Several cases expect the same message, so an old log would let a later case pass without
        // logging anything.
        std::filesystem::remove("orva.log");
    }
}

// The counterpart of the test before: here the key still works, or the pass phrase cannot be read
// at the moment, and a new pair would throw away a good identity. Neither the bytes nor the names
// of the files may change.
TEST_F(Core, KeepsAPairThatItCanUseOrCannotReadNow)
{
    ASSERT_EQ(OrvaCore_GenerateKeys(), 0);
    const std::vector<std::string> whole = StoredKeys();

    const struct {
        const char* state;
        // A plain function pointer is enough because the lambdas capture nothing and use only the
        // constants above.
        void (*make)();
        bool links = false;
    } cases[] = {
        {"intact", [] {}},
        {"with bytes after its end", [] { WriteFile(kPrivateFile, ReadFile(kPrivateFile) + "tail"); }},
        // Rights would not stop root. A link that leads to itself stops anyone.
        {"pass phrase that cannot be read",
         [] {
             std::filesystem::remove(kPassphraseFile);
             ASSERT_EQ(symlink(kPassphraseFile.c_str(), kPassphraseFile.c_str()), 0);
         }},
        {"pass phrase with a line end", [] { WriteFile(kPassphraseFile, ReadFile(kPassphraseFile) + "\n"); }},
        {"pass phrase longer than 64 characters",
         [] { WriteFile(kPassphraseFile, ReadFile(kPassphraseFile) + "and then some more"); }},
        {"key files are symlinks to regular files",
         [] {
             std::filesystem::create_directory("kept");
             for (const std::string& file : kKeyFiles) {
                 // The target is absolute because a relative one would be looked up from the
                 // link's own folder, which is certs for two of the three files.
                 const std::filesystem::path target =
                     std::filesystem::absolute("kept") / std::filesystem::path(file).filename();
                 std::filesystem::rename(file, target);
                 std::filesystem::create_symlink(target, file);
             }
         },
         true},
    };
    for (const auto& c : cases) {
        // Removes a link itself and not its target, so that storing the good set does not write
        // through a link left by the case before.
        for (const std::string& file : kKeyFiles)
            std::filesystem::remove(file);
        StoreKeys(whole);
        c.make();
        const std::vector<std::string> before = StoredKeys();

        OrvaCore_ProvideKeys();
        EXPECT_EQ(StoredKeys(), before) << c.state;
        for (const std::string& file : kKeyFiles) {
            EXPECT_FALSE(PathExists(file + ".bad")) << c.state << ": " << file;
            // Equal bytes are not enough here: saving a file by renaming a new one over it would
            // leave the same content but replace the link.
            EXPECT_TRUE(!c.links || std::filesystem::is_symlink(file)) << c.state << ": " << file;
        }
    }
}

// Only the program's own allocator fails here: the crypto and big-number libraries allocate with malloc.
TEST_F(Core, KeepsAnIntactPairWhicheverAllocationFails)
{
    ASSERT_EQ(OrvaCore_GenerateKeys(), 0);
    const std::vector<std::string> whole = StoredKeys();

    size_t run = 0;
    // Gathered over all runs, since only some of the failures strike while the private key is
    // being loaded.
    std::string consoles;
    const size_t failures = FailEachAllocation([&](const FailingAllocation& /*failure*/) {
        ++run;
        consoles += ConsoleOf(OrvaCore_ProvideKeys);
        EXPECT_EQ(StoredKeys(), whole) << "allocation " << run << " failed";
        for (const std::string& file : kKeyFiles)
            EXPECT_FALSE(PathExists(file + ".bad")) << "allocation " << run << " failed: " << file;
        // Puts the good set back, so that a run that did harm does not make the following ones
        // fail too.
        StoreKeys(whole);
    });
    // Guards against a loop that hardly ran, in which case the checks inside it would prove
    // nothing.
    EXPECT_GT(failures, 5u);
    EXPECT_TRUE(Contains(consoles, "ComPrivateKey_InitializePtr(" + kID + "): -1\r\n"));
}

// The public key follows from the private one, so the file made again must match the old one byte
// for byte, and the private key and pass phrase stay as they are.
TEST_F(Core, MakesAMissingOrDamagedPublicKeyAgainInTheSameStart)
{
    ASSERT_EQ(OrvaCore_GenerateKeys(), 0);
    const std::vector<std::string> whole = StoredKeys();
    const std::string& publicKey = whole[1];

    const struct {
        const char* damage;
        Damage content;
    } cases[] = {
        {"gone", kGone},
        {"emptied", {.bytes = ""}},
        {"cut in half", {.bytes = publicKey.substr(0, publicKey.size() / 2)}},
        {"a byte flipped", {.bytes = Flipped(publicKey)}},
        {"a folder in its place", kFolder},
    };
    for (const auto& c : cases) {
        StoreKeys(whole);
        c.content.To(kPublicFile);

        OrvaCore_ProvideKeys();
        EXPECT_EQ(StoredKeys(), whole) << c.damage;
        // remove_all returns how many entries it deleted: 1 for the empty folder that was set
        // aside, 0 where there is no .bad. Damaged files are thus simply replaced. The call also
        // clears the way for the next case.
        EXPECT_EQ(std::filesystem::remove_all(kPublicFile + ".bad"), c.content.kind == Damage::Kind::Folder ? 1u : 0u)
            << c.damage;
    }
    EXPECT_TRUE(StoredPairSigns());
}

TEST_F(Core, KeepsItsTwoTimers)
{
    // Moves the test clock on, runs a single pass of the core and returns what that pass printed.
    const auto workAfter = [](uint64_t ms) {
        g_TestClock.Advance(ms);
        return ConsoleOf(OrvaCore_Work);
    };
    OrvaCore_Init(nullptr);
    EXPECT_EQ(ComID_ToString(g_OrvaCore.deviceID), kID);
    EXPECT_TRUE(g_OrvaCore.firstStart);

    // The check for updates is due at exactly 30,000 ms: 29,999 is too early and one more is
    // enough. Another 30,000 ms bring no second check.
    EXPECT_FALSE(Contains(workAfter(29'999), "Checking for OTA updates..."));
    EXPECT_TRUE(Contains(workAfter(1), "Checking for OTA updates..."));
    EXPECT_FALSE(Contains(workAfter(30'000), "Checking for OTA updates..."));

    // The delay counts from this call, by which time the clock has already advanced 60,000 ms. The
    // flag stays down at 4,999 ms and is raised at 5,000.
    OrvaCore_Reboot(5'000, OrvaCoreRebootReason::Manual);
    workAfter(4'999);
    EXPECT_FALSE(g_OrvaCore.reboot);
    workAfter(1);
    EXPECT_TRUE(g_OrvaCore.reboot);
}

} // namespace
