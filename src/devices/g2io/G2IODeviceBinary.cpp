// The binary requests, which come from other controllers and from charts. Each handler returns 1 when it has taken the
// message, with or without a reply, and 0 when it has not.

#include "devices/g2io/G2IODevice.h"
#include "devices/g2io/G2IOInternal.h"
#include "services/timeseries/ChronoDB.h"
#include "wcom/ComFields.h"

namespace {

enum class ExportMode : uint8_t { Whole = 0, Span = 1 };

enum class ExportCode : int8_t {
    Done = 0,
    Unsupported = -1,
    BadSpan = -2, ///< Unreadable, or too much for one reply.
    NoSeries = -3,
    NoReply = -4,
    Unreadable = -5,
};

struct ExportSpan {
    EpochMs from = 0;
    EpochMs to = 0;
    uint64_t intervalMs = 0;
};

/// The reply gives the size in 16 bits. The limit also bounds the time that an export holds the worker.
constexpr uint64_t kMaxExportSize = UINT16_MAX;

/// Returns as `ComFields_Reply`.
template <class Code, class... Fields>
int Reply(G2IODevice& service, const ComMessage& request, Code code, const Fields&... fields)
{
    return ComFields_Reply(service.mainSession, request, kG2IOMessageVersion, static_cast<int8_t>(code), fields...);
}

/// The version and the point's id, with which most requests begin.
bool ReadID(ComMessage& request, ComValue& id)
{
    uint8_t version = 0;
    return ComFields_Read(request.body, version, id) && version == kG2IOMessageVersion;
}

G2IO* FindPoint(G2IODevice& service, const ComValue& id)
{
    G2IO* point = nullptr;
    if (G2IODevice_Get(service, id, point) != 0)
        puts("Not found!\r");
    return point;
}

int Search(G2IODevice& service, ComMessage& request)
{
    ComValue id;
    if (!ReadID(request, id))
        return 1;
    printf("Search: %s\r\n", ComValue_ToString(id));

    const G2IO* point = FindPoint(service, id);
    if (point && Reply(service, request, G2IO_IsPublished(*point) ? 0 : -1) == 0)
        puts("RESPONSE SENT!\r");
    return 1;
}

int Events(G2IODevice& service, ComMessage& request, MonotonicMs now)
{
    ComValue id;
    if (!ReadID(request, id) || request.type != ComMessage_Type::Request)
        return 0;
    G2IO* target = FindPoint(service, id);
    if (!target)
        return 1;
    G2IO_Push push;
    if (!ComFields_Read(request.body, push.source, push.events, push.mode, push.value) ||
        push.mode > G2IO_ConnectionMode::Shared)
        return 0;

    if (G2IO_IsPublished(*target))
        Reply(service, request, G2IO_RemoteEvents(*target, push, now) == 0 ? 0 : -2);
    else
        Reply(service, request, -1);
    return 1;
}

int GetValue(G2IODevice& service, ComMessage& request)
{
    ComValue id;
    if (!ReadID(request, id))
        return 0;
    EpochMs time = 0;
    if (!ComFields_Read(request.body, time)) {
        puts("Failed to read time!\r");
        return 1;
    }
    const G2IO* point = FindPoint(service, id);
    if (!point)
        return 1;

    ComValue value;
    if (point->series) {
        if (const int result = ChronoDB_GetValue(*point->series, time, value, ChronoDB::Mode::StepBack); result != 0)
            printf("ChronoDB_GetValue(%i): \r\n", result);
    }
    Reply(service, request, 0, time, value);
    return 1;
}

/// Makes `copy`, which is open and new, the export, and appends its file to `content`.
ExportCode ExportThrough(ChronoDB& copy, ChronoDB& series, const ExportSpan& span, Buffer& content)
{
    // Created first, because the export of an empty span does not, and that is answered with a header alone.
    constexpr int kEmptySpan = -1;
    if (ChronoDB_Create(copy, span.from, span.intervalMs, series.header.type) != 0 ||
        ChronoDB_Export(series, span.from, span.to, span.intervalMs, copy) < kEmptySpan)
        return ExportCode::NoSeries;

    if (const int result = Buffer_ReadFromFile(content, copy.file.path.View()); result != 0) {
        wrintf("File_Open(%s): %i", copy.file.path.CString(), result);
        return ExportCode::Unreadable;
    }
    printf("size = %u\r\n", content.m_DataSize);
    return ExportCode::Done;
}

ExportCode Export(const G2IO& point, Buffer& arguments, Buffer& content)
{
    ExportSpan span;
    if (!ComFields_Read(arguments, span.from, span.to, span.intervalMs)) {
        puts("Failed to read start or end time!\r");
        return ExportCode::BadSpan;
    }
    if (!point.series)
        return ExportCode::NoSeries;
    if (ChronoDB_GetExportSize(*point.series, span.from, span.to, span.intervalMs) > kMaxExportSize)
        return ExportCode::BadSpan;

    ChronoDB copy;
    if (const int result = ChronoDB_Initialize(copy, "/tmp", std::nullopt); result != 1) {
        wrintf("G2IO_Initialize: %i", result);
        return ExportCode::NoSeries;
    }
    const ExportCode code = ExportThrough(copy, *point.series, span, content);
    (void)ChronoDB_Delete(copy); // Logged, and no concern of the peer.
    return code;
}

int GetCDB(G2IODevice& service, ComMessage& request)
{
    ComValue id;
    if (!ReadID(request, id))
        return 0;
    const G2IO* point = FindPoint(service, id);
    if (!point)
        return 1;
    ExportMode mode{};
    if (!ComFields_Read(request.body, mode)) {
        puts("Failed to read mode!\r");
        return 1;
    }
    if (mode > ExportMode::Span) {
        puts("Failed to unknown mode!\r");
        return 1;
    }

    Buffer file;
    const ExportCode code = mode == ExportMode::Span ? Export(*point, request.body, file) : ExportCode::Unsupported;
    if (code != ExportCode::Done)
        Reply(service, request, code);
    else if (Reply(service, request, code, static_cast<uint16_t>(file.m_DataSize), file.Unread()) == -1)
        Reply(service, request, ExportCode::NoReply);
    return 1;
}

int LoadList(G2IODevice& service, ComMessage& request)
{
    uint8_t version = 0;
    if (!ComFields_Read(request.body, version) || version != kG2IOMessageVersion) {
        wrintf("Received unknown message version! Version: %u", version);
        return 0;
    }
    Buffer ids;
    for (const G2IODevice_Item& slot : service.slots) {
        if (slot.HasPoint() && G2IO_IsPublished(*slot.point) && !ComFields_Write(ids, slot.point->id))
            return 0;
    }
    return Reply(service, request, 0, ids.Unread()) == 0 ? 1 : 0;
}

int Test(G2IODevice& service, const ComMessage& request)
{
    printf("Test: %u\r\n", request.body.m_BytesLeft);
    ComFields_Reply(service.mainSession, request, request.body.Unread());
    return 1;
}

} // namespace

int G2IODevice_MessageReceived(G2IODevice& service, ComMessage& message, MonotonicMs now)
{
    const std::string_view method = message.method.Text();
    if (method == "Search")
        return Search(service, message);
    if (method == "Events")
        return Events(service, message, now);
    if (method == "GetValue")
        return GetValue(service, message);
    if (method == "GetCDB")
        return GetCDB(service, message);
    if (method == "LoadList")
        return LoadList(service, message);
    if (method == "Test")
        return Test(service, message);
    return 0;
}
