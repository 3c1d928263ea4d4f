#pragma once

// A packet's payload as JSON.

#include "Libs/JSON/Jansson.h"
#include "Libs/JSON/LegacyJson.h"
#include "network/relay/QuorlPacket.h"

/// The first value of the payload; whatever follows it is ignored. None on any error.
[[nodiscard]] Json jansson_parse_packet(const QuorlPacket& packet);

/// The payload as a legacy tree. Empty on failure, and the reason is logged.
[[nodiscard]] LegacyJson json_parse_packet(const QuorlPacket& packet);
