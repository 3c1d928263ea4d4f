#pragma once

// The `json_extend` family: typed reading of the legacy tree. The first member with the key counts; nodes and texts are
// borrowed from the tree.
//
// Each getter returns 0; -1 when `object` is of another type; -2 when the key is not there; -3 when `object` is null or
// the member has a type that the getter does not take; -4 for a string that it cannot read. A failure leaves `out`
// alone, except where noted.

#include "Libs/JSON/JsonGetterStatus.h"
#include "Libs/JSON/LegacyJson.h"

/// Takes any type. A failure clears `out`, unless `object` is null.
JsonGetterStatus json_extend_getNodeByName(const json_value* object, const char* key, const json_value*& out);

// These take a number, or a string that is wholly a decimal number; the empty string is 0. An integer that is too wide
// keeps its low bits; a double or a string stops at the type's limits.
JsonGetterStatus json_extend_getIntValueByName(const json_value* object, const char* key, int32_t& out);
JsonGetterStatus json_extend_getUIntValueByName(const json_value* object, const char* key, uint32_t& out);
JsonGetterStatus json_extend_getUInt64ValueByName(const json_value* object, const char* key, uint64_t& out);
JsonGetterStatus json_extend_getDblValueByName(const json_value* object, const char* key, double& out);
JsonGetterStatus json_extend_getFloatValueByName(const json_value* object, const char* key, float& out);
inline constexpr auto& json_extend_getLngValueByName = json_extend_getIntValueByName;
inline constexpr auto& json_extend_getULngValueByName = json_extend_getUIntValueByName;

/// Takes a boolean, a number (true above zero) and the strings "true", "True", "false" and "False".
JsonGetterStatus json_extend_getBoolValueByName(const json_value* object, const char* key, bool& out);

/// Takes a string. A failure clears `out`, unless `object` is null.
JsonGetterStatus json_extend_getStringValueByName(const json_value* object, const char* key, const char*& out);

/// Takes an array.
JsonGetterStatus json_extend_getArrayByName(const json_value* object, const char* key, const json_value*& out);

// The same, over a list of objects.
template <class Out>
using LegacyListGetter = JsonListGetter<json_value, Out>;
constexpr LegacyListGetter<const json_value*> json_extend_getNodeByName_{json_extend_getNodeByName};
constexpr LegacyListGetter<int32_t> json_extend_getIntValueByName_{json_extend_getIntValueByName};
constexpr LegacyListGetter<uint32_t> json_extend_getUIntValueByName_{json_extend_getUIntValueByName};
constexpr LegacyListGetter<double> json_extend_getDblValueByName_{json_extend_getDblValueByName};
constexpr LegacyListGetter<float> json_extend_getFloatValueByName_{json_extend_getFloatValueByName};
constexpr LegacyListGetter<int32_t> json_extend_getLngValueByName_{json_extend_getLngValueByName};
constexpr LegacyListGetter<uint32_t> json_extend_getULngValueByName_{json_extend_getULngValueByName};
constexpr LegacyListGetter<bool> json_extend_getBoolValueByName_{json_extend_getBoolValueByName};
constexpr LegacyListGetter<const char*> json_extend_getStringValueByName_{json_extend_getStringValueByName};
constexpr LegacyListGetter<const json_value*> json_extend_getArrayByName_{json_extend_getArrayByName};
