// How fast the logic engine works and loads real app files, and how much memory it takes. A pass is set against the
// limit for any engine of its kind: the same arithmetic as bare objects, with one virtual call each.

#include "Libs/Format.h"
#include "Libs/JSON/JsonText.h"
#include "core/worker/StateMachineWorker.h"
#include "logics/Logics.h"
#include "logics/blocks/BlockTypes.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <map>
#include <random>

namespace {

// The two sizes stand ten to one, which the wording and the limit of 15 in `ReportTimes` rely on.
constexpr size_t kSmall = 1'000;
constexpr size_t kLarge = 10'000;
constexpr int kRepetitions = 9;
constexpr double kRepetitionS = 0.1;

/// The engine talks on the standard output, so that goes to nowhere and the report comes here.
FILE* const g_Report = stderr;

size_t g_HeapRequests = 0; ///< One thread works the engine.

// Ends the process on failure, so the code after a call may rely on the condition. Unlike
// `assert`, it works out its argument in any build, so callers put calls with side effects inside
// it.
void Require(bool condition, const char* problem)
{
    if (condition)
        return;
    std::fprintf(g_Report, "%s\n", problem);
    std::exit(EXIT_FAILURE);
}

// The programs. Each is described once, and built both as an app and as bare objects.

enum class Operation { Add, Subtract, Multiply, Greater, Min, Span, Count };

// A node may be fed only by nodes before it: `MakeObjects` takes the address of a producer already
// built, and `WorkObjects` goes through the list once, in order.
struct Node {
    static constexpr size_t kConstant = SIZE_MAX;

    Operation operation;
    size_t a, b; ///< The nodes that feed it.
};

using Program = std::vector<Node>;

// Objects point at these two by default, so they must last as long as the program does.
constexpr double kA = 1.5, kB = 0.75;                   ///< In place of an input that nothing feeds.
constexpr double kX1 = -2, kX2 = 3, kY1 = 1, kY2 = 2.5; ///< Of each Span.

// Every node waits for the one before it. The first gives 1.5 + 0.75 = 2.25, and each later one
// adds `kB`: 3, 3.75 and so on. There is at least one node, even for a count of 0.
Program Chain(size_t count)
{
    Program program{{Operation::Add, Node::kConstant, Node::kConstant}};
    while (program.size() < count)
        program.push_back({Operation::Add, program.size() - 1, Node::kConstant});
    return program;
}

// The fixed seed gives the same program on each run, so that figures can be compared between runs.
Program Mix(size_t count)
{
    std::mt19937 random(1);
    // One node to begin with keeps `numbers` from being empty, which would make `anyNumber` divide
    // by 0.
    Program program = Chain(1);
    std::vector<size_t> numbers{0}; // The nodes that give a number.
    const auto anyNumber = [&] { return numbers[random() % numbers.size()]; };
    while (program.size() < count) {
        const auto operation = static_cast<Operation>(random() % static_cast<unsigned>(Operation::Count));
        const bool feedsB = operation != Operation::Span && random() % 2;
        // The braces are worked out from left to right, so the draw for `a` always comes before
        // the one for `b`. A change of that order would change the program.
        program.push_back({operation, anyNumber(), feedsB ? anyNumber() : Node::kConstant});
        // A comparison gives a truth, while `BlockJson` writes each link as a decimal, so its node
        // never feeds another.
        if (operation != Operation::Greater)
            numbers.push_back(program.size() - 1);
    }
    return program;
}

// The limit.

struct Object {
    const double* a = &kA;
    const double* b = &kB;
    double output = 0;

    virtual void Work() = 0;
    virtual ~Object() = default;
};

// The function object holds nothing and is known when this compiles, so the virtual call is the
// only indirect one. A comparison's truth is stored as 1 or 0.
template <class Function>
struct Binary : Object {
    void Work() override { output = Function()(*a, *b); }
};

struct Lesser {
    double operator()(double a, double b) const { return a < b ? a : b; }
};

struct Span : Object {
    double x1 = kX1, x2 = kX2, y1 = kY1, y2 = kY2;

    // A line from (x1, y1) to (x2, y2), held level beyond both ends. An input of 1.5 gives 1.5 *
    // 3.5 / 5 + 1 = 2.05. `RequireSameResults` compares exactly, so even a reordering that only
    // rounds differently could fail there.
    void Work() override { output = *a > x2 ? y2 : *a < x1 ? y1 : (y2 - y1) * (*a - x1) / (x2 - x1) + y1; }
};

template <class Kind>
std::unique_ptr<Object> Make()
{
    return std::make_unique<Kind>();
}

/// How each operation is built, in the order of `Operation`.
constexpr struct {
    std::unique_ptr<Object> (*makeObject)();
    uint32_t blockType;
    // Left out of the app for a Span, which has its four corner values as constants instead.
    uint32_t typeConstant;
} kRecipes[] = {
    {Make<Binary<std::plus<>>>, 701, 0},
    {Make<Binary<std::minus<>>>, 701, 1},
    {Make<Binary<std::multiplies<>>>, 701, 2},
    {Make<Binary<std::greater<>>>, 702, 1},
    {Make<Binary<Lesser>>, 704, 0},
    {Make<Span>, 703, 0},
};

using Objects = std::vector<std::unique_ptr<Object>>;

Objects MakeObjects(const Program& program)
{
    Objects objects;
    for (const Node& node : program) {
        auto object = kRecipes[static_cast<size_t>(node.operation)].makeObject();
        // The address stays good while `objects` grows, since the vector moves its pointers and
        // not the objects they own.
        if (node.a != Node::kConstant)
            object->a = &objects[node.a]->output;
        if (node.b != Node::kConstant)
            object->b = &objects[node.b]->output;
        objects.push_back(std::move(object));
    }
    return objects;
}

void WorkObjects(const Objects& objects)
{
    for (const auto& object : objects)
        object->Work();
}

// The app.

std::string BlockUuid(size_t id)
{
    // The id fills the last twelve digits in hexadecimal, so 255 ends in 0000000000ff. A block and
    // its settings entry both get their uuid here, which keeps them the same.
    return Format("b10c0000-0000-4000-8000-%012zx", id);
}

Json BlockJson(const Node& node, size_t id)
{
    const auto& recipe = kRecipes[static_cast<size_t>(node.operation)];
    const bool isSpan = node.operation == Operation::Span;

    Json inputs = jansson_array();
    // Only an input that a node feeds gets a link. A Span has one input under another name, and
    // `Mix` never feeds its `b`, so no "Input2" is written for it.
    for (const auto& [name, producer] : {std::pair{isSpan ? "Input" : "Input1", node.a}, {"Input2", node.b}}) {
        if (producer != Node::kConstant)
            Json_Append(inputs,
                        jansson_object({{"type", "DEC"}, {"name", name}, {"output", "Output"}, {"block", producer}}));
    }
    // The same values that the bare objects use, written even for an input that is fed, or the two
    // sides could not agree.
    const Json constants = isSpan ? jansson_object({{"X1", kX1}, {"X2", kX2}, {"Y1", kY1}, {"Y2", kY2}})
                                  : jansson_object({{"Type", recipe.typeConstant}, {"Input1", kA}, {"Input2", kB}});
    return jansson_object(
        {{"id", id}, {"type", recipe.blockType}, {"uuid", BlockUuid(id)}, {"input", inputs}, {"constant", constants}});
}

/// Writes the app's file, and a settings file with an entry for each block. Gives the path.
std::string WriteApp(const std::string& name, const Program& program)
{
    Json blocks = jansson_array(), entries = jansson_array();
    for (size_t id = 0; id < program.size(); ++id) {
        Json_Append(blocks, BlockJson(program[id], id));
        Json_Append(entries, jansson_object({{"uuid", BlockUuid(id)}}));
    }
    // A relative path, so both files land in the working directory. They must stay there, because
    // the load benchmarks and `ReportMemory` read them again.
    const std::string path = name + ".wlogic";
    const Json document = jansson_object({{"version", 4}, {"file", jansson_object({{"block", blocks}})}});
    Require(jansson_dump_file(document, path.c_str()) == 0 &&
                jansson_dump_file(jansson_object({{"block", entries}}), (path + ".settings").c_str()) == 0,
            "Cannot write an app");
    return path;
}

/// An app and its limit.
struct Subject {
    std::string name;
    std::string path;
    Objects objects;
    Owned<LogicsApp> app;
};

Owned<LogicsApp> Load(Logics& engine, const std::string& path)
{
    Owned<LogicsApp> app;
    Require(LogicsApp_Initialize(engine, {.path = path}, app) == 0, "Cannot load an app");
    return app;
}

// Works both sides once and compares them before anything is timed, so that a ratio is never taken
// between different work.
void RequireSameResults(const Subject& subject)
{
    WorkObjects(subject.objects);
    LogicsApp_Work(*subject.app, 1, kNoPulse);
    Require(subject.app->blocks.size() == subject.objects.size(), "Blocks are missing");
    // Block i is held against object i, so the app must keep its blocks in the order of the file.
    for (size_t i = 0; i < subject.objects.size(); ++i) {
        LogicsBlock& block = *subject.app->blocks[i];
        // Both types are asked for, and the decimal is taken if there is one. Otherwise the truth
        // counts as 1 or 0, as `Binary` stores it.
        const void* number = LogicsBlock_GetOutput(block, {LogicsValueType::Decimal, "Output"});
        const void* truth = LogicsBlock_GetOutput(block, {LogicsValueType::Bool, "Output"});
        const double output = number ? *static_cast<const double*>(number) : *static_cast<const bool*>(truth);
        Require(output == subject.objects[i]->output, "The app and its limit disagree");
    }
}

// Measuring.

void Register(const std::string& name, auto action)
{
    // The benchmark runs long after this function returns, so it holds its own copy of `action`.
    // Whatever `action` itself refers to must live until the runs are over.
    const auto measure = [action](benchmark::State& state) {
        for (auto _ : state) {
            action();
            // Makes the compiler treat memory as read here, so that it cannot drop stores whose
            // results nothing uses.
            benchmark::ClobberMemory();
        }
    };
    benchmark::RegisterBenchmark(name.c_str(), measure)->Repetitions(kRepetitions)->MinTime(kRepetitionS);
}

/// What the result of `make` holds on the heap.
double BytesOf(auto make)
{
    // Large blocks are mapped on their own and appear only in `hblkhd`, so both counts are needed.
    // As doubles, a fall in use gives a negative difference and does not wrap.
    const auto inUse = [] { return static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd); };
    const double before = inUse();
    // Must stay alive through the second reading, which is why the result has a name.
    const auto made = make();
    return inUse() - before;
}

void Report(const std::string& what, double figure, double most, const std::string& detail)
{
    ReportFigure(g_Report, what, figure, most, detail);
}

// A benchmark that a command-line filter left out has no entry, and `[]` then gives 0, so its line
// is skipped. For 1000 blocks, a pass of 8000 ns against a limit of 5000 ns is 8 against 5 ns a
// block: 1.6 times, within the 2.
void ReportTimes(std::map<std::string, double>& ns, std::span<const Subject> subjects)
{
    for (const Subject& subject : subjects) {
        const double count = static_cast<double>(subject.objects.size());
        const double pass = ns["pass/" + subject.name] / count, limit = ns["limit/" + subject.name] / count;
        if (pass > 0 && limit > 0)
            Report("Pass of " + subject.name + ", times the limit", pass / limit, 2,
                   Format("%.2f against %.2f ns a block", pass, limit));
    }
    // Counts on the first two subjects being the small and the large chain. Time that grows with
    // the size gives about 10, while time that grows with its square would give about 100.
    const double small = ns["load/" + subjects[0].name], large = ns["load/" + subjects[1].name];
    if (small > 0 && large > 0)
        Report("Loading ten times the blocks, times as long", large / small, 15,
               Format("%.1f against %.1f ms", large / 1e6, small / 1e6));
}

// Loads the same two files as plain JSON and takes that off. With 1000 bytes a block in total and
// 700 as JSON, the figure is 300. The subject must be a chain, whose blocks are all of the one
// type that the label names.
void ReportMemory(Logics& engine, const Subject& subject)
{
    const double count = static_cast<double>(subject.objects.size());
    const double total = BytesOf([&] { return Load(engine, subject.path); }) / count;
    const double json = BytesOf([&] { return jansson_load_file(subject.path.c_str()); }) / count +
                        BytesOf([&] { return jansson_load_file((subject.path + ".settings").c_str()); }) / count;
    Report("Bytes of a Math block, beside its JSON", total - json, 400, Format("%.0f with it", total));
}

/// The heap requests that passes of every subject make, once each has had a first pass.
void ReportSteadyPasses(std::span<const Subject> subjects)
{
    constexpr int kPasses = 100;
    for (const Subject& subject : subjects)
        LogicsApp_Work(*subject.app, 1, kNoPulse);
    const size_t before = g_HeapRequests;
    for (int pass = 0; pass < kPasses; ++pass) {
        for (const Subject& subject : subjects)
            LogicsApp_Work(*subject.app, 1, kNoPulse);
    }
    // Read before the report is put together, since its strings may ask the heap too.
    const size_t requests = g_HeapRequests - before;
    Report("Heap requests in steady passes", static_cast<double>(requests), 0,
           Format("%d passes of each app", kPasses));
}

} // namespace

// Each request to the heap that the engine makes, through the program's allocator or `new`, is counted.

bool WAllocator_Refuses()
{
    ++g_HeapRequests;
    return false;
}

void* operator new(size_t size)
{
    ++g_HeapRequests;
    // `new` must give a real address even for 0 bytes, where `malloc` may give null, which would
    // look like a lack of memory below.
    void* block = std::malloc(size != 0 ? size : 1);
    if (!block)
        std::abort();
    return block;
}

void* operator new[](size_t size)
{
    // Goes through the operator above, so an array is counted once.
    return operator new(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, size_t /*size*/) noexcept
{
    std::free(block);
}

void operator delete[](void* block, size_t /*size*/) noexcept
{
    std::free(block);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Jansson_InstallAllocators();
    // Declared before the subjects, so it is destroyed after the apps that were loaded into it.
    Owned<Logics> engine;
    // The output is turned away first, so that whatever the start prints is already lost.
    Require(std::freopen("/dev/null", "w", stdout) && StateMachineWorker_Initialize() == 0 &&
                Logics_Initialize("Logics", BlockTypes_Find, engine) == 0,
            "Cannot start the engine");

    // The small chain must come first and the large one second: the load benchmarks, `ReportTimes`
    // and `ReportMemory` pick them by position.
    const std::pair<const char*, Program> programs[] = {
        {"chain", Chain(kSmall)}, {"chain", Chain(kLarge)}, {"mix", Mix(kSmall)}, {"mix", Mix(kLarge)}};
    std::vector<Subject> subjects;
    // The vector is filled before the next loop, whose benchmarks keep references to its elements.
    // Adding a subject after that could move them.
    for (const auto& [kind, program] : programs)
        subjects.push_back({.name = Format("%s-%zu", kind, program.size()), .objects = MakeObjects(program)});

    for (size_t i = 0; i < subjects.size(); ++i) {
        Subject& subject = subjects[i];
        subject.path = WriteApp(subject.name, programs[i].second);
        subject.app = Load(*engine, subject.path);
        RequireSameResults(subject);
        Register("limit/" + subject.name, [&] { WorkObjects(subject.objects); });
        Register("pass/" + subject.name, [&] { LogicsApp_Work(*subject.app, 1, kNoPulse); });
    }
    // The loaded app is dropped at once, so the time includes its release.
    for (const Subject& subject : std::span(subjects).first(2))
        Register("load/" + subject.name, [&] { Load(*engine, subject.path); });

    BestTimes best;
    benchmark::RunSpecifiedBenchmarks(&best);
    ReportTimes(best.ns, subjects);
    ReportSteadyPasses(subjects);
    ReportMemory(*engine, subjects[1]);
}
