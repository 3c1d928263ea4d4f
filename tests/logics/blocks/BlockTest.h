#pragma once

// The fixture of every block test. It runs one block in a real app, on the test clock.
//
// Constants, inputs and outputs are written as one text of assignments, whose values give the types of the ports:
//
//     "Enable=true Time=2.5 Format='%H:%M'"
//     "Input=nan Limit=-inf"
//     "Time=none"        an input: disconnects it
//     "Output~57.14"     an output: equal when rounded to these digits; with "=", equal to nine digits

#include "logics/Logics.h"
#include "support/JsonSupport.h"
#include "support/Support.h"

#include <map>
#include <source_location>

class BlockTest : public testing::Test {
protected:
#if __has_builtin(__builtin_source_location)
    using Here = std::source_location;
#else
    /// Where a row was written, for a compiler whose library cannot say it otherwise (clang 14).
    struct Here {
        const char* file = "";
        uint_least32_t at = 0;

        static constexpr Here current(const char* file = __builtin_FILE(), uint_least32_t at = __builtin_LINE())
        {
            return {file, at};
        }
        constexpr const char* file_name() const { return file; }
        constexpr uint_least32_t line() const { return at; }
    };
#endif

    static constexpr const char* kAppName = "Plant";
    static constexpr const char* kBlockUuid = "b10c0000-0000-4000-8000-000000000001";

    /// A row of a story: time passes, the inputs change, the block works once, and the outputs are checked.
    struct Row {
        double afterS;
        const char* inputs;
        const char* outputs;
        Here where = Here::current();
    };

    /// A row of a table: a new block gets its inputs, works once, and its outputs are checked.
    struct Case {
        const char* constants;
        const char* inputs;
        const char* outputs;
        Here where = Here::current();
    };

    BlockTest();
    ~BlockTest() override;

    /// Starts over with a new block: no inputs, nothing stored, not yet worked. `constants` may also be a JSON object,
    /// and `members` holds further members of the block's JSON. A block that does not load fails the test.
    void Load(uint32_t type, std::string_view constants = "", std::string_view members = "{}");

    /// As `Load`, for a block that may refuse.
    [[nodiscard]] bool TryLoad(uint32_t type, std::string_view constants = "", std::string_view members = "{}");

    /// Starts over with an app of several wired blocks, given as a JSON array. The first is the one under test.
    void LoadApp(std::string_view blocks);

    /// Makes the app's blocks anew, as a restart does. The storage and the inputs stay; the next pass is a pulse.
    void Reload();
    void Unload();

    /// Connects inputs to values. They keep them until they are set again.
    void Set(std::string_view inputs);
    void Set(std::string_view input, double value);

    /// Connects an input to the test's own value, such as a line, which must outlive the block.
    template <class T>
    void Connect(std::string_view input, T& value)
    {
        Wire(LogicsValueType_Of<T>(), input, &value);
    }

    /// Moves both clocks on, in whole milliseconds, and runs one pass. The first pass is a pulse, and so is the first
    /// one that comes a second or more after a pulse. The steady clock starts at 1000 s.
    void Step(double afterS = 0);

    /// Runs a pass every `everyS` until `seconds` have gone by.
    void Run(double seconds, double everyS = 0.1);

    void Expect(std::string_view outputs, Here where = Here::current());
    void Play(std::initializer_list<Row> rows);
    void Check(uint32_t type, std::initializer_list<Case> cases);

    /// An output that does not exist ends the test.
    template <class T>
    T& Output(std::string_view name)
    {
        return *static_cast<T*>(FindOutput(LogicsValueType_Of<T>(), name));
    }

    /// The block's storage file as it is on disk, or none.
    Json Stored() const;

    Owned<Logics> engine;
    LogicsApp* app = nullptr;
    LogicsBlock* block = nullptr;

private:
    struct Source {
        bool flag = false;
        double number = 0;
        wString text;
    };

    void StartOver(Json blocks);
    void Wire(LogicsValueType type, std::string_view input, void* source);
    void* FindOutput(LogicsValueType type, std::string_view name);

    Json document;
    std::map<std::string, Source> sources;
    std::map<std::string, std::pair<LogicsValueType, void*>> wires;
};

/// A service's fixture as a member of a `BlockTest`, for a block that needs the service. It starts the worker anew.
template <class Fixture>
struct Beside : Fixture {
    void TestBody() override {}
};
