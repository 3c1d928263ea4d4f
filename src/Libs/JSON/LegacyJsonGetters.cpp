#include "Libs/JSON/LegacyJsonGetters.h"

#include "Libs/JSON/JsonNumber.h"

namespace {

using Type = json_value::Type;

template <class T>
JsonGetterStatus Store(T& out, T value)
{
    out = value;
    return kJsonFound;
}

JsonGetterStatus AsNode(const json_value& node, const json_value*& out)
{
    return Store(out, &node);
}

JsonGetterStatus AsArray(const json_value& node, const json_value*& out)
{
    return node.type == Type::Array ? Store(out, &node) : kJsonWrongKind;
}

JsonGetterStatus AsString(const json_value& node, const char*& out)
{
    return node.type == Type::String ? Store(out, node.string.data()) : kJsonWrongKind;
}

template <class T>
JsonGetterStatus AsNumber(const json_value& node, T& out)
{
    switch (node.type) {
    case Type::Integer:
        return Store(out, static_cast<T>(node.integer));
    case Type::Double:
        return Store(out, JsonNumber_FromReal<T>(node.dbl));
    case Type::String: {
        const auto number = JsonNumber_FromText<T>(node.string);
        return number.whole ? Store(out, number.value) : kJsonUnreadable;
    }
    default:
        return kJsonWrongKind;
    }
}

JsonGetterStatus AsBoolean(const json_value& node, bool& out)
{
    switch (node.type) {
    case Type::Integer:
        return Store(out, node.integer > 0);
    case Type::Double:
        return Store(out, node.dbl > 0);
    case Type::Boolean:
        return Store(out, node.boolean);
    case Type::String:
        if (node.string == "true" || node.string == "True")
            return Store(out, true);
        return node.string == "false" || node.string == "False" ? Store(out, false) : kJsonUnreadable;
    default:
        return kJsonWrongKind;
    }
}

template <class T>
JsonGetterStatus Get(const json_value* object, const char* key, T& out,
                     JsonGetterStatus (*convert)(const json_value&, T&))
{
    if (!object)
        return kJsonWrongKind;
    if (object->type != Type::Object)
        return kJsonMismatch;
    for (const json_value& member : *object) {
        if (key && member.key == key)
            return convert(member, out);
    }
    return kJsonKeyMissing;
}

} // namespace

JsonGetterStatus json_extend_getNodeByName(const json_value* object, const char* key, const json_value*& out)
{
    if (object)
        out = nullptr;
    return Get(object, key, out, AsNode);
}

JsonGetterStatus json_extend_getIntValueByName(const json_value* object, const char* key, int32_t& out)
{
    return Get(object, key, out, AsNumber);
}

JsonGetterStatus json_extend_getUIntValueByName(const json_value* object, const char* key, uint32_t& out)
{
    return Get(object, key, out, AsNumber);
}

JsonGetterStatus json_extend_getUInt64ValueByName(const json_value* object, const char* key, uint64_t& out)
{
    return Get(object, key, out, AsNumber);
}

JsonGetterStatus json_extend_getDblValueByName(const json_value* object, const char* key, double& out)
{
    return Get(object, key, out, AsNumber);
}

JsonGetterStatus json_extend_getFloatValueByName(const json_value* object, const char* key, float& out)
{
    return Get(object, key, out, AsNumber);
}

JsonGetterStatus json_extend_getBoolValueByName(const json_value* object, const char* key, bool& out)
{
    return Get(object, key, out, AsBoolean);
}

JsonGetterStatus json_extend_getStringValueByName(const json_value* object, const char* key, const char*& out)
{
    if (object)
        out = nullptr;
    return Get(object, key, out, AsString);
}

JsonGetterStatus json_extend_getArrayByName(const json_value* object, const char* key, const json_value*& out)
{
    return Get(object, key, out, AsArray);
}
