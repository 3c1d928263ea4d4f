// The boundary of an app: the blocks that bring one value in, and those that hand one out.

#include "logics/blocks/Points.h"

#include "Libs/Format.h"
#include "Libs/JSON/JsonGetters.h"
#include "Libs/Log.h"
#include "devices/g2io/G2IO.h"
#include "devices/virtual/VirtualDevice.h"
#include "logics/LogicsBlockType.h"

namespace {

// The constant "Scope". At any other value the block is local.
constexpr uint32_t kScopeLinked = 1;         ///< An input block stands for the output block that its "link" names.
constexpr uint32_t kScopeFirstPublished = 3; ///< From here the scope is the level of the block's G2IO point.
constexpr uint32_t kScopeLastPublished = 5;

/// What sets the three kinds of value apart. `Unpack` converts: a peer or a binding may give a point any type.
template <class T>
struct Kind;

template <>
struct Kind<bool> {
    static constexpr uint32_t kInputBlock = 2, kOutputBlock = 3;
    static constexpr ComValue_Type kPointType = ComValue_Type::BOOL;
    static constexpr const char* kConnected = "G2IO: Logics_BooleanInput: Connected to linked block!";
    static constexpr const char* kNotFound = "G2IO: Logics_BooleanInput: Failed to find linked block!";
    static constexpr const char* kWrongType = "G2IO: Logics_BooleanInput: Linked block is not a BOOL!";
    static constexpr const char* kRefused = "G2IO: Logics_BooleanInput: Failed to get output from linked block!";

    static ComValue Pack(bool flag) { return ComValue::Bool(flag); }
    static bool Unpack(const ComValue& value) { return ComValue_ToBool(value); }
};

template <>
struct Kind<double> {
    static constexpr uint32_t kInputBlock = 4, kOutputBlock = 5;
    static constexpr ComValue_Type kPointType = ComValue_Type::DOUBLE;
    static constexpr const char* kConnected = "Logics_DecimalInput: Connected to linked block!";
    static constexpr const char* kNotFound = "Logics_DecimalInput: Failed to find linked block!";
    static constexpr const char* kWrongType = "Logics_DecimalInput: Linked block is not a DEC!";
    static constexpr const char* kRefused = "Logics_DecimalInput: Failed to get output from linked block!";

    static ComValue Pack(double number) { return ComValue::Double(number); }
    static double Unpack(const ComValue& value) { return ComValue_ToDouble(value); }
};

template <>
struct Kind<wString> {
    static constexpr uint32_t kInputBlock = 6, kOutputBlock = 7;
    static constexpr ComValue_Type kPointType = ComValue_Type::STRING;
    static constexpr const char* kConnected = "Logics_StringInput: Connected to linked block!";
    static constexpr const char* kNotFound = "Logics_StringInput: Failed to find linked block!";
    static constexpr const char* kWrongType = "Logics_StringInput: Linked block is not a STRING!";
    static constexpr const char* kRefused = "Logics_StringInput: Failed to get output from linked block!";

    static ComValue Pack(std::string_view text) { return ComValue::String(text); }
    static std::string_view Unpack(const ComValue& value)
    {
        return value.type == kPointType ? value.Text() : ComValue_ToString_ex(value);
    }
};

template <class T>
using ValueOf = typename Input<T>::Value;

template <class T>
void Assign(T& target, T value)
{
    target = value;
}

/// `text` may be the target's own. Without memory the old text stays, and the next pass tries again.
void Assign(wString& target, std::string_view text)
{
    if (text != target.View())
        std::ignore = wString_Set(target, text);
}

/// The two points through which the world outside the app sees a block. A local block has neither.
struct Publication {
    Owned<G2IO> point;
    Weak<VirtualPoint> virtualPoint; ///< Null too when the app has no virtual device.

    ~Publication() { VirtualDevice_DestroyPoint(virtualPoint); }
};

uint32_t ScopeOf(const LogicsBlock& block)
{
    uint32_t scope = 0;
    LogicsBlock_Read(block, "Scope", scope);
    return scope;
}

/// Terminated.
std::string_view TextOf(const LogicsBlock& block, std::string_view constant, std::string_view fallback = "")
{
    LogicsBlock_Read(block, constant, fallback);
    return fallback;
}

template <class T>
Json Describe(const LogicsBlock& block, std::string_view name, G2IO_Direction direction)
{
    Json meta = jansson_object({{"path", Format("%s/%s", LogicsApp_GetFullName(*block.app), name.data())},
                                {"description", TextOf(block, "Description")}});
    if (std::same_as<T, double>)
        Json_Set(meta, "unit", TextOf(block, "Unit"));
    if (direction == G2IO_Direction_Input) {
        ValueOf<T> initial{};
        LogicsBlock_Read(block, "Value", initial);
        Json_Set(meta, "value", ComValue_ToString(Kind<T>::Pack(initial)));
    }
    return meta;
}

/// Makes the points that the block's scope asks for. Returns 0; -1 without memory; -2 when the G2IO point is refused.
template <class T>
int Publish(Publication& publication, const LogicsBlock& block, G2IO_Direction direction)
{
    const uint32_t scope = ScopeOf(block);
    if (scope < kScopeFirstPublished || scope > kScopeLastPublished)
        return 0;

    const std::string_view name = TextOf(block, "Name", "NoName");
    const Json meta = Describe<T>(block, name, direction);
    publication.point = MakeOwned<G2IO>();
    if (!meta || !publication.point)
        return -1;
    const ComValue id = ComValue::Uuid(block.uuid);
    if (const int result = G2IO_Initialize(*publication.point, id, direction, Kind<T>::kPointType, scope, meta)) {
        wrintf("G2IO_Initialize(%s): %i", block.uuid.text, result);
        return -2;
    }

    if (VirtualDevice* device = block.app->device) {
        using enum VirtualPoint::Direction;
        const Json description =
            VirtualPoint_Describe(name, direction == G2IO_Direction_Input ? Receive : Transmit, Kind<T>::kPointType);
        // A failure is printed, and the block does without.
        std::ignore = VirtualDevice_CreatePoint(*device, description, &publication.virtualPoint);
    } else if (block.type == Kind<bool>::kInputBlock) {
        wrintf("VirtualDevice not initialized!");
    }
    return 0;
}

/// Takes its value from a link or the enclosing page, or else from its G2IO point. Its virtual point overrides both.
template <class T>
struct PointInput {
    LogicsBlock* block = nullptr;
    Input<T> feed; ///< No port of its own: a link or the enclosing page fills it.
    T value{};
    bool error = false; ///< Its link is broken. It stands still until the app is reloaded.
    Publication published;

    static constexpr auto Ports() { return std::tuple{Out("Error", &PointInput::error)}; }

    /// A link is made when the first consumer is wired, which then reads the linked block directly.
    void* FindOutput(LogicsPort port)
    {
        if (port != LogicsPort{LogicsValueType_Of<T>(), "Value"})
            return nullptr;
        if (ScopeOf(*block) != kScopeLinked)
            return &value;
        if (void* linked = FindLinkedValue(port))
            return feed.source = linked;
        error = true;
        return &value;
    }

    /// Logs how it went.
    void* FindLinkedValue(LogicsPort port) const
    {
        uuid link;
        if (!uuid_tryParse(link, jansson_readString(block->json, "link")))
            uuid_Clear(link);
        LogicsBlock* linked = LogicsApp_GetBlockByUUID(*block->app, link.text);
        if (!linked || linked->type != Kind<T>::kOutputBlock) {
            wrintf("%s", linked ? Kind<T>::kWrongType : Kind<T>::kNotFound);
            return nullptr;
        }
        void* output = LogicsBlock_GetOutput(*linked, port);
        wrintf("%s", output ? Kind<T>::kConnected : Kind<T>::kRefused);
        return output;
    }
};

template <class T>
int PointInput_Initialize(PointInput<T>& input, LogicsBlock& block)
{
    return Publish<T>(input.published, block, G2IO_Direction_Input);
}

/// A pushed value counts once, and peers may write over it. A pulled one holds for as long as the point is connected.
template <class T>
void TakeVirtualValue(PointInput<T>& input, VirtualPoint& source)
{
    const bool isNew = VirtualPoint_GetValue(source, nullptr) == 0;
    if (!isNew && !VirtualPoint_IsConnected(source))
        return;
    Assign(input.value, Kind<T>::Unpack(source.value));
    G2IO_SetValue(*input.published.point, source.value);
}

template <class T>
void PointInput_Work(PointInput<T>& input, double /*now*/, int /*pulse*/)
{
    if (input.error)
        return;
    if (input.feed.Connected())
        Assign(input.value, *input.feed);

    G2IO* point = input.published.point.get();
    if (!point)
        return;
    if (input.feed.Connected())
        G2IO_SetValue(*point, Kind<T>::Pack(*input.feed));
    else
        Assign(input.value, Kind<T>::Unpack(point->value));

    VirtualPoint* source = input.published.virtualPoint;
    if (source)
        TakeVirtualValue(input, *source);
    G2IO_SetWritable(*point, !input.feed.Connected() && !(source && VirtualPoint_IsConnected(*source)));
}

/// Hands its input on to its points, to linked input blocks and to the enclosing page. Unconnected, it keeps its value.
template <class T>
struct PointOutput {
    Input<T> input;
    T value{};
    bool never = false; ///< Behind "Online" and "Error".
    Publication published;

    static constexpr auto Ports()
    {
        using Self = PointOutput;
        return std::tuple{In("Value", &Self::input), Out("Online", &Self::never), Out("Value", &Self::value),
                          Out("Error", &Self::never)};
    }
};

template <class T>
int PointOutput_Initialize(PointOutput<T>& output, LogicsBlock& block)
{
    return Publish<T>(output.published, block, G2IO_Direction_Output);
}

template <class T>
void PointOutput_Work(PointOutput<T>& output, double /*now*/, int /*pulse*/)
{
    if (!output.input.Connected())
        return;
    Assign(output.value, *output.input);
    if (!output.published.point)
        return;

    const ComValue value = Kind<T>::Pack(*output.input);
    G2IO_SetValue(*output.published.point, value);
    if (output.published.virtualPoint)
        VirtualPoint_SetValue(*output.published.virtualPoint, value);
}

/// Calls `find<T>` for the type that the port carries. Lines do not cross the edge of a page.
auto ByKind(LogicsValueType type, auto find) -> decltype(find.template operator()<bool>())
{
    switch (type) {
    case LogicsValueType::Bool:
        return find.template operator()<bool>();
    case LogicsValueType::Decimal:
        return find.template operator()<double>();
    case LogicsValueType::String:
        return find.template operator()<wString>();
    default:
        return nullptr;
    }
}

constexpr auto Logics_BooleanInput_Initialize = PointInput_Initialize<bool>;
constexpr auto Logics_BooleanOutput_Initialize = PointOutput_Initialize<bool>;
constexpr auto Logics_DecimalInput_Initialize = PointInput_Initialize<double>;
constexpr auto Logics_DecimalOutput_Initialize = PointOutput_Initialize<double>;
constexpr auto Logics_StringInput_Initialize = PointInput_Initialize<wString>;
constexpr auto Logics_StringOutput_Initialize = PointOutput_Initialize<wString>;

} // namespace

void* PointBlocks_FindOutput(const LogicsApp& app, LogicsPort port)
{
    return ByKind(port.type, [&]<class T>() -> void* {
        LogicsBlock* block = LogicsApp_GetBlockByTypeAndName(app, Kind<T>::kOutputBlock, port.name);
        return block ? &LogicsBlock_GetRecord<PointOutput<T>>(*block).value : nullptr;
    });
}

InputSlot* PointBlocks_FindInput(const LogicsApp& app, LogicsPort port)
{
    return ByKind(port.type, [&]<class T>() -> InputSlot* {
        LogicsBlock* block = LogicsApp_GetBlockByTypeAndName(app, Kind<T>::kInputBlock, port.name);
        return block ? &LogicsBlock_GetRecord<PointInput<T>>(*block).feed : nullptr;
    });
}

extern const LogicsBlockType g_Logics_BooleanInput = BlockType<Logics_BooleanInput_Initialize, PointInput_Work<bool>>;
extern const LogicsBlockType g_Logics_BooleanOutput =
    BlockType<Logics_BooleanOutput_Initialize, PointOutput_Work<bool>>;
extern const LogicsBlockType g_Logics_DecimalInput = BlockType<Logics_DecimalInput_Initialize, PointInput_Work<double>>;
extern const LogicsBlockType g_Logics_DecimalOutput =
    BlockType<Logics_DecimalOutput_Initialize, PointOutput_Work<double>>;
extern const LogicsBlockType g_Logics_StringInput = BlockType<Logics_StringInput_Initialize, PointInput_Work<wString>>;
extern const LogicsBlockType g_Logics_StringOutput =
    BlockType<Logics_StringOutput_Initialize, PointOutput_Work<wString>>;
