#pragma once

// Typed reading of JSON values, by one key or by a path. Nodes and texts are borrowed from the value that holds them.
// An integer that is too wide keeps its low bits; a real is truncated toward zero and stops at the type's limits.

#include "Libs/JSON/Jansson.h"
#include "Libs/JSON/JsonGetterStatus.h"

// By key, the `jansson_extend` family. With a null key the value itself is read. `out` is written only on success.
// Each returns 0; -2 when the key is not there; -3 for none or for a kind that it does not take.

/// Takes an object.
JsonGetterStatus jansson_extend_getNodeByName(const jansson_t* value, const char* key, jansson_t*& out);

// These take an integer or a real.
JsonGetterStatus jansson_extend_getIntValueByName(const jansson_t* value, const char* key, int32_t& out);
JsonGetterStatus jansson_extend_getUIntValueByName(const jansson_t* value, const char* key, uint32_t& out);
JsonGetterStatus jansson_extend_getUInt64ValueByName(const jansson_t* value, const char* key, uint64_t& out);
JsonGetterStatus jansson_extend_getFloatValueByName(const jansson_t* value, const char* key, float& out);
inline constexpr auto& jansson_extend_getLngValueByName = jansson_extend_getIntValueByName;
inline constexpr auto& jansson_extend_getULngValueByName = jansson_extend_getUIntValueByName;

/// Takes a number, or a string that is wholly a decimal number (else -4); the empty string is 0.
JsonGetterStatus jansson_extend_getDblValueByName(const jansson_t* value, const char* key, double& out);

/// Takes true, false or a number, which is true above zero.
JsonGetterStatus jansson_extend_getBoolValueByName(const jansson_t* value, const char* key, bool& out);

/// Takes a string, and returns -1 in place of -3.
JsonGetterStatus jansson_extend_getStringValueByName(const jansson_t* value, const char* key, const char*& out);
JsonGetterStatus jansson_extend_getStringValueByName(const jansson_t* value, const char* key, std::string_view& out);

/// Stores an array. Any other kind also returns 0, with `out` untouched: preset it to null.
JsonGetterStatus jansson_extend_getArrayByName(const jansson_t* value, const char* key, jansson_t*& out);

// The same, over a list of values.
template <class Out>
using JanssonListGetter = JsonListGetter<jansson_t, Out>;
constexpr JanssonListGetter<jansson_t*> jansson_extend_getNodeByName_{jansson_extend_getNodeByName};
constexpr JanssonListGetter<int32_t> jansson_extend_getIntValueByName_{jansson_extend_getIntValueByName};
constexpr JanssonListGetter<uint32_t> jansson_extend_getUIntValueByName_{jansson_extend_getUIntValueByName};
constexpr JanssonListGetter<uint64_t> jansson_extend_getUInt64ValueByName_{jansson_extend_getUInt64ValueByName};
constexpr JanssonListGetter<double> jansson_extend_getDblValueByName_{jansson_extend_getDblValueByName};
constexpr JanssonListGetter<float> jansson_extend_getFloatValueByName_{jansson_extend_getFloatValueByName};
constexpr JanssonListGetter<int32_t> jansson_extend_getLngValueByName_{jansson_extend_getLngValueByName};
constexpr JanssonListGetter<uint32_t> jansson_extend_getULngValueByName_{jansson_extend_getULngValueByName};
constexpr JanssonListGetter<bool> jansson_extend_getBoolValueByName_{jansson_extend_getBoolValueByName};
constexpr JanssonListGetter<const char*> jansson_extend_getStringValueByName_{jansson_extend_getStringValueByName};
constexpr JanssonListGetter<jansson_t*> jansson_extend_getArrayByName_{jansson_extend_getArrayByName};

inline constexpr char g_jansson_EmptyString[] = "";

/// The string under `key`, or the empty text. Never null.
const char* jansson_readString(const jansson_t* object, const char* key);

/// The string under `key`, or null.
const char* js_getString(const jansson_t* object, const char* key);

/// Returns 0 when `key` holds a value of that kind; -1 when it is missing; -2 for another kind.
[[nodiscard]] int jansson_extend_check(const jansson_t* object, const char* key, jansson_type kind);

/// The node at a path of keys and array indexes such as "list.0.name", or null.
jansson_t* jansson_getPath(const jansson_t* value, const char* path);

// By a path of keys such as "a/b". Each getter returns `fallback` unless the status is `Found`.

enum class JsonPathStatus : int { Found = 0, Missing = -1, WrongKind = -2 };

/// The node of any kind, or null. One spare "/" before a key is skipped; only the last key may be empty or longer than
/// 1023 characters.
jansson_t* JSON_getObject(const jansson_t* root, std::string_view path);

// These take their own kind only.
const char* JSON_getString(const jansson_t* root, std::string_view path, const char* fallback,
                           JsonPathStatus* status = nullptr);
uint8_t JSON_getUInt8(const jansson_t* root, std::string_view path, uint8_t fallback, JsonPathStatus* status = nullptr);
uint32_t JSON_getUInt32(const jansson_t* root, std::string_view path, uint32_t fallback,
                        JsonPathStatus* status = nullptr);
uint64_t JSON_getUInt64(const jansson_t* root, std::string_view path, uint64_t fallback,
                        JsonPathStatus* status = nullptr);
bool JSON_getBool(const jansson_t* root, std::string_view path, bool fallback, JsonPathStatus* status = nullptr);
jansson_t* JSON_getArray(const jansson_t* root, std::string_view path, jansson_t* fallback = nullptr,
                         JsonPathStatus* status = nullptr);

// These take any number, and a string by the decimal number that it begins with: "12abc" is 12 and "abc" is 0.
int32_t JSON_getInt(const jansson_t* root, std::string_view path, int32_t fallback, JsonPathStatus* status = nullptr);
double JSON_getDouble(const jansson_t* root, std::string_view path, double fallback, JsonPathStatus* status = nullptr);

// The same without a status. `jansson_loadUInt` reads as signed, like `JSON_getInt`.
const char* jansson_loadString(const jansson_t* root, std::string_view path, const char* fallback);
int32_t jansson_loadInt(const jansson_t* root, std::string_view path, int32_t fallback);
uint32_t jansson_loadUInt(const jansson_t* root, std::string_view path, uint32_t fallback);
float jansson_loadFloat(const jansson_t* root, std::string_view path, float fallback);
bool jansson_loadBool(const jansson_t* root, std::string_view path, bool fallback);
jansson_t* jansson_loadArray(const jansson_t* root, std::string_view path, jansson_t* fallback);
jansson_t* jansson_loadObject(const jansson_t* root, std::string_view path, jansson_t* fallback);
