#include "Libs/Format.h"
#include "Libs/MD5.h"
#include "core/apps/Args.h"
#include "network/cloud/update/UpdaterQmod.h"
#include "support/Disk.h"
#include "support/ServiceTest.h"
#include "support/network/TestAuthority.h"
#include "support/network/TestServers.h"

#include <cstdio>
#include <cstring>
#include <elf.h>
#include <link.h>
#include <optional>
#include <unistd.h>

namespace {

using Reply = HTTPTestReply;
using State = Updater::State;

constexpr const char* kAppID = "80e122a8-9a80-419f-925b-37e23ce5cf04";
const std::string kFolder = "/devices/a3d1e733-06cb-4741-8570-15393e262402/hw0/stable/";
/// Room for a few builds: the board's is linked statically.
constexpr const char* kDiskSize = "4m";
/// The smallest page that a kernel maps programs by.
constexpr size_t kPageBytes = 4096;

/// A sound build: a program that the kernel loads as it loaded this test program, and a shared library built alike.
/// Both are read as the test program starts, before any test mounts a folder over them.
const std::string kBuild = ReadFile(SAMPLE_PROGRAM);
const std::string kLibrary = ReadFile(SAMPLE_LIBRARY);

/// The samples are of this machine, so their fields are in this program's class and byte order.
ElfW(Ehdr) HeaderOf(const std::string& file)
{
    ElfW(Ehdr) header{};
    std::memcpy(&header, file.data(), sizeof header);
    return header;
}

/// `file` with its ELF header changed by `change`.
template <class Change>
std::string WithHeader(std::string file, Change change)
{
    ElfW(Ehdr) header = HeaderOf(file);
    change(header);
    std::memcpy(file.data(), &header, sizeof header);
    return file;
}

/// `file` with each of its program headers of `type` changed by `change`, which is given their offsets in the file.
template <class Change>
std::string WithProgramHeaders(std::string file, uint32_t type, Change change)
{
    const ElfW(Ehdr) header = HeaderOf(file);
    int changed = 0;
    for (size_t i = 0; i < header.e_phnum; ++i) {
        char* at = file.data() + header.e_phoff + i * sizeof(ElfW(Phdr));
        ElfW(Phdr) entry{};
        std::memcpy(&entry, at, sizeof entry);
        if (entry.p_type != type)
            continue;
        change(entry);
        std::memcpy(at, &entry, sizeof entry);
        ++changed;
    }
    EXPECT_GT(changed, 0) << "no program header of type " << type;
    return file;
}

/// The sample, naming a loader that this machine lacks: a program that names one names another, and a static program,
/// which names none, the content of its note.
std::string WithAnotherLoader(const std::string& program)
{
    if (HeaderOf(program).e_type == ET_EXEC)
        return WithProgramHeaders(program, PT_NOTE, [](ElfW(Phdr) & entry) { entry.p_type = PT_INTERP; });
    size_t path = 0;
    std::string renamed =
        WithProgramHeaders(program, PT_INTERP, [&](const ElfW(Phdr) & entry) { path = entry.p_offset; });
    renamed[path + 1] ^= 0x20; // "/lib..." becomes "/Lib..."
    return renamed;
}

std::string HashOf(std::string_view file)
{
    return MD5_HashToString(AsBytes(file));
}

class Update : public ServiceTest {
protected:
    Update()
    {
        authority.InstallAsSystemBundle();
        WriteFile("OrvaController", "old");
        tmp.emplace("/tmp", kDiskSize);
        EXPECT_EQ(UpdaterQmod_Initialize(), 0);
        Rotate();
    }

    ~Update() override { UpdaterQmod_Dispose(); }

    void List(std::initializer_list<const char*> names)
    {
        Json list = jansson_array();
        for (const char* name : names)
            Json_Append(list, jansson_object({{"name", name}}));
        server.replies[kFolder + "?json=true"] = Reply::Ok(DumpJson(jansson_object({{"list", list}})));
    }

    void Publish(const std::string& build, const std::string& file = kBuild)
    {
        server.replies[kFolder + build + ".bin"] = Reply::Ok(file);
        server.replies[kFolder + build + ".bin.hash"] = Reply::Ok(HashOf(file));
    }

    void Configure(const char* settings) { ASSERT_EQ(App_SetConfig(*g_UpdaterQmod->app, ParseJson(settings)), 0); }

    static bool Reaches(State state)
    {
        return RunUntil([=] { return g_UpdaterQmod->updater->state == state; }, 30'000);
    }

    /// Leaves a checked download in /tmp.
    void DownloadNewBuild()
    {
        List({"132270.bin"});
        Publish("132270");
        ASSERT_TRUE(Reaches(State::Validated));
    }

    TestAuthority authority;
    const TestCertificate certificate = authority.Issue("localhost");
    HTTPTestServer server{443, &certificate};
    std::optional<SmallDisk> tmp;
};

TEST_F(Update, CompletesItsSettings)
{
    Configure(R"({"channel": "beta", "interval": null})");
    EXPECT_TRUE(JsonIs(g_UpdaterQmod->updater->settings, R"({"version": 1, "url": "https://localhost/devices",
                                                            "channel": "beta", "release": 0, "interval": 600})"));
    EXPECT_TRUE(ReplyIs(tool.Call(AppChannels(kAppID), "Discover"), 0, R"({"version": 1})"));
}

TEST_F(Update, InstallsTheNewestBuildAndAsksForAReboot)
{
    List({"99.bin", "132271.bin.hash", "132270.bin", "132999.txt", "x132998.bin", "-1.bin", "99999999999.bin"});
    Publish("132271");
    ASSERT_TRUE(Reaches(State::Rebooting));

    EXPECT_EQ(ReadFile("OrvaController"), kBuild);
    EXPECT_EQ(access("OrvaController", X_OK), 0);
    EXPECT_EQ(CountEntries("/tmp"), 0U);
    EXPECT_EQ(g_OrvaCore.rebootReason, OrvaCoreRebootReason::SoftwareUpdate);
    EXPECT_EQ(g_OrvaCore.rebootDeadline, g_TestClock.monotonic + 5000);
}

TEST_F(Update, InstallsAPinnedOlderBuildIntoTheNamedFile)
{
    ASSERT_EQ(Args_Add("filename", "/tmp/program"), 0);
    Configure(R"({"release": 132269})");
    RunFor(10'000, 100);
    EXPECT_TRUE(server.requests.empty());

    Publish("132100");
    Configure(R"({"release": 132100})");
    ASSERT_TRUE(Reaches(State::Rebooting));
    EXPECT_EQ(ReadFile("/tmp/program") + ReadFile("OrvaController"), kBuild + "old");
    EXPECT_EQ(access("/tmp/program", X_OK), 0);
}

TEST_F(Update, DoesNotInstallAReleaseWhosePinCouldNotBeSaved)
{
    Configure(R"({"release": 132269})");
    Publish("132100");
    {
        const FailingFileCall failure(FileCall::Sync);
        EXPECT_TRUE(ReplyIs(tool.Call(AppChannels(kAppID), "write_config", R"({"config": {"release": 132100}})"), -4));
    }
    RunFor(10'000, 100);
    EXPECT_TRUE(server.requests.empty());
}

TEST_F(Update, TriesAPinnedBuildThatFailedAgainAfterTheIntervalOrANewStart)
{
    const std::string build = kFolder + "132100.bin";
    const auto downloads = [&] { return std::ranges::count(server.requests, build, &HTTPTestRequest::target); };
    const struct {
        const char* fault;
        Reply file, hash;
    } cases[] = {
        {"a wrong hash", Reply::Ok(kBuild), Reply::Ok(std::string(32, '0'))},
        {"a missing file", Reply::With(404), Reply::Ok(HashOf(kBuild))},
        {"a file that is no program", Reply::Ok("abc"), Reply::Ok(HashOf("abc"))},
    };
    Configure(R"({"release": 132100, "interval": 60})");
    for (const auto& c : cases) {
        server.replies[build] = c.file;
        server.replies[build + ".hash"] = c.hash;
        server.requests.clear();
        SetEnabled(kAppID, false);
        SetEnabled(kAppID, true);
        ASSERT_TRUE(Reaches(State::Failed)) << c.fault;
        EXPECT_EQ(downloads(), 1) << c.fault;
        RunFor(55'000, 500);
        EXPECT_EQ(downloads(), 1) << c.fault;
        EXPECT_FALSE(PathExists("/tmp/update.bin")) << c.fault;
        EXPECT_EQ(ReadFile("OrvaController"), "old") << c.fault;
        EXPECT_TRUE(RunUntil([&] { return downloads() == 2; }, 10'000)) << c.fault;
    }
}

TEST_F(Update, PutsNothingButAProgramForThisMachineInPlace)
{
    const auto changed = [](size_t at, uint8_t bits) {
        std::string file = kBuild;
        file[at] = static_cast<char>(file[at] ^ bits);
        return file;
    };
    const bool isStatic = HeaderOf(kBuild).e_type == ET_EXEC;
    // An offset that comes past the end of the file only by wrapping around.
    const auto wrapping = static_cast<decltype(ElfW(Phdr)::p_offset)>(-kBuild.size() / 2);
    // Loaded a little further into its page than it stands in the file: the kernel maps whole pages of the file.
    const auto shifted = [](ElfW(Phdr) & e) {
        e.p_vaddr += 16;
        e.p_paddr += 16;
    };
    const auto shiftedUnaligned = [&](ElfW(Phdr) & e) {
        shifted(e);
        e.p_align = 1;
    };
    const struct {
        const char* file;
        std::string content;
        std::string reason;
    } cases[] = {
        {"an error page", "<html>Forbidden</html>", "not an ELF file"},
        {"a header cut short", kBuild.substr(0, EI_NIDENT + 20), "not an ELF file"},
        {"another class", changed(EI_CLASS, 3), "another class"},
        {"another byte order", changed(EI_DATA, 3), "another byte order"},
        {"an object file", WithHeader(kBuild, [](auto& h) { h.e_type = ET_REL; }), "not an executable"},
        {"the other kind", WithHeader(kBuild, [&](auto& h) { h.e_type = isStatic ? ET_DYN : ET_EXEC; }),
         "another kind of executable"},
        {"a shared library", kLibrary, isStatic ? "another kind of executable" : "another loader"},
        {"another machine", WithHeader(kBuild, [](auto& h) { h.e_machine ^= 0x40; }), "another machine"},
        {"another ABI", WithHeader(kBuild, [](auto& h) { h.e_flags ^= EF_MIPS_ABI2; }), "other flags for the machine"},
        {"another loader", WithAnotherLoader(kBuild), "another loader"},
        {"the first 64 bytes", kBuild.substr(0, 64), "its program headers lie outside the file"},
        {"program headers past the end", WithHeader(kBuild, [&](auto& h) { h.e_phoff = wrapping; }),
         "its program headers lie outside the file"},
        {"program headers of another size", WithHeader(kBuild, [](auto& h) { h.e_phentsize += 4; }),
         "no program headers that can be loaded"},
        {"more program headers than a page holds",
         WithHeader(kBuild, [](auto& h) { h.e_phnum = kPageBytes / sizeof(ElfW(Phdr)) + 1; }),
         "no program headers that can be loaded"},
        {"the first half", kBuild.substr(0, kBuild.size() / 2), "a segment lies outside the file"},
        {"a segment past the end", WithProgramHeaders(kBuild, PT_LOAD, [&](auto& e) { e.p_offset = wrapping; }),
         "a segment lies outside the file"},
        {"a segment larger in the file than in memory",
         WithProgramHeaders(kBuild, PT_LOAD, [](auto& e) { e.p_memsz = e.p_filesz - 1; }),
         "a segment larger in the file than in memory"},
        {"a segment out of step with its pages", WithProgramHeaders(kBuild, PT_LOAD, shifted),
         "a segment out of step with its pages"},
        {"the same, claiming no alignment", WithProgramHeaders(kBuild, PT_LOAD, shiftedUnaligned),
         "a segment out of step with its pages"},
        {"nothing to load", WithProgramHeaders(kBuild, PT_LOAD, [](auto& e) { e.p_type = PT_NULL; }),
         "nothing to load"},
    };
    for (const auto& c : cases) {
        SetEnabled(kAppID, false);
        SetEnabled(kAppID, true);
        List({"132270.bin"});
        Publish("132270", c.content);
        bool failed = false;
        const std::string console = ConsoleOf([&] { failed = Reaches(State::Failed); });
        ASSERT_TRUE(failed) << c.file;
        EXPECT_TRUE(Contains(console, "Hash match")) << c.file;
        EXPECT_TRUE(Contains(console, "Not a program for this controller (" + c.reason + ")")) << c.file;
        EXPECT_FALSE(PathExists("/tmp/update.bin")) << c.file;
        EXPECT_EQ(ReadFile("OrvaController"), "old") << c.file;
    }
    EXPECT_EQ(g_OrvaCore.rebootDeadline, 0U);
}

TEST_F(Update, KnowsTheRunningProgramAlsoOnceItsFileIsOutOfReach)
{
    // As under an emulator that opens the running program by its path, when a folder has been mounted over that path.
    const SmallDisk hidden("/proc");
    List({"132270.bin"});
    Publish("132270");
    ASSERT_TRUE(Reaches(State::Rebooting));
    EXPECT_EQ(ReadFile("OrvaController"), kBuild);
}

TEST_F(Update, ListsAgainOnlyAfterTheIntervalWhateverTheListGaveAndAtOnceOnANewStart)
{
    // A fleet would otherwise ask every two seconds for as long as the folder is missing or empty.
    const struct {
        const char* answer;
        Reply list;
    } cases[] = {
        {"a refusal", Reply::With(403)},
        {"a page that is no list", Reply::Ok("<html>")},
        {"an empty list", Reply::Ok(R"({"list": []})")},
        {"no newer build", Reply::Ok(R"({"list": [{"name": "132269.bin"}]})")},
    };
    for (const auto& c : cases) {
        server.replies[kFolder + "?json=true"] = c.list;
        server.requests.clear();
        SetEnabled(kAppID, false);
        SetEnabled(kAppID, true);
        ASSERT_TRUE(RunUntil([&] { return server.requests.size() == 1; }, 5000)) << c.answer;
        RunFor(595'000, 500);
        EXPECT_EQ(server.requests.size(), 1U) << c.answer;
        EXPECT_TRUE(RunUntil([&] { return server.requests.size() == 2; }, 10'000)) << c.answer;
    }
}

TEST_F(Update, ListsAnotherFolderAtOnce)
{
    server.replies[kFolder + "?json=true"] = Reply::With(403);
    ASSERT_TRUE(RunUntil([&] { return server.requests.size() == 1; }, 5000));
    Configure(R"({"interval": 600})"); // The same folder waits.
    RunFor(10'000, 500);
    EXPECT_EQ(server.requests.size(), 1U);
    Configure(R"({"channel": "beta"})");
    EXPECT_TRUE(RunUntil([&] { return server.requests.size() == 2; }, 5000));
}

TEST_F(Update, FetchesNothingInTheClear)
{
    HTTPTestServer plain(80);
    for (const char* settings : {R"({"url": "http://localhost"})", R"({"url": "http://localhost", "release": 5})"}) {
        Configure(settings);
        EXPECT_TRUE(Reaches(State::Failed) && Reaches(State::Idle));
    }
    EXPECT_EQ(Updater_ValidateVersion(*g_UpdaterQmod->updater, 5), -2);
    RunFor(100);
    EXPECT_TRUE(plain.connections.empty());
}

TEST_F(Update, KeepsTheOldProgramWhicheverStepOfTheReplacementFails)
{
    const SmallDisk flash("flash", kDiskSize);
    ASSERT_EQ(Args_Add("filename", "flash/program"), 0);
    const struct {
        const char* step;
        std::optional<FileCall> failing;
        int n;
    } cases[] = {
        // The first of each kind is the try to move the download, which cannot cross into another file system.
        {"the copy is not made executable", FileCall::Chmod, 2},
        {"the copy does not take the program's name", FileCall::Move, 2},
        {"the disk fills up", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        WriteFile("flash/program", "old");
        SetEnabled(kAppID, false);
        SetEnabled(kAppID, true);
        DownloadNewBuild();
        if (!c.failing)
            flash.Fill();
        {
            std::optional<FailingFileCall> failure;
            if (c.failing)
                failure.emplace(*c.failing, c.n);
            ASSERT_TRUE(Reaches(State::Failed)) << c.step;
            EXPECT_TRUE(!failure || failure->Happened()) << c.step;
        }

        EXPECT_EQ(ReadFile("flash/program"), "old") << c.step;
        EXPECT_EQ(CountEntries("flash"), c.failing ? 1U : 2U) << c.step; // With the filler on a full disk.
        EXPECT_FALSE(PathExists("/tmp/update.bin")) << c.step;
        EXPECT_EQ(g_OrvaCore.rebootDeadline, 0U) << c.step;
    }
}

TEST_F(Update, CanBeDisabledInTheMiddleOfADownload)
{
    List({"132270.bin"});
    server.replies[kFolder + "132270.bin"] = Reply::CutShort("abcdef");
    server.replies[kFolder + "132270.bin"].close = false;
    ASSERT_TRUE(RunUntil([] { return CountEntries("/tmp") == 1; }));

    SetEnabled(kAppID, false);
    EXPECT_EQ(CountEntries("/tmp"), 0U);
    RunFor(40'000, 500);
    SetEnabled(kAppID, true);
    DownloadNewBuild();
}

} // namespace
