// The JSON requests of management tools. Each handler returns the code of its reply.

#include "Libs/JSON/JsonGetters.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "devices/g2io/G2IODevice.h"
#include "devices/g2io/G2IOInternal.h"
#include "network/cloud/tarnClient.h"
#include "wcom/Rights.h"

#include <cinttypes>

namespace {

constexpr int kAccessDenied = -123;

/// The point that "id" names. Returns 0; -1 without "id"; -2 when it is malformed; -3 when there is no such point.
int FindPoint(G2IODevice& service, const jansson_t* request, G2IO*& point)
{
    const char* text = js_getString(request, "id");
    if (!text)
        return -1;
    ComValue id;
    if (ComValue_Parse(text, &id) <= 0)
        return -2;
    return G2IODevice_Get(service, id, point) == 0 ? 0 : -3;
}

/// `base` with what every description of a point has.
Json Describe(const G2IO& point, Json base)
{
    Json_Set(base, "id", ComValue_ToString(point.id));
    Json_Set(base, "path", G2IO_GetPath(point));
    Json_Set(base, "dir", point.m_Direction);
    Json_Set(base, "value", ComValue_ToString(point.value));
    Json_Set(base, "unit", G2IO_GetUnit(point));
    Json_Set(base, "writable", G2IO_GetWritable(point));
    return base;
}

int GetList(const G2IODevice& service, Json& data)
{
    Json list = jansson_array();
    for (const G2IODevice_Item& slot : service.slots) {
        if (slot.HasPoint() && G2IO_IsPublished(*slot.point))
            Json_Append(list, Describe(*slot.point, jansson_object()));
    }
    data = jansson_object({{"version", kG2IOMessageVersion}, {"list", list}});
    return 0;
}

int GetBindings(const G2IODevice& service, Json& data)
{
    Json list = jansson_array();
    for (const G2IODevice_Item& slot : service.slots) {
        const G2IO* point = slot.point;
        if (!slot.HasPoint() || point->level < kG2IOLevelBindable || point->bindings.list.m_Count == 0)
            continue;
        Json_Append(list, jansson_object({{"initiator", ValueText(point->id).CString()},
                                          {"list", G2IO_Connections_GetList(point->bindings)}}));
    }
    data = jansson_object({{"version", kG2IOMessageVersion}, {"list", list}});
    return 0;
}

/// Nothing for an entry that is skipped.
std::optional<int> SetBindingsOfOne(G2IODevice& service, const jansson_t* entry)
{
    const char* initiator = js_getString(entry, "initiator");
    const jansson_t* list = JSON_getArray(entry, "list");
    if (!initiator || !list)
        return std::nullopt;
    wrintf("G2IO: idStr = %s OK", initiator);

    ComValue id;
    if (ComValue_Parse(initiator, &id) <= 0)
        return std::nullopt;
    wrintf("G2IO: id = %s OK", ComValue_ToString(id));

    G2IO* point = nullptr;
    if (G2IODevice_Get(service, id, point) != 0)
        return std::nullopt;
    const int result = G2IO_SetBindings(*point, list);
    wrintf("G2IO: G2IO_SetBindings = %i", result);
    return result;
}

int SetBindings(G2IODevice& service, const jansson_t* request, Json& data)
{
    data = jansson_object();
    const jansson_t* entries = JSON_getArray(request, "list");
    if (!entries)
        return -1;
    int code = 0;
    for (const jansson_t* entry : JsonElements(entries))
        code = SetBindingsOfOne(service, entry).value_or(code);
    return code;
}

/// `signer` is proven.
int Write(G2IODevice& service, const uuid& signer, const jansson_t* request, Json& data)
{
    data = jansson_object();
    if (Rights_Match(signer.bytes, service.rights.View(), Right::Write) != RightsVerdict::Granted)
        return kAccessDenied;

    const char* idText = js_getString(request, "id");
    const char* valueText = js_getString(request, "value");
    if (!idText || !valueText)
        return -1;
    wrintf("G2IO: SET %s = %s", idText, valueText);

    ComValue id;
    if (ComValue_Parse(idText, &id) <= 0)
        return -2;
    ComValue value;
    if (ComValue_Parse(valueText, &value) <= 0)
        return -3;
    G2IO* point = nullptr;
    if (G2IODevice_Get(service, id, point) != 0)
        return -4;
    if (!G2IO_IsPublished(*point))
        return -5;

    uint64_t durationMs = 0;
    jansson_extend_getUInt64ValueByName(request, "time", durationMs);
    return G2IO_WriteValue(*point, value, signer.bytes, durationMs) == 0 ? 0 : -6;
}

int GetPoint(G2IODevice& service, const jansson_t* request, Json& data)
{
    G2IO* point = nullptr;
    if (const int code = FindPoint(service, request, point); code != 0)
        return code;
    data = Describe(*point, jansson_deep_copy(point->settings));
    Json_Set(data, "log_enabled", G2IO_GetData_Boolean(*point, "log_enabled", false));
    Json_Set(data, "log_interval", G2IO_GetData_Integer(*point, "log_interval", 0));
    return 0;
}

int SetPoint(G2IODevice& service, const jansson_t* request, Json& data)
{
    wrintf("G2IO: %s", jansson_dumps(request).c_str());
    G2IO* point = nullptr;
    if (const int code = FindPoint(service, request, point); code != 0)
        return code;

    bool enabled = false;
    uint64_t interval = 0;
    if (jansson_extend_getBoolValueByName(request, "log_enabled", enabled) == kJsonFound &&
        jansson_extend_getUInt64ValueByName(request, "log_interval", interval) == kJsonFound) {
        const auto intervalMs = static_cast<int64_t>(interval);
        printf("enabled: %s, interval: %" PRIi64 "\r\n", enabled ? "True" : "False", intervalMs);
        G2IO_SetData_Boolean(*point, "log_enabled", enabled);
        G2IO_SetData_Integer(*point, "log_interval", intervalMs);
    }
    data = Describe(*point, jansson_deep_copy(point->settings));
    return 0;
}

int TransferCode(tarnClientFile_State state)
{
    switch (state) {
    case tarnClientFile_State::Done:
        return 0;
    case tarnClientFile_State::Sending:
        return 2;
    case tarnClientFile_State::NoLocalFile:
        return 3;
    case tarnClientFile_State::Error:
        return -3;
    default:
        return 1;
    }
}

/// A tool asks again until it gets 0 and the URL.
int GetChangeLog(G2IODevice& service, const jansson_t* request, Json& data)
{
    puts("GetChangeLog\r");
    G2IO* point = nullptr;
    if (const int code = FindPoint(service, request, point); code != 0) {
        data = jansson_object({{"version", kG2IOMessageVersion}});
        return code;
    }

    const std::string path = G2IO_GetChangeLogPath(*point);
    tarnClientHandle transfer;
    const int opened = tarnClient_OpenFile(path, transfer);
    wrintf("tarnClient_OpenFile: %i", opened);
    if (opened != 0)
        return -2;

    data = tarnClientFile_Describe(*transfer);
    const int code = TransferCode(transfer->state);
    wrintf("GetChangeLog: %i", code);
    return code;
}

} // namespace

int G2IODevice_JSONMessageReceived(G2IODevice& service, ComMessage& message, jansson_t* request, Json& data,
                                   MonotonicMs now)
{
    if (message.method.type != ComValue_Type::STRING)
        return 0;

    const std::string_view method = message.method.Text();
    if (method == "Discover") {
        data = jansson_object({{"version", kG2IOMessageVersion}, {"name", service.name.View()}});
        return 0;
    }
    if (method == "Highspeed") {
        G2IODevice_UpdateHighspeed(service, now);
        return 0;
    }
    if (method == "GetList")
        return GetList(service, data);
    if (method == "GetBindings")
        return GetBindings(service, data);
    if (method == "SetBindings")
        return SetBindings(service, request, data);
    if (method == "write" && message.crypto.verified)
        return Write(service, message.crypto.signer, request, data);
    if (method == "GetPoint")
        return GetPoint(service, request, data);
    if (method == "SetPoint")
        return SetPoint(service, request, data);
    if (method == "GetChangeLog")
        return GetChangeLog(service, request, data);

    ComMessage_Print(">G2IODevice_JSONMessageReceived<", message);
    printf("Method: \"%.*s\"\r\n", PRINTF_VIEW(method));
    return 0;
}
