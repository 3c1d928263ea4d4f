// What tools may ask on the relay port. Each method gives "success" a meaning of its own.

#include "Libs/Format.h"
#include "Libs/Log.h"
#include "network/relay/QuorlJson.h"
#include "services/schedules/ScheduleText.h"
#include "services/schedules/wSchedulesV2.h"

namespace {

using Event = wScheduleV2Item::Event;

constexpr int32_t kRequestVersion = 1;

/// The "success" of the methods on items.
enum class ItemResult {
    Done = 0,
    Added = 1,
    // Shares its number with `Added`. `SetItem` does not answer `UnknownItem`, and the methods
    // behind `OnItem` do not answer `Added`, so a tool must read a 1 by the method it called.
    UnknownItem = 1,
    UnknownSchedule = -1,
    ItemWithoutUuid = -2,
    InvalidItem = -3,
    NoSpan = -4,
    NotListed = -5,
};

struct Request {
    wScheduleV2* schedule; ///< Null when it is not open.
    const json_value* body;
    // Null only for a method whose `needsData` is false, since `Serve` drops other requests
    // without it.
    const json_value* data;
};

void Answer(TextBuilder& reply, ItemResult result)
{
    reply.Add(Format(R"({"success":%i})", ToUnderlying(result)));
}

void GetList(const wSchedulesV2& service, TextBuilder& reply)
{
    reply.Add(R"({"success":0,"list":[)");
    // The separator is empty for the first schedule and a comma from then on, so two schedules
    // give "{...},{...}" and none gives an empty list.
    for (const char* separator = ""; const wScheduleV2& schedule : service.schedules) {
        reply.Add(Format(R"(%s{"uuid":"%s","name":"%s"})", std::exchange(separator, ","), schedule.id.text,
                         EscapeJSON(schedule.name.View()).c_str()));
    }
    reply.Add("]}");
}

void GetSchedule(const Request& request, TextBuilder& reply)
{
    if (!request.schedule)
        return reply.Add(R"({"success":1})");

    bool includeItems = false;
    json_extend_getBoolValueByName(request.body, "includeItems", includeItems);
    reply.Add(R"({"success":0, "data": )");
    // The data is written straight into the reply behind the opening text. Should that fail, the
    // flag keeps the half-built JSON from being sent.
    reply.failed |= wScheduleV2_GetData(*request.schedule, includeItems, reply.text) != 0;
    reply.Add("}");
}

void SetSchedule(const Request& request, TextBuilder& reply)
{
    if (!request.schedule)
        return reply.Add(R"({"success":1,"code":0})");

    const int code = wScheduleV2_SetData(*request.schedule, request.data);
    // Here 1 means that the schedule is not open, and 2 that the data was refused, with the reason
    // in "code". A code of -3 gives {"success":2,"code":-3}.
    reply.Add(Format(R"({"success":%i,"code":%i})", code == 0 ? 0 : 2, code));
}

/// The new item is worked before the old one goes, or an edit of a running item would drop its outputs for a moment.
void Replace(wScheduleV2& schedule, const wScheduleV2Item& old, wScheduleV2Item& item)
{
    wScheduleV2Item_SetEvent(item, Event::Edited);
    // The items of a disabled schedule must not run, so the new one is only put in place.
    if (!schedule.disabled) {
        wScheduleV2Item_Work(item, SystemTime(), SystemMonotonicMS());
        // The new item takes over the old one's next turn, so the edit does not shift its timing.
        item.nextWork = old.nextWork;
    }
    // The old item is named by reference, because both items are in the list at this point. It
    // must not be used afterwards.
    wScheduleV2_RemoveItem(schedule, old, ScheduleChange::Edit);
}

void SetItem(const Request& request, TextBuilder& reply)
{
    if (!request.schedule)
        return Answer(reply, ItemResult::UnknownSchedule);
    const auto uuidText = TextOf(request.data, "uuid");
    if (!uuidText)
        return Answer(reply, ItemResult::ItemWithoutUuid);

    wScheduleV2& schedule = *request.schedule;
    // Looked up before the append, while the list cannot yet hold the new item under the same
    // uuid. The result decides between an edit and an addition.
    const wScheduleV2Item* old = wScheduleV2_GetItem(schedule, *uuidText);
    Owned<wScheduleV2Item> made;
    // The new item is made and appended before the old one is touched, so a refused edit leaves
    // the old item as it was.
    if (wScheduleV2Item_Initialize(schedule, request.data, made) != 0 ||
        wScheduleV2_AppendItem(schedule, std::move(made), ScheduleChange::Edit) != 0)
        return Answer(reply, ItemResult::InvalidItem);

    wScheduleV2Item& item = *LinkedList_GetLast(schedule.items);
    Answer(reply, old ? ItemResult::Done : ItemResult::Added);
    if (old)
        Replace(schedule, *old, item);
    else
        wScheduleV2Item_SetEvent(item, Event::Added);
}

/// Runs `Method` on the item that the request names.
template <auto Method>
void OnItem(const Request& request, TextBuilder& reply)
{
    if (!request.schedule)
        return Answer(reply, ItemResult::UnknownSchedule);
    const auto uuidText = TextOf(request.data, "uuid");
    // A missing uuid is answered with -3 here, whereas `SetItem` answers it with -2.
    if (!uuidText)
        return Answer(reply, ItemResult::InvalidItem);
    wScheduleV2Item* item = wScheduleV2_GetItem(*request.schedule, *uuidText);
    if (!item)
        return Answer(reply, ItemResult::UnknownItem);
    Method(request, *item, reply);
}

void DeleteItem(const Request& request, wScheduleV2Item& item, TextBuilder& reply)
{
    // The event has to be set while the item still exists, as the next call removes it.
    wScheduleV2Item_SetEvent(item, Event::Deleted);
    wScheduleV2_RemoveItem(*request.schedule, item, ScheduleChange::Edit);
    Answer(reply, ItemResult::Done);
}

void GetEvents(const Request& request, wScheduleV2Item& item, TextBuilder& reply)
{
    const auto start = TextOf(request.data, "start");
    const auto end = TextOf(request.data, "end");
    if (!start || !end)
        return Answer(reply, ItemResult::NoSpan);

    ScheduleEventQuery query{*start, *end};
    // These three are optional. The query's own defaults hold for those that the request leaves
    // out.
    json_extend_getIntValueByName(request.data, "pageSize", query.pageSize);
    json_extend_getIntValueByName(request.data, "page", query.page);
    json_extend_getBoolValueByName(request.data, "includeExcluded", query.includeExcluded);

    reply.Add(R"({"success":0,"list":[)");
    if (wScheduleV2Item_GetEvents(item, query, reply.text) == 0)
        return reply.Add("]}");
    // The opening of the list, and perhaps some events, are in the text by now. They are cleared
    // so that the reply is just {"success":-5}.
    wString_Clear(reply.text);
    Answer(reply, ItemResult::NotListed);
}

/// A request that names a schedule.
struct Method {
    const char* name;
    void (*serve)(const Request&, TextBuilder& reply);
    bool needsData = true;
    bool printsRequest = false;
    bool printsReply = false;
};

// A new method on a schedule needs a row here and a function of the `serve` type. `GetList` has no
// row because it names no schedule, and `Serve` demands a uuid.
constexpr Method kMethods[] = {
    {.name = "GetSchedule", .serve = GetSchedule, .needsData = false},
    {.name = "SetSchedule", .serve = SetSchedule, .printsRequest = true},
    {.name = "SetItem", .serve = SetItem, .printsRequest = true, .printsReply = true},
    {.name = "DeleteItem", .serve = OnItem<DeleteItem>, .printsReply = true},
    {.name = "GetEvents", .serve = OnItem<GetEvents>, .printsReply = true},
};

void Serve(const wSchedulesV2& service, const Method& method, const QuorlPacket& packet, TextBuilder& reply)
{
    if (method.printsRequest)
        printf("%s: %.*s\r\n", method.name, PRINTF_VIEW(AsText(packet.payload)));

    const LegacyJson body = json_parse_packet(packet);
    if (!body && method.serve == GetSchedule)
        printf("JSON error!\r\n");

    // Starts at a value that is not accepted, so a body that is no JSON or has no version ends at
    // the check below without a reply.
    int32_t version = 0;
    json_extend_getIntValueByName(body.get(), "version", version);
    const auto uuidText = TextOf(body.get(), "uuid");
    const json_value* data = MemberOf(body.get(), "data");
    if (version != kRequestVersion || !uuidText || (method.needsData && !data))
        return;

    // An unknown schedule arrives as null and is left to the method, since each has its own answer
    // for it.
    method.serve({wSchedulesV2_GetSchedule(service, *uuidText), body.get(), data}, reply);
    if (method.printsReply)
        printf("%s\r\n", reply.text.CString());
}

} // namespace

void wSchedulesV2_PacketReceived(wSchedulesV2& service, wNetworkChannel& channel, const QuorlPacket& packet)
{
    wString text;
    text.step = kScheduleTextStep;
    TextBuilder reply{text};

    if (packet.m_Method == "GetList")
        GetList(service, reply);
    // A method name that matches no row leaves the text empty, which below means no reply.
    for (const Method& method : kMethods) {
        if (packet.m_Method == method.name)
            Serve(service, method, packet, reply);
    }

    // Text is sent only when it was built completely. A tool therefore gets either a whole answer
    // or none.
    if (text.length > 0 && !reply.failed)
        wNetworkChannel_Respond(channel, packet, text.View());
}
