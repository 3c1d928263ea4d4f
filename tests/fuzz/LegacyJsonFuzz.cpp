// The legacy JSON parser, as the alarms, the schedules and the booking block read their files and requests, and its
// getters over every object that it made.

#include "FuzzSupport.h"
#include "Libs/JSON/LegacyJson.h"
#include "Libs/JSON/LegacyJsonGetters.h"

namespace {

/// Reads each member of `object` by its own key as every kind, as a service reading its settings would.
void ReadMembers(const json_value& object)
{
    for (const json_value& member : object) {
        const std::string key(member.key); // A key may hold a NUL from an escape; the getters see the text before it.
        const json_value* node = nullptr;
        int32_t integer = 0;
        uint32_t natural = 0;
        uint64_t wide = 0;
        double number = 0;
        float single = 0;
        bool flag = false;
        const char* text = nullptr;
        (void)json_extend_getNodeByName(&object, key.c_str(), node);
        (void)json_extend_getIntValueByName(&object, key.c_str(), integer);
        (void)json_extend_getUIntValueByName(&object, key.c_str(), natural);
        (void)json_extend_getUInt64ValueByName(&object, key.c_str(), wide);
        (void)json_extend_getDblValueByName(&object, key.c_str(), number);
        (void)json_extend_getFloatValueByName(&object, key.c_str(), single);
        (void)json_extend_getBoolValueByName(&object, key.c_str(), flag);
        (void)json_extend_getStringValueByName(&object, key.c_str(), text);
        (void)json_extend_getArrayByName(&object, key.c_str(), node);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSeeds_WriteIfAsked([] {
        return std::vector<std::string>{
            "\x01{\"a\": [1, -2.5e3, true, false, null, \"t\\u00e9xt\\n\",], \"b\": {\"c\": {}}, \"d\": 1e999}",
            "\x00[{\"uuid\": \"b10c0000-0000-4000-8000-000000000001\", \"value\": 0.5, \"value\": -}]",
            std::string("\x03/* note */ {\"x\": 18446744073709551616} // end", 45),
        };
    });
    return 0;
}

/// The first byte chooses the options: comments or not, and a small memory limit or none.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    json_parse_settings settings;
    settings.options = data[0] & 1 ? json_parse_settings::kAllowComments : 0;
    settings.maxMemory = data[0] & 2 ? 4096 : 0;
    LegacyJsonError error{};
    const LegacyJson root = json_parse_ex(settings, AsText({data + 1, size - 1}), &error);
    if (!root)
        return 0;

    // Every node, without recursion, as deep as the parser let it be.
    for (const json_value* node = root.get(); node;) {
        if (node->type == json_value::Type::Object)
            ReadMembers(*node);
        if (node->first) {
            node = node->first;
            continue;
        }
        while (node && !node->next)
            node = node->parent;
        if (node)
            node = node->next;
    }
    return 0;
}
