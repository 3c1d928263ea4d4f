#pragma once

// What a block type is made of: a record with a table of its ports, up to three functions, and one line that joins
// them. blocks/Gates.cpp is the smallest example.
//
//     struct Logics_Gain {
//         Input<double> input;
//         Operand<double> factor{1.0};
//         double output = 0;
//
//         static constexpr auto Ports()
//         {
//             using Self = Logics_Gain;
//             return std::tuple{In("Input", &Self::input), In("Factor", &Self::factor), Out("Output", &Self::output)};
//         }
//     };
//
//     int Logics_Gain_Initialize(Logics_Gain& gain, LogicsBlock& block);  // Reads the constants. Negative refuses.
//     void Logics_Gain_Work(Logics_Gain& gain, double now, int pulse);
//     void Logics_Gain_Dispose(Logics_Gain& gain);                        // Also after a refusal.
//
//     extern const LogicsBlockType g_Logics_Gain = BlockType<Logics_Gain_Initialize, Logics_Gain_Work>;
//
// The record never moves. It may also have:
//   LogicsBlock* block;                     set before Initialize, for reaching the storage or the app later
//   void* FindOutput(LogicsPort port);      asked for what the table lacks: ports that only run time knows
//   InputSlot* FindInput(LogicsPort port);  likewise

#include "logics/LogicsBlock.h"

#include <array>
#include <functional>
#include <tuple>

namespace BlockPorts {

/// One port: `Member` is the input or the output value.
template <class Record, class Member>
struct Single {
    using Target = Member;

    const char* name;
    Member Record::*member;

    Member* Find(Record& record, std::string_view wanted) const { return wanted == name ? &(record.*member) : nullptr; }
};

/// Numbered ports, one in each element of an array. `pick` leads from the element to the port.
template <class Record, class Element, size_t Count, class Pick = std::identity>
struct Run {
    using Target = std::remove_reference_t<std::invoke_result_t<Pick, Element&>>;

    const char* pattern;
    std::array<Element, Count> Record::*elements;
    Pick pick{};

    Target* Find(Record& record, std::string_view wanted) const
    {
        const std::optional<size_t> index = LogicsPort_FindInRun(pattern, Count, wanted);
        return index ? &std::invoke(pick, (record.*elements)[*index]) : nullptr;
    }
};

template <class Record, class Member>
constexpr auto Place(const char* name, Member Record::*member)
{
    return Single<Record, Member>{name, member};
}

template <class Record, class Element, size_t Count, class... Pick>
constexpr auto Place(const char* pattern, std::array<Element, Count> Record::*elements, Pick... pick)
{
    return Run<Record, Element, Count, Pick...>{pattern, elements, pick...};
}

/// A row of the port table. `Found` is what the wiring gets: an `InputSlot`, or `void` for an output.
template <class Found, class Carried, class Where>
struct Row {
    Where where;

    template <class Wanted>
    Wanted* Find(auto& record, LogicsPort port) const
    {
        if constexpr (std::same_as<Wanted, Found>)
            return port.type == LogicsValueType_Of<Carried>() ? where.Find(record, port.name) : nullptr;
        else
            return nullptr;
    }
};

/// The first row of the record's table that answers to `port`, or null.
template <class Wanted, class Record>
Wanted* Find(Record& record, LogicsPort port)
{
    static constexpr auto kTable = Record::Ports();
    Wanted* found = nullptr;
    std::apply([&](const auto&... row) { std::ignore = (... || (found = row.template Find<Wanted>(record, port))); },
               kTable);
    return found;
}

} // namespace BlockPorts

// The rows of a port table. The type of the member gives the type of the port.
//
//     In("Enable", &Self::enable)                 one port
//     In("Bit%u", &Self::bits)                    a `std::array` of ports, numbered from 1
//     Out("Stage%i", &Self::stages, &Stage::on)   one port in each record of a `std::array`

constexpr auto In(const char* name, auto... members)
{
    auto where = BlockPorts::Place(name, members...);
    return BlockPorts::Row<InputSlot, typename decltype(where)::Target::Carried, decltype(where)>{where};
}

constexpr auto Out(const char* name, auto... members)
{
    auto where = BlockPorts::Place(name, members...);
    return BlockPorts::Row<void, typename decltype(where)::Target, decltype(where)>{where};
}

/// A record behind the two port slots.
template <class Record>
struct LogicsInstanceOf : LogicsInstance {
    Record record{};

    void* GetOutputPtr(LogicsPort port) final
    {
        void* found = BlockPorts::Find<void>(record, port);
        if constexpr (requires { record.FindOutput(port); })
            return found ? found : record.FindOutput(port);
        return found;
    }

    InputSlot* GetInputPtr(LogicsPort port) final
    {
        InputSlot* found = BlockPorts::Find<InputSlot>(record, port);
        if constexpr (requires { record.FindInput(port); })
            return found ? found : record.FindInput(port);
        return found;
    }
};

/// The record of another block, whose type number the caller has checked.
template <class Record>
Record& LogicsBlock_GetRecord(LogicsBlock& block)
{
    return static_cast<LogicsInstanceOf<Record>&>(*block.instance).record;
}

namespace BlockSlots {

template <auto Function>
constexpr bool kGiven = !std::is_null_pointer_v<decltype(Function)>;

// The record that a type's functions work on.
template <class Record>
Record* RecordOf(int (*initialize)(Record&, LogicsBlock&), auto work);
template <class Record>
Record* RecordOf(std::nullptr_t initialize, void (*work)(Record&, double, int));

template <class Record, auto OnWork, auto OnDispose>
struct Instance final : LogicsInstanceOf<Record> {
    void Work([[maybe_unused]] double now, [[maybe_unused]] int pulse) override
    {
        if constexpr (kGiven<OnWork>)
            OnWork(this->record, now, pulse);
    }

    ~Instance() override
    {
        if constexpr (kGiven<OnDispose>)
            OnDispose(this->record);
    }
};

template <auto Initialize, auto Work, auto Dispose>
int Make(LogicsBlock& block)
{
    using Record = std::remove_pointer_t<decltype(RecordOf(Initialize, Work))>;
    block.instance = MakeOwned<Instance<Record, Work, Dispose>>();
    if (!block.instance)
        return -1;

    [[maybe_unused]] Record& record = LogicsBlock_GetRecord<Record>(block);
    if constexpr (requires { record.block = &block; })
        record.block = &block;
    if constexpr (kGiven<Initialize>)
        return Initialize(record, block);
    return 0;
}

} // namespace BlockSlots

/// A block type from its functions. One of the first two may be `nullptr`.
template <auto Initialize, auto Work, auto Dispose = nullptr>
constexpr LogicsBlockType BlockType = BlockSlots::Make<Initialize, Work, Dispose>;
