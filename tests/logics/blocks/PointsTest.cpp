// The point blocks and the inline page.

#include "Libs/Format.h"
#include "devices/g2io/G2IODevice.h"
#include "devices/g2io/G2IOQmod.h"
#include "devices/virtual/VirtualManager.h"
#include "logics/LogicsQmod.h"
#include "logics/blocks/BlockTest.h"
#include "logics/blocks/BlockTypes.h"
#include "support/Heap.h"
#include "support/ServiceTest.h"

namespace {

enum : int { kPage, kBooleanInput = 2, kBooleanOutput, kDecimalInput, kDecimalOutput, kStringInput, kStringOutput };
constexpr int kMath = 701;

// Id 1 gives the same UUID as the fixture's own block, which lets the tests find that block in
// console texts.
std::string BlockUuid(int id)
{
    return Format("b10c0000-0000-4000-8000-%012d", id);
}

std::string Feed(const char* type, const char* input, int producer, const char* output)
{
    return Format(R"({"type":"%s","name":"%s","block":%d,"output":"%s"})", type, input, producer, output);
}

// The parts are pasted in as they are, so they must already be valid JSON, and `more` has to begin
// with its own comma.
std::string Block(int id, int type, const std::string& constants, const std::string& feeds = "",
                  const std::string& more = "")
{
    return Format(R"({"id":%d,"type":%d,"uuid":"%s","constant":{%s},"input":[%s]%s})", id, type, BlockUuid(id).c_str(),
                  constants.c_str(), feeds.c_str(), more.c_str());
}

// An element may itself be a list, as PlusOne is, so several blocks can go in as one element.
std::string List(std::initializer_list<std::string> elements)
{
    std::string text;
    for (const std::string& element : elements)
        text += (text.empty() ? "" : ",") + element;
    return text;
}

std::string Page(int id, const std::string& blocks, const std::string& feeds = "", const std::string& constants = "")
{
    return Block(id, kPage, constants, feeds, R"(,"pageData":{"version":4,"name":"Page","block":[)" + blocks + "]}");
}

/// The content of a page whose "Out" is its "In" plus 1.
std::string PlusOne(const std::string& constants = "")
{
    // Takes the ids 11 to 13, so other blocks on the same page need different ones. `constants`
    // goes behind the name of the "In" block and must begin with a comma.
    return List({Block(11, kDecimalInput, R"("Name":"In")" + constants),
                 Block(12, kMath, "", Feed("DEC", "Input1", 11, "Value"), R"(,"persistent":{"Input2":1})"),
                 Block(13, kDecimalOutput, R"("Name":"Out")", Feed("DEC", "Value", 12, "Output"))});
}

using LocalPoints = BlockTest;

TEST_F(LocalPoints, NeedNoServiceAndKeepTheirLastValue)
{
    // A constant "Value" does not set the point: these inputs start at false or 0.
    Check(kBooleanInput, {{"Value=true", "", "Value=false Error=false"}});
    Check(kDecimalInput, {{"Scope=2 Value=5", "", "Value=0"}, {"Scope=7", "", "Value=0"}, {"Scope=-1", "", "Value=0"}});
    Check(kBooleanOutput, {{"Scope=1", "Value=true", "Value=true Online=false Error=false"}});
    Load(kStringOutput);
    Play({{0, "Value='on'", "Value='on'"}, {1, "Value=none", "Value='on'"}});

    // Scope 3 needs the service, which does not run in this fixture, so the block is refused.
    EXPECT_TRUE(Contains(ConsoleOf([&] { EXPECT_FALSE(TryLoad(kDecimalOutput, "Scope=3")); }),
                         "G2IO_Initialize(" + BlockUuid(1) + "): -4"));
}

TEST_F(LocalPoints, ALinkLeadsToAnOutputBlockOfTheSameKind)
{
    // Block 4 is a decimal output, block 5 a boolean one, and 6 does not exist. The output is the
    // linked value plus 1: 7 + 1 = 8, or 0 + 1 without a link.
    const struct {
        int linkedId;
        const char* message;
        const char* outputs;
        bool error;
    } cases[] = {
        {4, "Logics_DecimalInput: Connected to linked block!", "Output=8", false},
        {5, "Logics_DecimalInput: Linked block is not a DEC!", "Output=1", true},
        {6, "Logics_DecimalInput: Failed to find linked block!", "Output=1", true},
    };
    for (const auto& c : cases) {
        const std::string blocks =
            List({Block(1, kMath, R"("Input2":1)", Feed("DEC", "Input1", 2, "Value")),
                  Block(2, kDecimalInput, R"("Scope":1)", "", R"(,"link":")" + BlockUuid(c.linkedId) + '"'),
                  Block(3, kMath, R"("Input1":7)"), Block(4, kDecimalOutput, "", Feed("DEC", "Value", 3, "Output")),
                  Block(5, kBooleanOutput, "")});
        EXPECT_TRUE(Contains(ConsoleOf([&] { LoadApp("[" + blocks + "]"); }), c.message)) << c.message;
        Step();
        Step(); // The consumer stands before the linked block.
        Expect(c.outputs);
        // Output reads from `block`, so it is pointed at the decimal input, the second block of
        // the app.
        block = app->blocks.at(1).get();
        EXPECT_EQ(Output<bool>("Error"), c.error);
    }
}

using InlinePage = BlockTest;

TEST_F(InlinePage, ReportsAChildThatCannotBeMade)
{
    // Without page data an enabled page is in error, while a disabled one does not try to make its
    // child. The input overrules the constant.
    Check(kPage, {{"", "", "PageEnabled=true PageError=true"},
                  {"Enabled=false", "", "PageEnabled=false PageError=false"},
                  {"Enabled=false", "PageEnable=true", "PageEnabled=true PageError=true"}});
    Load(kPage, "", R"({"pageData":{"version":2,"block":[]}})");
    // The child is made in the first pass and not while loading, so the refused version is printed
    // here.
    EXPECT_TRUE(Contains(ConsoleOf([&] { Step(); }), "\nInlinePage > LogicsApp_Initialize: -3"));
    Expect("PageError=true");
}

TEST_F(InlinePage, OffersItsPointsOfEachKindByName)
{
    // Two inputs share the name "X" and differ in their type, so a point is found by both.
    const std::string blocks =
        List({Block(2, kBooleanInput, R"("Name":"X")"), Block(3, kStringInput, R"("Name":"X")"),
              Block(4, kBooleanOutput, R"("Name":"Flag")", Feed("BOOL", "Value", 2, "Value")),
              Block(5, kStringOutput, R"("Name":"Text")", Feed("STRING", "Value", 3, "Value")), PlusOne()});
    LoadApp("[" + Page(1, blocks) + "]");
    // The page has its child's points only after a pass; before that there is no "X" to connect.
    Step();
    bool flag = true;
    Connect("X", flag);
    Play({{0, "X='warm' In=2", "Flag=true Text='warm' Out=3 PageError=false"}});
    // "Out" exists as a decimal only, and asking for it with another type must find nothing.
    EXPECT_EQ(LogicsBlock_GetOutput(*block, {LogicsValueType::Bool, "Out"}), nullptr);
}

TEST_F(InlinePage, LeavesNoPointerIntoAChildThatIsGone)
{
    // The first page feeds a page within the second one, and a block of the app.
    const std::string outer =
        List({Block(21, kDecimalInput, R"("Name":"In")"), Page(22, PlusOne(), Feed("DEC", "In", 21, "Value")),
              Block(23, kDecimalOutput, R"("Name":"Out")", Feed("DEC", "Value", 22, "Out"))});
    // Block 4 gives 10, the first page makes it 11, and the page within the second one 12. Both
    // pages use the ids 11 to 13 inside, which do not clash because each page has its own blocks.
    LoadApp("[" +
            List({Page(1, PlusOne(), Feed("DEC", "In", 4, "Output")), Page(2, outer, Feed("DEC", "In", 1, "Out")),
                  Block(3, kMath, "", List({Feed("DEC", "Input1", 1, "Out"), Feed("DEC", "Input2", 2, "Out")})),
                  Block(4, kMath, R"("Input1":10)")}) +
            "]");
    LogicsBlock& sum = *app->blocks.at(2);
    // The slot and the output belong to the sum, which stays loaded, so both can be watched while
    // the page's child comes and goes.
    const InputSlot& fromPage = *LogicsBlock_GetInput(sum, {LogicsValueType::Decimal, "Input1"});
    const auto* total = static_cast<double*>(LogicsBlock_GetOutput(sum, {LogicsValueType::Decimal, "Output"}));
    EXPECT_FALSE(fromPage.Connected());

    for (const bool enabled : {true, false, true, false}) {
        // The first page is the block under test, so this switches the source of both the second
        // page and the sum.
        Set(enabled ? "PageEnable=true" : "PageEnable=false");
        Run(0.3);
        EXPECT_EQ(fromPage.Connected(), enabled);
        EXPECT_EQ(*total, 11 + 12); // Without the page, its consumers hold what they had.
    }
}

// Loads whole apps from a file into the engine of the running services, where blocks with a
// suitable scope publish points. The tests then act on the points from outside, by UUID, and see
// the blocks answer in the next turns of the worker. `app` points to what the engine loaded and is
// not owned here.
class PublishedPoints : public ServiceTest {
protected:
    static constexpr const char* kAppUuid = "a9900000-0000-4000-8000-000000000001";

    PublishedPoints()
    {
        EXPECT_EQ(VirtualManager_InitializeGlobal(), 0);
        EXPECT_EQ(G2IOQmod_Initialize(), 0);
        EXPECT_EQ(LogicsQmod_Initialize(BlockTypes_Find), 0);
        Rotate();
    }

    // The reverse of the start: the blocks go before the services that their points live in.
    ~PublishedPoints() override
    {
        LogicsQmod_Dispose();
        G2IOQmod_Dispose();
        VirtualManager_DisposeGlobal();
    }

    void Start(const std::string& blocks)
    {
        const char* const path = "Logics/apps/plant.wlogic";
        // The text opens the root, the file and the list of blocks; the "]}}" behind the blocks
        // closes them in turn.
        WriteFile(path, Format(R"({"version":4,"file":{"uuid":"%s","name":"Plant","display":{"list":[1]},"block":[)",
                               kAppUuid) +
                            blocks + "]}}");
        ASSERT_EQ(Logics_LoadApplication(*g_LogicsQmod->engine, {.path = path}, &app), 0);
        Rotate(2);
    }

    // Aborts when the point is missing, since it has to return a reference and an ASSERT works
    // only in functions that return nothing.
    static G2IO& Point(int id)
    {
        G2IO* point = nullptr;
        if (G2IODevice_Get(*g_G2IODevice, UuidValue(BlockUuid(id)), point) != 0)
            std::abort();
        return *point;
    }

    static std::string ValueOf(int id) { return ComValue_ToString(Point(id).value); }

    // A slot counts as used while something still holds it, so a reference that is not given back
    // shows up here.
    static size_t SlotsInUse()
    {
        return std::ranges::count_if(g_G2IODevice->slots, [](const auto& slot) { return slot.count != 0; });
    }

    LogicsApp* app = nullptr;
};

TEST_F(PublishedPoints, AnInputConvertsWhateverItsPointIsGiven)
{
    // Each input feeds the output with the next id, which is why the result is read at `c.input +
    // 1`.
    Start(List({Block(1, kBooleanInput, R"("Scope":4)"),
                Block(2, kBooleanOutput, R"("Scope":4)", Feed("BOOL", "Value", 1, "Value")),
                Block(3, kDecimalInput, R"("Scope":3)"),
                Block(4, kDecimalOutput, R"("Scope":5)", Feed("DEC", "Value", 3, "Value")),
                Block(5, kStringInput, R"("Scope":4)"),
                Block(6, kStringOutput, R"("Scope":4)", Feed("STRING", "Value", 5, "Value"))}));
    EXPECT_EQ(Point(3).level, 3U);
    // The path is made of the app's name and the block's; a block without a name goes by "NoName".
    EXPECT_STREQ(G2IO_GetData_String(Point(4), "path", ""), "Plant/NoName");

    const struct {
        int input;
        const char* given;
        const char* output;
    } cases[] = {
        {1, "UI8(3)", "BOOL(True)"},      {1, "STRING(no)", "BOOL(False)"}, {3, "DOUBLE(18.5)", "DOUBLE(18.5000)"},
        {3, "I8(-2)", "DOUBLE(-2.0000)"}, {5, "STRING(on)", "STRING(on)"},  {5, "UI8(7)", "STRING(7)"},
    };
    for (const auto& c : cases) {
        // The value is given in its own type and turned into the block's: UI8(3) becomes true, the
        // text "no" false, and UI8(7) the text "7".
        G2IO_SetValue(Point(c.input), ParseValue(c.given));
        Rotate();
        EXPECT_EQ(Point(c.input + 1).value, ParseValue(c.output)) << c.given << " gave " << ValueOf(c.input + 1);
    }
}

TEST_F(PublishedPoints, APointThatItsPageFeedsIsReadOnly)
{
    Start(List({Block(1, kMath, R"("Input1":10)"), Page(2, PlusOne(R"(,"Scope":4)"), Feed("DEC", "In", 1, "Output"))}));
    // The path runs through the page's name, as the block lies inside it.
    EXPECT_STREQ(G2IO_GetData_String(Point(11), "path", ""), "Plant/Page/In");
    EXPECT_EQ(ValueOf(11), "DOUBLE(10.0000)");
    EXPECT_FALSE(G2IO_GetWritable(Point(11)));
    // A point fed from inside the app is visible but not offered by the app's virtual device, so
    // nothing can be connected to it there.
    EXPECT_EQ(app->device->points.m_Count, 0U);
}

TEST_F(PublishedPoints, APushedVirtualValueCountsOnceAndAPulledOneHolds)
{
    Start(List({Block(1, kMath, R"("Input1":10)"),
                Block(2, kDecimalOutput, R"("Scope":4,"Name":"Out")", Feed("DEC", "Value", 1, "Output")),
                Block(3, kDecimalInput, R"("Scope":4,"Name":"Pushed")"),
                Block(4, kDecimalInput, R"("Scope":4,"Name":"Pulled")")}));
    // The two connections run in opposite directions. "Out" sends its value to "Pushed", whereas
    // "Pulled" fetches its value from "Out".
    ASSERT_EQ(VirtualDevice_ConnectPoint(*app->device, "Out", Format("%s.Pushed", kAppUuid)), 0);
    ASSERT_EQ(VirtualDevice_ConnectPoint(*app->device, "Pulled", Format("%s.Out", kAppUuid)), 0);
    RunFor(1100);
    EXPECT_EQ(ValueOf(3), "DOUBLE(10.0000)");
    EXPECT_TRUE(G2IO_GetWritable(Point(3)));
    EXPECT_FALSE(G2IO_GetWritable(Point(4)));

    // "Out" does not change, so nothing is pushed again and "Pushed" keeps the 1. "Pulled" stays
    // tied to its source and shows 10 again.
    for (const int id : {3, 4})
        G2IO_SetValue(Point(id), ComValue::Double(1));
    Rotate();
    EXPECT_EQ(ValueOf(3), "DOUBLE(1.0000)");
    EXPECT_EQ(ValueOf(4), "DOUBLE(10.0000)");
}

TEST_F(PublishedPoints, TheBlockAfterTheLastSlotIsLeftOut)
{
    // The source takes id 0, so that the ids of the outputs count the slots they need: 1024 find
    // one and 1025 does not.
    std::string blocks = Block(0, kMath, R"("Input1":10)");
    for (int id = 1; id <= 1025; ++id)
        blocks +=
            "," + Block(id, kDecimalOutput, Format(R"("Scope":4,"Name":"%d")", id), Feed("DEC", "Value", 0, "Output"));
    EXPECT_TRUE(Contains(ConsoleOf([&] { Start(blocks); }), "G2IO_Initialize(" + BlockUuid(1025) + "): -4"));
    // The app loads all the same, with the source and the 1024 outputs that got a slot.
    EXPECT_EQ(app->blocks.size(), 1 + 1024U);
    EXPECT_EQ(app->device->points.m_Count, 1024U);
    EXPECT_EQ(ValueOf(1024), "DOUBLE(10.0000)");
}

TEST_F(PublishedPoints, AThousandReloadsUseUpNoSlotAndNoMemory)
{
    Start(List({Block(1, kDecimalOutput, R"("Scope":4,"Name":"Out")", Feed("DEC", "Value", 3, "Out")),
                Block(2, kDecimalInput, R"("Scope":4,"Name":"In")"), Page(3, PlusOne(R"(,"Scope":4)"))}));
    // The raw strings need the "*" in their delimiters, because the JSON itself contains a
    // parenthesis followed by a quote, which would end a plain one.
    ASSERT_EQ(G2IO_SetBindings(Point(1), ParseJson(R"*([{"id":"UUID()*" + BlockUuid(2) + R"*()","mode":0}])*")), 0);
    ASSERT_EQ(VirtualDevice_ConnectPoint(*app->device, "In", Format("%s.Out", kAppUuid)), 0);

    wBusInterface_Disable(*g_CloudClient->interface); // Offline, it would gather the broadcasts.
    const auto reload = [&](int times) {
        for (int i = 0; i < times; ++i) {
            RunFor(1500, 500); // Long enough for the binding to attach to its target's slot.
            ASSERT_EQ(LogicsApp_Reload(*app), 0);
        }
        RunFor(5000, 100);
        // Assigning a new container gives the memory back, which clearing the old one might not,
        // and the heap is measured after this.
        tool.heard = decltype(tool.heard){};
    };
    // A first round lets whatever is allocated once settle before the heap is measured.
    reload(10);
    const HeapWatch heap;
    reload(1000);
    EXPECT_LT(heap.LiveBytes(), 1000) << "a byte for each reload";
    // The output, the input and the "In" inside the page. The page's "Out" has no scope and takes
    // no slot.
    EXPECT_EQ(SlotsInUse(), 3U);
    EXPECT_EQ(G2IODevice_Attach(*g_G2IODevice, Point(2).id)->count, 3) << "its point, the binding and this test";
}

} // namespace
