/*
 * Reads typed values out of jansson trees by pairing a way to find a node with a conversion that
 * decides which kinds count. `GetByKey` looks up one key and reports a status, while `GetByPath`
 * walks a "/" path through `JSON_getObject` and returns the value or a fallback. Both take the
 * conversion as a function pointer, so most public getters are a single line naming the pair.
 * Strictness therefore differs by getter, and changing a shared conversion changes each getter
 * that names it.
 */
#include "Libs/JSON/JsonGetters.h"

#include "Libs/JSON/JsonNumber.h"

#include <charconv>

namespace {

constexpr size_t kMaxInnerKeyLength = 1023;

// The conversions. Each accepts null, and writes `out` only when it returns `kJsonFound`.

template <class Out, class Value>
JsonGetterStatus StoreIf(bool accepted, Out& out, Value value)
{
    // `value` was computed before this test, so for a refused node it is simply dropped.
    if (!accepted)
        return kJsonWrongKind;
    out = value;
    return kJsonFound;
}

JsonGetterStatus AsObject(jansson_t* node, jansson_t*& out)
{
    return StoreIf(jansson_is_object(node), out, node);
}

JsonGetterStatus AsArray(jansson_t* node, jansson_t*& out)
{
    return StoreIf(jansson_is_array(node), out, node);
}

// Drops the status of `AsArray`, so another kind counts as found. A missing key still gives -2,
// because `GetByKey` then never gets here.
JsonGetterStatus AsArrayOrNothing(jansson_t* node, jansson_t*& out)
{
    AsArray(node, out);
    return kJsonFound;
}

template <class Text>
JsonGetterStatus AsString(jansson_t* node, Text& out)
{
    // Not built on `StoreIf`, because a refusal here is -1 instead of -3.
    if (!jansson_is_string(node))
        return kJsonMismatch;
    out = jansson_string_value(node);
    return kJsonFound;
}

JsonGetterStatus AsBoolean(jansson_t* node, bool& out)
{
    return StoreIf(jansson_is_boolean(node), out, jansson_is_true(node));
}

JsonGetterStatus AsBooleanOrPositive(jansson_t* node, bool& out)
{
    // Covers integers and reals: 0.5 is true, 0 and -1 are false.
    if (!jansson_is_number(node))
        return AsBoolean(node, out);
    out = jansson_number_value(node) > 0;
    return kJsonFound;
}

template <class T>
JsonGetterStatus AsInteger(jansson_t* node, T& out)
{
    // The cast keeps the low bits: 4294967297 read as `uint32_t` is 1, and -1 is 4294967295.
    return StoreIf(jansson_is_integer(node), out, static_cast<T>(jansson_integer_value(node)));
}

template <class T>
JsonGetterStatus AsNumber(jansson_t* node, T& out)
{
    // Whatever is not a real, null included, is left for `AsInteger` to take or refuse. The two
    // differ at the limits: for `uint32_t` the real -5.0 stops at 0, but the integer -5 wraps to
    // 4294967291.
    if (!jansson_is_real(node))
        return AsInteger(node, out);
    out = JsonNumber_FromReal<T>(jansson_real_value(node));
    return kJsonFound;
}

JsonGetterStatus AsNumberOrWholeText(jansson_t* node, double& out)
{
    if (!jansson_is_string(node))
        return AsNumber(node, out);
    // "1.5" is stored; "12abc" and "1.5 " have something left over, so they are refused and `out`
    // keeps its preset.
    const auto number = JsonNumber_FromText<double>(jansson_string_value(node));
    if (!number.whole)
        return kJsonUnreadable;
    out = number.value;
    return kJsonFound;
}

template <class T>
JsonGetterStatus AsNumberOrAnyText(jansson_t* node, T& out)
{
    if (!jansson_is_string(node))
        return AsNumber(node, out);
    // `whole` is ignored on purpose of the contract: "abc" stores 0 and counts as found, so a
    // caller's fallback is not used for it.
    out = JsonNumber_FromText<T>(jansson_string_value(node)).value;
    return kJsonFound;
}

// The exact signature lets a bare template name such as `AsNumber` be passed: `T` comes from the
// out-value or the fallback, and selects the instance.
template <class T>
using Conversion = JsonGetterStatus (*)(jansson_t* node, T& out);

template <class T>
JsonGetterStatus GetByKey(const jansson_t* value, const char* key, T& out, Conversion<T> convert)
{
    // The value itself may be null here, which is why conversions must accept null; the result is
    // then the conversion's refusal, not -2. The cast is needed because node getters hand the same
    // pointer out as mutable.
    if (!key)
        return convert(const_cast<jansson_t*>(value), out);
    jansson_t* node = jansson_object_get(value, key);
    return node ? convert(node, out) : kJsonKeyMissing;
}

template <class T>
T GetByPath(const jansson_t* root, std::string_view path, T fallback, JsonPathStatus* status, Conversion<T> convert)
{
    // Starts as the fallback, so a refused conversion needs no further handling.
    T value = fallback;
    JsonPathStatus result = JsonPathStatus::Missing;
    // Each refusal, whatever its code, becomes `WrongKind`. A JSON null at the path is a node too,
    // so it is `WrongKind` and not `Missing`.
    if (jansson_t* node = JSON_getObject(root, path))
        result = convert(node, value) == kJsonFound ? JsonPathStatus::Found : JsonPathStatus::WrongKind;
    if (status)
        *status = result;
    return value;
}

/// An object's member by its key, or an array's element by its decimal index.
jansson_t* Child(const jansson_t* node, std::string_view name)
{
    if (!jansson_is_array(node))
        return jansson_object_get(node, name);
    size_t index = 0;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data(), end, index);
    // The whole name must be digits: "007" is element 7, while "", "-1", "1x" and a number too
    // large for `size_t` give null.
    return error == std::errc{} && stop == end ? jansson_array_get(node, index) : nullptr;
}

} // namespace

JsonGetterStatus jansson_extend_getNodeByName(const jansson_t* value, const char* key, jansson_t*& out)
{
    return GetByKey(value, key, out, AsObject);
}

JsonGetterStatus jansson_extend_getIntValueByName(const jansson_t* value, const char* key, int32_t& out)
{
    return GetByKey(value, key, out, AsNumber);
}

JsonGetterStatus jansson_extend_getUIntValueByName(const jansson_t* value, const char* key, uint32_t& out)
{
    return GetByKey(value, key, out, AsNumber);
}

JsonGetterStatus jansson_extend_getUInt64ValueByName(const jansson_t* value, const char* key, uint64_t& out)
{
    return GetByKey(value, key, out, AsNumber);
}

JsonGetterStatus jansson_extend_getFloatValueByName(const jansson_t* value, const char* key, float& out)
{
    return GetByKey(value, key, out, AsNumber);
}

JsonGetterStatus jansson_extend_getDblValueByName(const jansson_t* value, const char* key, double& out)
{
    return GetByKey(value, key, out, AsNumberOrWholeText);
}

JsonGetterStatus jansson_extend_getBoolValueByName(const jansson_t* value, const char* key, bool& out)
{
    return GetByKey(value, key, out, AsBooleanOrPositive);
}

JsonGetterStatus jansson_extend_getStringValueByName(const jansson_t* value, const char* key, const char*& out)
{
    return GetByKey(value, key, out, AsString);
}

JsonGetterStatus jansson_extend_getStringValueByName(const jansson_t* value, const char* key, std::string_view& out)
{
    return GetByKey(value, key, out, AsString);
}

JsonGetterStatus jansson_extend_getArrayByName(const jansson_t* value, const char* key, jansson_t*& out)
{
    return GetByKey(value, key, out, AsArrayOrNothing);
}

const char* jansson_readString(const jansson_t* object, const char* key)
{
    const char* text = js_getString(object, key);
    return text ? text : g_jansson_EmptyString;
}

const char* js_getString(const jansson_t* object, const char* key)
{
    // Must start as null: the status is ignored, and a failed getter leaves it as it is.
    const char* text = nullptr;
    jansson_extend_getStringValueByName(object, key, text);
    return text;
}

int jansson_extend_check(const jansson_t* object, const char* key, jansson_type kind)
{
    const jansson_t* node = json_object_get(object, key);
    if (!node)
        return -1;
    // Compares jansson's exact type, where true and false are two types, as are integer and real.
    // The codes differ from the getters above: here -1 is missing and -2 is another kind.
    return json_typeof(node) == kind ? 0 : -2;
}

jansson_t* jansson_getPath(const jansson_t* value, const char* path)
{
    if (!path)
        return nullptr;
    // For "list.0.name" this steps to "list", then to element 0, and returns its "name". A failed
    // step does not end the loop; `Child` is then called with null for the remaining names. An
    // empty path looks up the empty key.
    for (std::string_view rest = path;;) {
        const size_t dot = rest.find('.');
        if (dot == rest.npos)
            return Child(value, rest);
        value = Child(value, rest.substr(0, dot));
        rest.remove_prefix(dot + 1);
    }
}

jansson_t* JSON_getObject(const jansson_t* root, std::string_view path)
{
    for (const jansson_t* node = root; node;) {
        // Only one slash goes per round: "/a//b" finds the same node as "a/b", but "a///b" still
        // starts with a slash and ends at the check below.
        if (path.starts_with('/'))
            path.remove_prefix(1);
        const size_t slash = path.find('/');
        // The last key returns before the length check. "a/" therefore asks for the empty key
        // inside "a", and an empty path for the empty key of the root, not for the root itself.
        if (slash == path.npos)
            return jansson_object_get(node, path);
        if (slash == 0 || slash > kMaxInnerKeyLength)
            break;
        node = jansson_object_get(node, path.substr(0, slash));
        path.remove_prefix(slash + 1);
    }
    return nullptr;
}

const char* JSON_getString(const jansson_t* root, std::string_view path, const char* fallback, JsonPathStatus* status)
{
    return GetByPath(root, path, fallback, status, AsString);
}

// Integers only: the real 5.0 gives the fallback, and 300 keeps its low eight bits, 44.
uint8_t JSON_getUInt8(const jansson_t* root, std::string_view path, uint8_t fallback, JsonPathStatus* status)
{
    return GetByPath(root, path, fallback, status, AsInteger);
}

uint32_t JSON_getUInt32(const jansson_t* root, std::string_view path, uint32_t fallback, JsonPathStatus* status)
{
    return GetByPath(root, path, fallback, status, AsInteger);
}

uint64_t JSON_getUInt64(const jansson_t* root, std::string_view path, uint64_t fallback, JsonPathStatus* status)
{
    return GetByPath(root, path, fallback, status, AsInteger);
}

// Stricter than `jansson_extend_getBoolValueByName`: the number 1 gives the fallback.
bool JSON_getBool(const jansson_t* root, std::string_view path, bool fallback, JsonPathStatus* status)
{
    return GetByPath(root, path, fallback, status, AsBoolean);
}

jansson_t* JSON_getArray(const jansson_t* root, std::string_view path, jansson_t* fallback, JsonPathStatus* status)
{
    return GetByPath(root, path, fallback, status, AsArray);
}

// A string is read as an integer, so "1e3" is 1 here but 1000 in `JSON_getDouble`.
int32_t JSON_getInt(const jansson_t* root, std::string_view path, int32_t fallback, JsonPathStatus* status)
{
    return GetByPath(root, path, fallback, status, AsNumberOrAnyText);
}

double JSON_getDouble(const jansson_t* root, std::string_view path, double fallback, JsonPathStatus* status)
{
    return GetByPath(root, path, fallback, status, AsNumberOrAnyText);
}

const char* jansson_loadString(const jansson_t* root, std::string_view path, const char* fallback)
{
    return JSON_getString(root, path, fallback);
}

int32_t jansson_loadInt(const jansson_t* root, std::string_view path, int32_t fallback)
{
    return JSON_getInt(root, path, fallback);
}

uint32_t jansson_loadUInt(const jansson_t* root, std::string_view path, uint32_t fallback)
{
    // The casts there and back keep all 32 bits, so a fallback or an integer of 4294967295
    // survives. Reals and strings stop at 2147483647.
    return static_cast<uint32_t>(JSON_getInt(root, path, static_cast<int32_t>(fallback)));
}

float jansson_loadFloat(const jansson_t* root, std::string_view path, float fallback)
{
    return static_cast<float>(JSON_getDouble(root, path, fallback));
}

bool jansson_loadBool(const jansson_t* root, std::string_view path, bool fallback)
{
    return JSON_getBool(root, path, fallback);
}

jansson_t* jansson_loadArray(const jansson_t* root, std::string_view path, jansson_t* fallback)
{
    return JSON_getArray(root, path, fallback);
}

jansson_t* jansson_loadObject(const jansson_t* root, std::string_view path, jansson_t* fallback)
{
    // The kind is not checked: an array or a JSON null is returned too, and the fallback serves
    // only when the path leads nowhere.
    jansson_t* node = JSON_getObject(root, path);
    return node ? node : fallback;
}
