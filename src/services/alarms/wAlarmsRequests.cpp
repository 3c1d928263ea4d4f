// What tools may ask, over the cloud and over the relay. A request that cannot be served gets no answer on either.

#include "Libs/Format.h"
#include "Libs/JSON/JsonGetters.h"
#include "Libs/Log.h"
#include "network/relay/QuorlJson.h"
#include "network/relay/wNetworkChannel.h"
#include "services/alarms/AlarmText.h"
#include "services/alarms/wAlarms.h"
#include "wcom/ComMessage.h"

namespace {

/// A method that changes one alarm.
struct Command {
    std::string_view method;
    int (*set)(wAlarm& alarm, bool value, bool skip);
    bool value;

    int Apply(wAlarm& alarm) const { return set(alarm, value, false); }
};

constexpr Command kCommands[] = {{"Sign", wAlarm_SetSigned, true},
                                 {"Unsign", wAlarm_SetSigned, false},
                                 {"Block", wAlarm_SetBlocked, true},
                                 {"Unblock", wAlarm_SetBlocked, false}};

const Command* FindCommand(std::string_view method)
{
    const Command* command = std::ranges::find(kCommands, method, &Command::method);
    return command == std::end(kCommands) ? nullptr : command;
}

/// `read` gives the wanted value under a key.
wAlarmFilter ReadFilter(auto read)
{
    const wAlarmFilter filter{read("active"), read("state"), read("signed"), read("blocked")};
    wrintf("active: %i, state: %i, signed: %i, blocked: %i\r\n", filter.active, filter.state, filter.isSigned,
           filter.blocked);
    return filter;
}

bool Matches(const wAlarmFilter& filter, const wAlarm& alarm)
{
    const auto fits = [](int32_t wanted, bool flag) { return wanted == wAlarmFilter::kAny || wanted == flag; };
    return fits(filter.active, alarm.active) && fits(filter.state, alarm.condition) &&
           fits(filter.isSigned, alarm.isSigned) && fits(filter.blocked, alarm.blocked);
}

// The cloud

Json Describe(const wAlarm& alarm)
{
    return jansson_object({{"uuid", alarm.id},
                           {"path", alarm.path.View()},
                           {"title", alarm.title.View()},
                           {"description", alarm.description.View()},
                           {"active", alarm.active},
                           {"state", alarm.condition},
                           {"signed", alarm.isSigned},
                           {"blocked", alarm.blocked}});
}

Json CloudList(const wAlarms& service, const jansson_t* request)
{
    const wAlarmFilter filter = ReadFilter([request](const char* key) {
        int32_t wanted = wAlarmFilter::kAny;
        jansson_extend_getIntValueByName(request, key, wanted);
        return wanted;
    });

    Json list = jansson_array();
    for (const wAlarm& alarm : service.alarms) {
        if (Matches(filter, alarm))
            Json_Append(list, Describe(alarm));
        else
            wrintf("Alarm \"%s\" is ignored\r\n", alarm.title.CString());
    }
    return jansson_object({{"area", service.area.View()}, {"name", service.name.View()}, {"list", list}});
}

// The relay. An empty text stands for no answer.

constexpr uint32_t kListGrowthBytes = 1024;

constexpr const char* kNotificationSettings =
    R"({"success": 0,"path": "","data":[{"uuid": "2f817247-195c-6be9-bfcf-264f497c8bc9",)"
    R"("types":[{"name": "SMS", "priority": 0},{"name": "App", "priority": 2}]}]})";

std::string Success(int code)
{
    return Format(R"({"success":%i})", code);
}

bool HasKnownVersion(const json_value& request)
{
    int32_t version = 0;
    if (json_extend_getIntValueByName(&request, "version", version) != kJsonFound)
        wrintf("Version node not found!\r\n");
    else if (version != kAlarmsVersion)
        wrintf("Unknown request version: %i\r\n", version);
    return version == kAlarmsVersion;
}

wAlarm* RequestedAlarm(const wAlarms& service, const QuorlPacket& packet)
{
    const LegacyJson request = json_parse_packet(packet);
    if (!request || !HasKnownVersion(*request))
        return nullptr;

    const char* uuidText = nullptr;
    if (json_extend_getStringValueByName(request.get(), "uuid", uuidText) != kJsonFound) {
        wrintf("to-node not found!\r\n");
        return nullptr;
    }
    return wAlarms_GetAlarm(service, uuidText);
}

std::string GetNotifications(const QuorlPacket& packet)
{
    if (!json_parse_packet(packet))
        return {};
    wrintf("%s\r\n", kNotificationSettings);
    return kNotificationSettings;
}

/// Tools expect the method, but the controller keeps no such settings.
std::string SetNotifications(const QuorlPacket& packet)
{
    const LegacyJson request = json_parse_packet(packet);
    const json_value* users = nullptr;
    if (!request || !HasKnownVersion(*request) ||
        json_extend_getArrayByName(request.get(), "data", users) != kJsonFound)
        return {};

    for (const json_value& user : *users) {
        const char* uuidText = nullptr;
        const json_value* types = nullptr;
        if (json_extend_getStringValueByName(&user, "uuid", uuidText) == kJsonFound &&
            json_extend_getNodeByName(&user, "types", types) == kJsonFound)
            wrintf("%s OK\r\n", uuidText);
    }
    return Success(1);
}

std::string ShortAnswer(const wAlarms& service, const QuorlPacket& packet)
{
    const std::string_view method = packet.m_Method;
    if (method == "Discover")
        return Format(R"({"success":0,"uuid":"%s","area":"%s","name":"%s"})", service.id.text,
                      EscapeJSON(service.area.View()).c_str(), EscapeJSON(service.name.View()).c_str());
    if (method == "GetNotifications")
        return GetNotifications(packet);
    if (method == "SetNotifications")
        return SetNotifications(packet);
    if (method == "GetAlarm")
        return RequestedAlarm(service, packet) ? Success(0) : "";

    const Command* command = FindCommand(method);
    wAlarm* alarm = command ? RequestedAlarm(service, packet) : nullptr;
    return alarm ? Success(command->Apply(*alarm)) : "";
}

void AnswerList(const wAlarms& service, wNetworkChannel& channel, const QuorlPacket& packet)
{
    const LegacyJson request = json_parse_packet(packet);
    const wAlarmFilter filter = ReadFilter([&request](const char* key) {
        bool wanted = false;
        return json_extend_getBoolValueByName(request.get(), key, wanted) == kJsonFound ? wanted : wAlarmFilter::kAny;
    });

    wString list;
    list.step = kListGrowthBytes;
    if (wAlarms_PrintList(service, filter, list) == 0)
        wNetworkChannel_Respond(channel, packet, list.View());
}

int PrintAlarm(const wAlarm& alarm, const char* separator, wString& out)
{
    return wString_sprintf(out,
                           R"(%s{"uuid":"%s","path":"%s","title":"%s","description":"%s",)"
                           R"("active":%s,"state":%s,"signed":%s,"blocked":%s})",
                           separator, alarm.id.text, EscapeJSON(alarm.path.View()).c_str(),
                           EscapeJSON(alarm.title.View()).c_str(), EscapeJSON(alarm.description.View()).c_str(),
                           AlarmText_Flag(alarm.active), AlarmText_Flag(alarm.condition),
                           AlarmText_Flag(alarm.isSigned), AlarmText_Flag(alarm.blocked));
}

} // namespace

int wAlarms_JSONMessageReceived(wAlarms& service, ComMessage& message, jansson_t* request, Json& data,
                                MonotonicMs /*now*/)
{
    ComMessage_Print("wAlarms_JSONMessageReceived", message);
    const std::string_view method = message.method.Text();
    wAlarm* alarm = wAlarms_GetAlarm(service, jansson_readString(request, "uuid"));

    if (method == "Discover") {
        data = jansson_object({{"uuid", service.id}, {"area", service.area.View()}, {"name", service.name.View()}});
    } else if (method == "GetList") {
        data = CloudList(service, request);
    } else if (method == "GetAlarm" && alarm) {
        data = Describe(*alarm);
    } else if (const Command* command = FindCommand(method); command && alarm) {
        data = jansson_object({{"version", kAlarmsVersion}});
        return command->Apply(*alarm);
    }
    return 0;
}

void wAlarms_PacketReceived(wAlarms& service, wNetworkChannel& channel, const QuorlPacket& packet)
{
    using enum QuorlPacketKind;
    wrintf("wAlarms_PacketReceived(%u): %.*s\r\n", ToUnderlying(packet.kind), PRINTF_VIEW(packet.m_Method));
    if (QuorlPacketKind_IsRequest(packet.kind) || packet.kind == Message || packet.kind == NetworkNotification)
        wAlarms_ProcessPacket(service, channel, packet);
}

void wAlarms_ProcessPacket(wAlarms& service, wNetworkChannel& channel, const QuorlPacket& packet)
{
    if (packet.m_Method == "GetList")
        AnswerList(service, channel, packet);
    else if (const std::string answer = ShortAnswer(service, packet); !answer.empty())
        wNetworkChannel_Respond(channel, packet, answer);
}

int wAlarms_PrintList(const wAlarms& service, const wAlarmFilter& filter, wString& out)
{
    if (wString_sprintf(out, R"({"success":0,"area":"%s","name":"%s","list":[)",
                        EscapeJSON(service.area.View()).c_str(), EscapeJSON(service.name.View()).c_str()) != 0)
        return -1;
    for (const char* separator = ""; const wAlarm& alarm : service.alarms) {
        if (Matches(filter, alarm) && PrintAlarm(alarm, std::exchange(separator, ","), out) != 0)
            return -1;
    }
    return wString_Append(out, "]}");
}
