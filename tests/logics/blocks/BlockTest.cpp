/*
 * Runs blocks in an engine whose clock moves only when a test steps it. Loading builds an app
 * document, which is kept so that Reload can start the same app again with its storage and wiring.
 * Short texts such as "Input=5 Reset=true" are parsed into assignments, which Set writes to
 * sources wired to the input slots and Expect compares with the outputs. Play and Check combine
 * these steps into tables.
 */
#include "logics/blocks/BlockTest.h"

#include "Libs/Folder.h"
#include "core/worker/StateMachineWorker.h"
#include "logics/blocks/BlockTypes.h"

#include <cmath>

namespace {

/// Ends the test's process, where going on would only crash it less clearly.
[[noreturn]] void Abandon(std::string_view problem, std::string_view subject)
{
    ADD_FAILURE() << problem << ": " << subject;
    // abort does not flush the standard streams, so without this the failure message could be
    // lost.
    std::fflush(stdout);
    std::abort();
}

struct Assignment {
    std::string name;
    std::string value; ///< Without quotes.
    // Decimal also covers the unquoted words none, nan and inf.
    LogicsValueType type = LogicsValueType::Decimal;
    bool rounded = false;

    // A quoted 'none' is ordinary text and stays connected.
    bool Disconnects() const { return type != LogicsValueType::String && value == "none"; }
    bool Flag() const { return value == "true"; }

    double Number() const
    {
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        // An empty value needs its own test, because strtod stops at its terminator and it would
        // pass as 0. A trailing rest, as in "5s", is refused too.
        if (value.empty() || *end != '\0')
            Abandon("Not a value", value);
        return number;
    }

    bool Matches(double actual) const
    {
        const double expected = Number();
        if (!std::isfinite(expected))
            return std::isnan(expected) ? std::isnan(actual) : actual == expected;
        const size_t point = value.find('.');
        const double decimals = point == std::string::npos ? 0 : static_cast<double>(value.size() - point - 1);
        // Capped, so that a time since 1970 is still compared to the millisecond.
        const double exact = std::min(1e-9 * std::max(1.0, std::abs(expected)), 1e-4);
        // With "~", half a unit of the last written decimal is allowed: 0.84147 has five decimals
        // and accepts a difference of 0.000005, while a whole number accepts 0.5.
        return std::abs(actual - expected) <= (rounded ? 0.5 * std::pow(10, -decimals) : exact);
    }
};

// Splits text at spaces and newlines. Quoted values may contain both, but no quote character.
std::vector<Assignment> ParseAssignments(std::string_view text)
{
    std::vector<Assignment> assignments;
    for (size_t at = 0; (at = text.find_first_not_of(" \n", at)) != text.npos; ++at) {
        const size_t sign = text.find_first_of("=~", at);
        if (sign == text.npos)
            Abandon("Not an assignment", text.substr(at));
        Assignment assignment{.name = std::string(text.substr(at, sign - at)), .rounded = text[sign] == '~'};

        const bool quoted = text.substr(sign + 1).starts_with('\'');
        const size_t start = sign + (quoted ? 2 : 1);
        // The last value has no separator after it. Without the limit, at would be npos, the
        // loop's increment would wrap it to 0 and parsing would never end.
        at = std::min(text.find_first_of(quoted ? "'" : " \n", start), text.size());
        assignment.value = text.substr(start, at - start);
        if (quoted)
            assignment.type = LogicsValueType::String;
        else if (assignment.value == "true" || assignment.value == "false")
            assignment.type = LogicsValueType::Bool;
        assignments.push_back(std::move(assignment));
    }
    return assignments;
}

Json ParseConstants(std::string_view text)
{
    if (text.starts_with('{'))
        return ParseJson(text);
    Json constants = jansson_object();
    for (const Assignment& constant : ParseAssignments(text)) {
        const bool isText = constant.type == LogicsValueType::String;
        // Unquoted values are parsed as JSON, so 5 becomes a number and true a boolean. JSON has
        // no nan or inf, so those have to come through inputs.
        Json_Set(constants, constant.name, isText ? jansson_string(constant.value) : ParseJson(constant.value));
    }
    return constants;
}

} // namespace

BlockTest::BlockTest()
{
    if (StateMachineWorker_Initialize() != 0 || Logics_Initialize("Logics", BlockTypes_Find, engine) != 0)
        Abandon("Cannot start", "the engine");
}

BlockTest::~BlockTest()
{
    // Takes things down in the reverse order of the constructor, the engine before the worker.
    engine.reset();
    StateMachineWorker_Dispose();
}

void BlockTest::Load(uint32_t type, std::string_view constants, std::string_view members)
{
    if (!TryLoad(type, constants, members))
        Abandon("This block type does not load", std::to_string(type));
}

bool BlockTest::TryLoad(uint32_t type, std::string_view constants, std::string_view members)
{
    Json json = jansson_object({{"id", 1}, {"type", type}, {"uuid", kBlockUuid}});
    Json_Set(json, "constant", ParseConstants(constants));
    EXPECT_EQ(jansson_update(ParseJson(members), json), 0);
    StartOver(jansson_array({json}));
    // An app can load without its block, which leaves block null. Load treats that as fatal, while
    // a caller of TryLoad can test for it.
    return block != nullptr;
}

void BlockTest::LoadApp(std::string_view blocks)
{
    StartOver(ParseJson(blocks));
}

void BlockTest::StartOver(Json blocks)
{
    // The old app goes first: its slots still point into sources, and anything it stores while
    // unloading is then cleared with the folder. The wires must be empty before Reload, which
    // would otherwise connect them to the new block.
    Unload();
    wires.clear();
    sources.clear();
    EXPECT_EQ(Folder_RemoveAll(engine->storageFolder), 0);

    const char* const appUuid = "a9900000-0000-4000-8000-000000000001";
    const Json file = jansson_object({{"uuid", appUuid}, {"name", kAppName}, {"block", blocks}});
    document = jansson_object({{"version", 4}, {"file", file}});
    Reload();
}

// Keeps the document, the storage folder and the sources, so the block starts as after a restart,
// with its inputs at their last values.
void BlockTest::Reload()
{
    Unload();
    if (Logics_LoadApplication(*engine, {.document = document}, &app) != 0)
        Abandon("This app does not load", DumpJson(document));
    block = app->blocks.empty() ? nullptr : app->blocks.front().get();
    // Wire writes to wires itself, so the loop runs over the old map, moved out beforehand.
    // Disconnected inputs are kept there with a null source and stay disconnected.
    for (const auto& [input, wire] : std::exchange(wires, {}))
        Wire(wire.first, input, wire.second);
}

void BlockTest::Unload()
{
    // A second call in a row finds app null and does nothing, which StartOver relies on when it
    // calls Reload.
    if (app)
        Logics_RemoveApplication(*engine, *app);
    app = nullptr;
    block = nullptr;
}

void BlockTest::Wire(LogicsValueType type, std::string_view input, void* source)
{
    InputSlot* slot = block ? LogicsBlock_GetInput(*block, {type, input}) : nullptr;
    if (!slot)
        Abandon(std::string("No input of type ") + LogicsValueType_ToString(type), input);
    // The slot holds only the address, so a source must stay in place as long as the app is
    // loaded. Later values then reach the block without wiring again.
    slot->source = source;
    wires[std::string(input)] = {type, source};
}

void BlockTest::Set(std::string_view inputs)
{
    for (const Assignment& input : ParseAssignments(inputs)) {
        Source& source = sources[input.name];
        if (input.Disconnects()) {
            // An input that was never wired is already disconnected and is left alone.
            if (wires.contains(input.name))
                Wire(wires[input.name].first, input.name, nullptr);
        } else if (input.type == LogicsValueType::Bool) {
            // The assignment yields the flag itself and not a copy, so it is the stored field that
            // gets connected. The number overload below does the same.
            Connect(input.name, source.flag = input.Flag());
        } else if (input.type == LogicsValueType::Decimal) {
            Set(input.name, input.Number());
        } else {
            EXPECT_EQ(wString_Set(source.text, input.value), 0);
            Connect(input.name, source.text);
        }
    }
}

void BlockTest::Set(std::string_view input, double value)
{
    Connect(input, sources[std::string(input)].number = value);
}

void BlockTest::Step(double afterS)
{
    // The clock moves before the pass, so the block sees the whole interval at once: 99 seconds
    // are still a single pass.
    g_TestClock.Advance(std::llround(afterS * 1000));
    LogicsApp_TaskWork(*app, g_TestClock.monotonic);
}

void BlockTest::Run(double seconds, double everyS)
{
    // The number of passes is rounded, so the time run can differ from the time asked for: 1
    // second in steps of 0.3 makes 3 passes and 0.9 seconds.
    for (long long passes = std::llround(seconds / everyS); passes > 0; --passes)
        Step(everyS);
}

void* BlockTest::FindOutput(LogicsValueType type, std::string_view name)
{
    void* output = block ? LogicsBlock_GetOutput(*block, {type, name}) : nullptr;
    if (!output)
        Abandon(std::string("No output of type ") + LogicsValueType_ToString(type), name);
    return output;
}

void BlockTest::Expect(std::string_view outputs, Here where)
{
    for (const Assignment& output : ParseAssignments(outputs)) {
        const auto check = [&](bool matches, const auto& actual) {
            // A mismatch is reported at the table row in the test, and the remaining outputs are
            // still compared.
            if (!matches)
                ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
                    << output.name << " is " << actual << ", not " << output.value << ", in: " << outputs;
        };
        if (output.type == LogicsValueType::Bool)
            check(Output<bool>(output.name) == output.Flag(), Output<bool>(output.name));
        else if (output.type == LogicsValueType::Decimal)
            check(output.Matches(Output<double>(output.name)), Output<double>(output.name));
        else
            check(Output<wString>(output.name).View() == output.value, Output<wString>(output.name).View());
    }
}

void BlockTest::Play(std::initializer_list<Row> rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "row " << &row - rows.begin() + 1 << ": " << row.inputs);
        // Inputs change before the time passes, but the block first sees them in the pass at the
        // end of the interval. An empty text leaves the earlier inputs as they are.
        Set(row.inputs);
        Step(row.afterS);
        Expect(row.outputs, row.where);
    }
}

void BlockTest::Check(uint32_t type, std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << type << ": " << c.constants << " | " << c.inputs);
        // Loading afresh drops state, storage and wiring, so the order of the cases does not
        // matter.
        Load(type, c.constants);
        Set(c.inputs);
        Step();
        Expect(c.outputs, c.where);
    }
}

Json BlockTest::Stored() const
{
    // The file is found by the uuid that TryLoad gives its block, so an app from LoadApp needs a
    // block with the same one.
    return jansson_parse(ReadFile(engine->storageFolder + "/" + kBlockUuid + ".json"));
}
