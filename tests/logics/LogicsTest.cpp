// The engine, with block types of the test's own.

#include "logics/Logics.h"
#include "Libs/Folder.h"
#include "Libs/Format.h"
#include "Libs/JSON/JsonGetters.h"
#include "Libs/MD5.h"
#include "core/worker/StateMachineWorker.h"
#include "logics/LogicsBlockType.h"
#include "support/Disk.h"
#include "support/Heap.h"
#include "support/JsonSupport.h"
#include "support/Support.h"

#include <climits>
#include <cmath>

namespace {

// Runs the engine on documents that a test writes to disk, and checks the running app, the files
// and the console. The fixture owns the engine and points `app` at its first app; a restart
// replaces both, so a probe reference taken earlier is dead by then. Blocks of type 9 are probes
// that add a step to their input and record their pulses, so wiring, order and constants show as
// plain numbers. Disposals collect in one list across tests, so a test that reads it clears it
// first.
std::vector<int> g_Disposed;

/// Gives its input plus "Step", and notes the pulses that it sees.
struct Probe {
    struct Stage {
        bool on = false;
        Operand<double> time;
    };

    LogicsBlock* block = nullptr;
    Input<double> input;
    std::array<Input<bool>, 12> bits;
    std::array<Stage, 2> stages;
    double output = 0;
    double step = 1;
    std::vector<int> pulses;

    // A name with a number in it stands for a whole array and counts from 1, so "Stage2Time" is
    // stages[1].time. "Stage%i" and "Stage%iTime" share the array but differ in direction and
    // type.
    static constexpr auto Ports()
    {
        return std::tuple{In("In", &Probe::input), In("Bit%u", &Probe::bits),
                          In("Stage%iTime", &Probe::stages, &Stage::time), Out("Stage%i", &Probe::stages, &Stage::on),
                          Out("Out", &Probe::output)};
    }

    void* FindOutput(LogicsPort port) { return port == LogicsPort{LogicsValueType::Decimal, "Late"} ? &step : nullptr; }
};

// A negative "Step" makes it fail with -2, which gives the tests a block of a known type that does
// not load. Constants that are not found leave step 1 and divisor 0.
int Probe_Initialize(Probe& probe, LogicsBlock& block)
{
    uint32_t divisor = 0;
    LogicsBlock_Read(block, "Divisor", divisor);
    block.workDivisor = static_cast<int32_t>(divisor);
    LogicsBlock_Read(block, "Step", probe.step);
    return probe.step < 0 ? -2 : 0;
}

void Probe_Work(Probe& probe, double /*now*/, int pulse)
{
    // An unconnected input counts as 0, so a probe on its own gives its step. A fed probe adds the
    // step to what its producer holds at that moment, which makes the order of work visible.
    probe.output = probe.input.Or(0) + probe.step;
    probe.pulses.push_back(pulse);
}

void Probe_Dispose(Probe& probe)
{
    g_Disposed.push_back(static_cast<int>(probe.block->id));
}

LogicsBlockType FindType(uint32_t number)
{
    return number == 9 ? BlockType<Probe_Initialize, Probe_Work, Probe_Dispose> : nullptr;
}

const std::string kUuid = "a9900000-0000-4000-8000-000000000001";
const std::string kPath = "Logics/apps/" + kUuid + ".wlogic";
// The storage of the block with id 1, since Block puts the id into the uuid as its last twelve
// digits.
const std::string kStorage = "Logics/storage/b10c0000-0000-4000-8000-000000000001.json";
const std::string kCopy = kPath + ".1700000000.commit";

std::string Block(int id, const std::string& more = "")
{
    return Format(R"({"id":%d,"type":9,"uuid":"b10c0000-0000-4000-8000-%012d"%s})", id, id, more.c_str());
}

std::string Wire(int producer, const char* output = "Out", const char* input = "In", const char* type = "DEC")
{
    return Format(R"({"type":"%s","name":"%s","output":"%s","block":%d})", type, input, output, producer);
}

std::string Fed(int id, const std::string& wires)
{
    return Block(id, R"(,"input":[)" + wires + "]");
}

// `file` stands between two commas and so may not be empty, while `more` brings its own leading
// comma. The hash starts with "s" true, so a test can tell that a commit made it false.
std::string Document(const std::string& blocks, const char* file = R"("name":"Plant")", const char* more = "")
{
    return Format(R"({"version":4,"hash":{"s":true}%s,"file":{"uuid":"%s",%s,"block":[%s]}})", more, kUuid.c_str(),
                  file, blocks.c_str());
}

// Around the entry under test stand one whose uuid is no text and a second one for the same block
// with step 99. The first is to be passed over and the second to lose, so a 99 means that the
// wrong entry was read.
std::string Settings(const char* entry)
{
    return Format(R"({"block":[{"uuid":7},{"uuid":"b10c0000-0000-4000-8000-000000000001"%s},
                               {"uuid":"b10c0000-0000-4000-8000-000000000001","data":{"Step":99}}]})",
                  entry);
}

class Engine : public testing::Test {
protected:
    Engine() { EXPECT_EQ(StateMachineWorker_Initialize(), 0); }
    ~Engine() override
    {
        // The engine goes first, while the worker that its tasks belong to is still there.
        engine.reset();
        StateMachineWorker_Dispose();
    }

    /// Starts the engine anew, and gives what it printed.
    std::string Restart()
    {
        // The old engine must be gone before the new one reads the folder: it writes unsaved
        // storage on disposal, and the new one is to find that.
        engine.reset();
        const std::string console = ConsoleOf([&] { EXPECT_EQ(Logics_Initialize("Logics", FindType, engine), 0); });
        app = LinkedList_GetFirst(engine->apps);
        return console;
    }

    std::string Start(const std::string& document)
    {
        WriteFile(kPath, document);
        return Restart();
    }

    int Commit(const std::string& document)
    {
        EXPECT_EQ(LogicsApp_SetFileData(*app, ParseJson(document)), 0);
        return LogicsApp_Commit(*app);
    }

    LogicsBlock& First() { return *app->blocks.at(0); }
    // The position counts the loaded blocks in file order and is not the id. Each record is a
    // Probe because FindType knows no other type.
    Probe& At(size_t position) { return LogicsBlock_GetRecord<Probe>(*app->blocks.at(position)); }
    static Json OnDisk(const std::string& path) { return jansson_parse(ReadFile(path)); }

    Owned<Logics> engine;
    LogicsApp* app = nullptr;
};

TEST_F(Engine, FindsPortsByTypeAndNameAlsoInRuns)
{
    using enum LogicsValueType;
    Start(Document(Block(1)));
    EXPECT_EQ(LogicsBlock_GetInput(First(), {Bool, "Bit1"}), &At(0).bits[0]);
    EXPECT_EQ(LogicsBlock_GetInput(First(), {Bool, "Bit12"}), &At(0).bits[11]);
    EXPECT_EQ(LogicsBlock_GetInput(First(), {Decimal, "Stage2Time"}), &At(0).stages[1].time);
    EXPECT_EQ(LogicsBlock_GetOutput(First(), {Bool, "Stage2"}), &At(0).stages[1].on);
    EXPECT_EQ(LogicsBlock_GetOutput(First(), {Decimal, "Late"}), &At(0).step);

    // No number, numbers outside 1 to 12, a trailing letter, and a number too large for an
    // integer. "In" does exist, but as a decimal, and "Stage1" is an output.
    for (const char* name : {"Bit", "Bit0", "Bit13", "Bit-1", "Bit1x", "Bit99999999999999999999999", "In", "Stage1"})
        EXPECT_EQ(LogicsBlock_GetInput(First(), {Bool, name}), nullptr) << name;
    for (const char* name : {"In", "Stage1", "Stage1Time", "out"})
        EXPECT_EQ(LogicsBlock_GetOutput(First(), {Decimal, name}), nullptr) << name;
}

TEST_F(Engine, WorksInFileOrderAndWiresToTheFirstOfAnId)
{
    // Two blocks have id 2, with steps 1 and 50, and block 3 feeds itself. The blocks work as
    // listed: 5, 2, 2, 1, 3.
    Start(Document(Fed(5, Wire(2)) + "," + Block(2) + "," + Block(2, R"(,"constant":{"Step":50})") + "," +
                   Fed(1, Wire(2)) + "," + Fed(3, Wire(3))));
    LogicsApp_Work(*app, 0, 1);
    EXPECT_EQ(At(0).output, 1); // Its producer comes later.
    // The first block 2 gave 1 just before, and 1 + 1 is 2; a wire to the second would give 51.
    EXPECT_EQ(At(3).output, 2);
    LogicsApp_Work(*app, 0, 2);
    EXPECT_EQ(At(0).output, 2);
    EXPECT_EQ(At(4).output, 2); // Fed by itself.

    g_Disposed.clear();
    engine.reset();
    EXPECT_EQ(g_Disposed, (std::vector{5, 2, 2, 1, 3}));
}

TEST_F(Engine, LeavesOutBadBlocksAndBadWires)
{
    const std::string console =
        Start(Document(Fed(1, Wire(1) + "," + Wire(1, "Stage1")) + "," +
                       Fed(2, Wire(1) + "," + Wire(1, "Out", "In", "INT") + "," + Wire(7) + R"(,{"block":1},3)") + "," +
                       Block(6, R"(,"constant":{"Step":-1})") +
                       R"(,{"id":7,"type":605,"uuid":""},{"type":9,"uuid":""},[],{"id":8,"type":9,"uuid":"../../x"})"));
    ASSERT_EQ(app->blocks.size(), 3u);
    // The second wire asks for a decimal "Stage1", which is a Bool output, and its failure also
    // undoes the good wire before it. The bad wires of block 2 leave its first one in place.
    EXPECT_FALSE(At(0).input.Connected());
    EXPECT_EQ(At(1).input.Get(), &At(0).output);
    EXPECT_STREQ(app->blocks[2]->uuid.text, "00000000-0000-0000-0000-000000000000");
    for (const char* line :
         {"Loaded block type #9 as blockID #1 into 0x", "Failed to load block type #9 as blockID #6",
          "Failed to load block type #605 as blockID #7",
          "connect output \"Stage1\" from block #1 to input \"In\" of block #1 (GetOutput returned False)\r\n",
          "connect output \"Out\" from block #1 to input \"In\" of block #2 (GetInput returned False)\r\n"})
        EXPECT_TRUE(Contains(console, line)) << line;
}

TEST_F(Engine, SettingsOverrideOnlyPersistentConstants)
{
    const char* const persistent = R"(,"constant":{"Step":5},"persistent":{"Step":21})";
    // `source` is what LogicsBlock_Read returns: 3 for the settings, 2 for the persistent default,
    // 1 for the constant, 0 for nothing found. Once the settings hold "data" for a persistent
    // constant, the default no longer counts: an empty node or the text "warm" leaves the probe at
    // its own 1, not at 21 or 5. An entry without "data" gives 21.
    const struct {
        const char *block, *entry;
        int source;
        double step;
    } cases[] = {
        {persistent, R"(,"data":{"Step":"19"})", 3, 19},
        {persistent, R"(,"data":{})", 0, 1},
        {persistent, R"(,"data":{"Step":"warm"})", 0, 1},
        {persistent, "", 2, 21},
        {R"(,"constant":{"Step":5})", R"(,"data":{"Step":19})", 1, 5},
    };
    for (const auto& c : cases) {
        Start(Document(Block(1, c.block)));
        ASSERT_EQ(LogicsApp_SetSettingsData(*app, ParseJson(Settings(c.entry))), 0);
        EXPECT_EQ(At(0).step, c.step) << c.entry;
        Restart();
        double step = 1;
        EXPECT_EQ(LogicsBlock_Read(First(), "Step", step), c.source) << c.entry;
        EXPECT_TRUE(JsonIs(LogicsApp_GetSettingsData(*app), Settings(c.entry)));
    }
}

TEST_F(Engine, PulsesDoNotCatchUpAndTheDivisorPicksAmongThem)
{
    Start(Document(Block(1) + "," + Block(2, R"(,"constant":{"Divisor":2})"), R"("pulseInterval":0.5)"));
    // Two calls to the worker work the app once: six rotations leave six entries in the first
    // probe.
    const auto rotate = [](MonotonicMs now) {
        for (int task = 0; task < 2; ++task)
            StateMachineWorker_Work(&now);
    };
    // The interval is 500 ms. The step from 1500 to 4500 spans six intervals but gives one pulse,
    // number 3, and the next is due at 5000, so 4501 brings none.
    for (const MonotonicMs now : {1000, 1499, 1500, 4500, 4501})
        rotate(now);
    // The next pulse starts again at 1 instead of overflowing.
    app->pulseCount = INT_MAX;
    rotate(5000);
    EXPECT_EQ(At(0).pulses, (std::vector{1, -1, 2, 3, -1, 1}));
    // With divisor 2 it works on pulse 2 alone, not on 1 or 3, and not on the calls without a
    // pulse.
    EXPECT_EQ(At(1).pulses, (std::vector{2}));
}

TEST_F(Engine, WritesStorageOncePerIntervalOnRequestAndAtTheEnd)
{
    Start(Document(Block(1), R"("storageInterval":10)"));
    const auto savedAt = [&](double now) {
        LogicsApp_Work(*app, now, kNoPulse);
        return JSON_getDouble(OnDisk(kStorage), "n", -1);
    };
    jansson_t* value = nullptr;
    // -1 before the block has stored anything; a name missing from existing storage gives -2, as
    // the last line checks.
    EXPECT_EQ(LogicsBlock_GetStorageValue(First(), "n", value), -1);
    EXPECT_EQ(LogicsBlock_SetStorage_WLDEC(First(), "n", 1), 0);
    EXPECT_EQ(savedAt(100), 1);
    EXPECT_EQ(LogicsBlock_SetStorage_WLDEC(First(), "n", 1), 1);
    EXPECT_EQ(LogicsBlock_SetStorage_WLDEC(First(), "n", NAN), -1);

    LogicsBlock_SetStorageValue(First(), "on", true, Flush::Now);
    LogicsBlock_SetStorage_WLDEC(First(), "n", 2); // The later store decides.
    // The last write was at 100, so the interval of 10 s ends at 110, and the flush asked for
    // before is gone with the later store.
    EXPECT_EQ(savedAt(109.9), 1);
    EXPECT_EQ(savedAt(110), 2);

    First().workDivisor = kOnPulsesOnly; // The storage does not wait for a pulse.
    ASSERT_EQ(Folder_Move("Logics/storage", "away"), 0);
    // With the folder away the write fails and no file is found. The request stays open, so the
    // turn at 112 writes the value, long before 120.
    LogicsBlock_SetStorage_WLDEC(First(), "n", 3, Flush::Now);
    EXPECT_EQ(savedAt(111), -1);
    ASSERT_EQ(Folder_Move("away", "Logics/storage"), 0);
    EXPECT_EQ(savedAt(112), 3);

    // No work follows this store, so only the disposal in Restart can have written it.
    LogicsBlock_SetStorage_WLDEC(First(), "n", 4);
    Restart();
    double n = 0;
    bool on = false;
    EXPECT_TRUE(LogicsBlock_Restore(First(), "n", n) && LogicsBlock_Restore(First(), "on", on));
    EXPECT_TRUE(n == 4 && on);
    EXPECT_TRUE(Contains(ConsoleOf([&] { LogicsBlock_Restore(First(), "m", n); }), "LogicsBlock_GetStorageValue: -2"));
}

TEST_F(Engine, SkipsWhatIsNoGoodApp)
{
    const std::pair<const char*, const char*> cases[] = {
        {"{", "Failed to load Logics application"},
        {R"({"version":5,"file":{"block":[]}})", "Errorcode: -2"},
        {R"({"version":3,"block":[]})", "Errorcode: -3"},
        {R"({"version":3,"file":{"block":{}}})", "Errorcode: -4"},
    };
    // Each holds a good document, so one wrongly taken for an app would make `app` non-null below:
    // other endings, an empty name, a file one folder down.
    for (const char* name : {"a.wlogic.save", "a.wlogic.1.commit", ".wlogic", "folder.wlogic/a.wlogic"})
        WriteFile(std::string("Logics/apps/") + name, Document(""));
    for (const auto& [document, message] : cases) {
        EXPECT_TRUE(Contains(Start(document), message)) << document;
        EXPECT_EQ(app, nullptr);
        EXPECT_EQ(ReadFile(kPath), document);
    }
    Start(Document(Block(1), R"("enabled":false)"));
    EXPECT_EQ(Logics_GetApplication(*engine, kUuid), app);
    EXPECT_EQ(app->blocks.size(), 1u);
    EXPECT_EQ(app->name, "NoName!");
}

TEST_F(Engine, AFileNamedByAUuidRunsUnderItAndNoOtherFileTakesIt)
{
    // Copies that a tool made under a new uuid, and a file of another name: each names the app of `kPath`.
    const std::string other = "a9900000-0000-4000-8000-000000000002";
    const std::string copy = "Logics/apps/" + other + ".wlogic";
    const std::string zero = "00000000-0000-0000-0000-000000000000"; // A uuid like any other.
    const std::string zeroCopy = "Logics/apps/" + zero + ".wlogic";
    const std::string named = "Logics/apps/plant.wlogic";
    const std::string document = Document(Block(1));
    WriteFile(copy, document);
    WriteFile(zeroCopy, document);
    WriteFile(named, document);
    // A file whose name is a uuid runs under that uuid whatever its document says. "plant" is no
    // uuid, so its document decides, and `kPath` has that uuid already.
    const std::string console = Start(document);
    EXPECT_TRUE(Contains(console, "\"" + named + "\" is left out: " + kUuid + " runs already")) << console;
    EXPECT_EQ(engine->apps.m_Count, 3);
    EXPECT_EQ(Logics_GetApplication(*engine, kUuid)->path, kPath);
    ASSERT_NE(Logics_GetApplication(*engine, zero), nullptr);
    EXPECT_EQ(Logics_GetApplication(*engine, zero)->path, zeroCopy);

    app = Logics_GetApplication(*engine, other);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->path, copy);
    // Only the document in memory gets the new uuid; the file stays as the tool wrote it until a
    // commit writes it anew.
    EXPECT_STREQ(JSON_getString(app->document, "file/uuid", ""), other.c_str());
    EXPECT_EQ(ReadFile(copy), document);
    EXPECT_EQ(ReadFile(named), document);

    // A version that names another uuid does not move it either, and its file names the app that it runs as.
    ASSERT_EQ(Commit(Document(Block(1) + "," + Block(2))), 0);
    EXPECT_STREQ(app->uuid.text, other.c_str());
    EXPECT_EQ(app->blocks.size(), 2u);
    EXPECT_EQ(engine->apps.m_Count, 3);
    EXPECT_STREQ(JSON_getString(OnDisk(copy), "file/uuid", ""), other.c_str());

    // Alone, a file of another name runs under the uuid of its document.
    ASSERT_EQ(std::remove(kPath.c_str()), 0);
    Restart();
    EXPECT_EQ(engine->apps.m_Count, 3);
    EXPECT_NE(Logics_GetApplication(*engine, zero), nullptr);
    EXPECT_EQ(Logics_GetApplication(*engine, kUuid)->path, named);
}

TEST_F(Engine, RepairsItsSettingsAndNamesTheFolderThatFails)
{
    // Bad settings do not stop the engine: it reports them once and replaces the file, so the
    // second start has nothing to report.
    WriteFile("Logics/settings.json", R"({"version":3})");
    EXPECT_TRUE(Contains(Restart(), "Error -2 when reading Logics settings, standard settings is used!"));
    EXPECT_EQ(ReadFile("Logics/settings.json"), "{\n \"version\": 4\n}");
    EXPECT_FALSE(Contains(Restart(), "Logics settings"));

    WriteFile("file", "");
    EXPECT_EQ(Logics_Initialize("file/Logics", FindType, engine), -2);
}

TEST_F(Engine, ImportsATemplateUnderANewUuidWithItsSettings)
{
    WriteFile(kPath + ".settings", Settings(R"(,"data":{"Step":19})"));
    // The "template" node turns loading into an import: the app moves to a new uuid and file name,
    // and the settings beside the old file come along.
    Start(Document(Block(1, R"(,"persistent":{"Step":2})"), R"("version":6)", R"(,"template":{"active":true})"));
    const std::string imported = app->uuid.text;
    EXPECT_NE(imported, kUuid);
    EXPECT_FALSE(PathExists(kPath));

    const Json saved = OnDisk("Logics/apps/" + imported + ".wlogic");
    EXPECT_EQ(JSON_getInt(saved, "file/version", 0), 7);
    EXPECT_EQ(JSON_getInt(saved, "hash/t", 0), 1'700'000'000);
    // The hash covers the dumped "file" node alone, so it has to be taken after the version went
    // from 6 to 7.
    EXPECT_STREQ(JSON_getString(saved, "hash/h", ""),
                 MD5_HashToString(AsBytes(DumpJson(jansson_object_get(saved, "file")))));

    Restart();
    EXPECT_EQ(engine->apps.m_Count, 1);
    EXPECT_EQ(app->uuid.text, imported);
    EXPECT_EQ(At(0).step, 19);
}

TEST_F(Engine, CommitSwapsTheAppAndKeepsTheOldFile)
{
    const std::string old = Document(Block(1));
    const std::string next = Document(Block(1) + "," + Block(2), R"("name":"Boiler")");
    Start(old);
    EXPECT_STREQ(LogicsApp_GetFullName(*app), "Plant");
    LogicsBlock_SetStorage_WLDEC(First(), "n", 4);

    ASSERT_EQ(LogicsApp_SetFileData(*app, ParseJson(next)), 0);
    EXPECT_TRUE(JsonIs(LogicsApp_GetFileData(*app), next));
    EXPECT_EQ(app->blocks.size(), 1u);

    ASSERT_EQ(LogicsApp_Commit(*app), 0);
    EXPECT_EQ(app->blocks.size(), 2u);
    EXPECT_STREQ(LogicsApp_GetFullName(*app), "Boiler");
    EXPECT_FALSE(JSON_getBool(LogicsApp_GetFileData(*app), "hash/s", true));
    EXPECT_EQ(ReadFile(kCopy), old);
    EXPECT_FALSE(PathExists(kPath + ".save") || PathExists(kPath + ".tmp"));
    // The old blocks wrote their storage before they made way; the app never worked in this test,
    // so nothing else could have saved the 4.
    EXPECT_TRUE(JsonIs(OnDisk(kStorage), R"({"n":4.0})"));
}

TEST_F(Engine, AFailedEditCostsNeitherTheAppNorItsFiles)
{
    const std::string old = Document(Block(1));
    Start(old);
    g_Disposed.clear();
    EXPECT_EQ(LogicsApp_Commit(*app), -1);
    EXPECT_EQ(Commit(R"({"version":4,"file":{"block":[]}})"), -2);
    EXPECT_EQ(Commit(R"({"version":5,"hash":{},"file":{"block":[]}})"), -5);
    EXPECT_EQ(Commit(R"({"version":4,"hash":{},"file":{}})"), -5);
    EXPECT_FALSE(PathExists(kCopy));

    // A folder with something in it cannot be replaced by a rename, so the copy of the commit and
    // that of the deletion both fail.
    WriteFile(kCopy + "/in the way", "");
    WriteFile(kPath + ".1700000000.delete/in the way", "");
    EXPECT_EQ(Commit(Document("")), -6);
    EXPECT_EQ(LogicsApp_Delete(*app), -1);
    EXPECT_EQ(ReadFile(kPath), old);
    EXPECT_TRUE(PathExists(kPath + ".save"));
    EXPECT_FALSE(PathExists(kPath + ".tmp"));

    // The file can no longer be loaded, so the settings cannot be applied, and the running app
    // must not be given up for them.
    WriteFile(kPath, "{}");
    EXPECT_EQ(LogicsApp_SetSettingsData(*app, ParseJson("{}")), -4);
    EXPECT_TRUE(g_Disposed.empty());
}

TEST_F(Engine, ACommitThatFailsAtAnyRenameMayBeTriedAgain)
{
    const std::string old = Document(Block(1));
    Start(old);
    ASSERT_EQ(LogicsApp_SetFileData(*app, ParseJson(Document(""))), 0);

    const std::tuple<FileCall, int, int> steps[] = {
        {FileCall::Rename, 1, -4}, // ".tmp"
        {FileCall::Rename, 2, -6}, // the dated copy
        {FileCall::Move, 1, -6},   // the new version into place
    };
    for (const auto& [call, nth, code] : steps) {
        const FailingFileCall failure(call, nth);
        EXPECT_EQ(LogicsApp_Commit(*app), code);
        EXPECT_EQ(ReadFile(kPath), old);
        // The app's file and its ".save". In the third case the old file had already moved to its
        // dated copy, so it must have been put back.
        EXPECT_EQ(CountEntries("Logics/apps"), 2u);
        EXPECT_EQ(app->blocks.size(), 1u);
    }
    EXPECT_EQ(LogicsApp_Commit(*app), 0);
    EXPECT_TRUE(app->blocks.empty());
}

TEST_F(Engine, ACommitWhoseReloadFailsSaysSo)
{
    Start(Document(Block(1)));
    const std::string imported =
        Document(Block(1) + "," + Block(2), R"("name":"Plant")", R"(,"template":{"active":true})");
    ASSERT_EQ(LogicsApp_SetFileData(*app, ParseJson(imported)), 0);
    {
        const FailingFileCall failure(FileCall::Rename, 3); // After ".tmp" and the dated copy: the imported app's save.
        // Unlike the earlier codes, -7 comes after the files were swapped: the new version runs
        // and the dated copy stays.
        EXPECT_EQ(LogicsApp_Commit(*app), -7);
        EXPECT_TRUE(failure.Happened());
    }
    EXPECT_EQ(app->blocks.size(), 2u);
    EXPECT_TRUE(PathExists(kCopy));
}

TEST_F(Engine, ANewAppGetsItsFileByCommitAndLeavesItByDelete)
{
    Restart();
    const Json document = ParseJson(Document(Block(1)));
    ASSERT_EQ(Logics_LoadApplication(*engine, {.document = document}, &app), 0);
    EXPECT_EQ(LogicsApp_SetFileData(*app, document), 1);
    ASSERT_EQ(LogicsApp_SetFileData(*app, document, kPath), 0);
    ASSERT_EQ(LogicsApp_Commit(*app), 0);
    EXPECT_FALSE(PathExists(kCopy));

    ASSERT_EQ(LogicsApp_SetFileData(*app, document), 0);
    ASSERT_EQ(LogicsApp_Delete(*app), 0);
    EXPECT_EQ(Logics_GetApplication(*engine, kUuid), nullptr);
    EXPECT_FALSE(PathExists(kPath) || PathExists(kPath + ".save"));
    EXPECT_TRUE(PathExists(kPath + ".1700000000.delete"));
    for (int pass = 0; pass < 4; ++pass)
        StateMachineWorker_Work(); // Its task must not run again.
}

TEST_F(Engine, AChildAppInheritsAndHasNoTask)
{
    Start(Document("", R"("name":"Plant","storageInterval":7)"));
    const std::string block = Block(1, R"(,"constant":{"Name":"Temp"},"persistent":{"Step":2})");
    const Json page = ParseJson(R"({"version":3,"name":"Room","block":[)" + block + "]}");
    const Json settings = ParseJson(Settings(R"(,"data":{"Step":19})"));
    // A local, so the child is gone before the fixture disposes of the parent it refers to.
    Owned<LogicsApp> child;
    ASSERT_EQ(LogicsApp_Initialize(*engine, {.document = page, .settings = settings, .parent = app}, child), 0);

    EXPECT_STREQ(LogicsApp_GetFullName(*child), "Plant/Room");
    EXPECT_EQ(child->storageIntervalS, 7);
    EXPECT_FALSE(child->task);
    EXPECT_EQ(LogicsApp_SetSettingsData(*child, settings), -1);
    EXPECT_EQ(LogicsApp_GetBlockByTypeAndName(*child, 8, "Temp"), nullptr);
    LogicsBlock* found = LogicsApp_GetBlockByTypeAndName(*child, 9, "Temp");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(LogicsApp_GetBlockByUUID(*child, found->uuid.text), found);
    EXPECT_EQ(LogicsBlock_GetRecord<Probe>(*found).step, 19);
}

TEST_F(Engine, SurvivesEveryFailedAllocationAtStart)
{
    WriteFile(kPath, Document(Block(1) + "," + Fed(2, Wire(1))));
    // Repeats the start with one allocation failing each time. Either code is fine, but an engine
    // that starts with parts missing must still work its apps, and the reset lets the next round
    // begin without an engine.
    const size_t failures = FailEachAllocation([&](const FailingAllocation&) {
        if (Logics_Initialize("Logics", FindType, engine) == 0)
            for (LogicsApp& loaded : engine->apps)
                LogicsApp_Work(loaded, 0, 1);
        engine.reset();
    });
    EXPECT_GT(failures, 6u);
}

} // namespace
