#include "network/relay/QuorlJson.h"

#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"

Json jansson_parse_packet(const QuorlPacket& packet)
{
    return jansson_parse(AsText(packet.payload), JSON_DISABLE_EOF_CHECK);
}

LegacyJson json_parse_packet(const QuorlPacket& packet)
{
    LegacyJsonError error{};
    LegacyJson tree = json_parse_ex({}, AsText(packet.payload), &error);
    if (!tree)
        wrintf("Quorl JSON error: %s\r\n", error.data());
    return tree;
}
