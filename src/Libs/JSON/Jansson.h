#pragma once

// The JSON library under the program's names. Only this folder uses the library's own prefix: everywhere else
// `jansson_` means a library value and `json_` the legacy tree of LegacyJson.h, and one file may include both.
//
// A `Json` owns a value; a `jansson_t*` borrows one for as long as its holder lives. Wherever a function takes a
// `jansson_t*`, a `Json` will do, and null or a value of the wrong kind is harmless.

#include <jansson.h>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

struct uuid;

using jansson_t = json_t;
using jansson_type = json_type;
using jansson_error_t = json_error_t;

/// One reference to a value, or none. A copy shares the value; `jansson_deep_copy` makes an independent one.
class Json {
public:
    Json() = default;
    Json(std::nullptr_t) {}
    Json(const Json& other) : m_Value(json_incref(other.m_Value)) {}
    Json(Json&& other) noexcept : m_Value(other.release()) {}
    ~Json() { json_decref(m_Value); }

    Json& operator=(Json other) noexcept
    {
        std::swap(m_Value, other.m_Value);
        return *this;
    }

    /// Keeps a borrowed value alive.
    [[nodiscard]] static Json Share(const jansson_t* value)
    {
        return Adopt(json_incref(const_cast<jansson_t*>(value)));
    }

    /// Takes over the reference that the library hands out with a new value.
    [[nodiscard]] static Json Adopt(jansson_t* value)
    {
        Json json;
        json.m_Value = value;
        return json;
    }

    /// Gives up the reference, for a library call that takes it over.
    [[nodiscard]] jansson_t* release() { return std::exchange(m_Value, nullptr); }

    jansson_t* get() const { return m_Value; }
    operator jansson_t*() const { return m_Value; }

private:
    jansson_t* m_Value = nullptr;
};

/// Drops the reference ahead of its time.
inline void jansson_free(Json& value)
{
    value = nullptr;
}

// Single values. Each is none when memory is exhausted.

[[nodiscard]] inline Json jansson_null()
{
    return Json::Adopt(json_null());
}
[[nodiscard]] inline Json jansson_boolean(bool value)
{
    return Json::Adopt(json_boolean(value));
}
[[nodiscard]] inline Json jansson_integer(int64_t value)
{
    return Json::Adopt(json_integer(value));
}

/// JSON has no NaN or infinity: they become null.
[[nodiscard]] Json jansson_real(double value);

/// The text ends at its first NUL, and a byte that is not UTF-8 becomes U+FFFD: what is saved can be loaded again.
[[nodiscard]] Json jansson_string(std::string_view text);

/// Whatever can be stored in an object or an array. Only for parameters: hold a `Json`.
struct JsonItem {
    Json value;

    JsonItem(Json json) : value(std::move(json)) {}
    JsonItem(const jansson_t* borrowed) : value(Json::Share(borrowed)) {}
    JsonItem(std::nullptr_t) : value(jansson_null()) {}
    JsonItem(std::same_as<bool> auto flag) : value(jansson_boolean(flag)) {}
    JsonItem(std::floating_point auto number) : value(jansson_real(number)) {}
    JsonItem(const char* text) : value(text ? jansson_string(text) : jansson_null()) {}
    JsonItem(const uuid& id);

    /// An unsigned 64-bit number keeps its bits, and the UInt64 getters give it back.
    template <class T>
    requires(std::integral<T> && !std::same_as<T, bool>) || std::is_enum_v<T> JsonItem(T number)
        : value(jansson_integer(static_cast<int64_t>(number)))
    {
    }

    template <std::convertible_to<std::string_view> T>
    requires std::is_class_v<T> JsonItem(const T& text) : value(jansson_string(text)) {}
};

struct JsonField {
    std::string_view key;
    JsonItem item;
};

// Building a document is all or nothing. When memory runs out, or an item is none, the whole becomes none, so half a
// document is never saved or sent, and one check at the end is enough:
//
//     Json reply = jansson_object({{"name", name}, {"range", jansson_array({0, 21.5})}});
//     if (unit)
//         Json_Set(reply, "unit", unit);

[[nodiscard]] Json jansson_object(std::initializer_list<JsonField> fields = {});
[[nodiscard]] Json jansson_array(std::initializer_list<JsonItem> items = {});
void Json_Set(Json& object, std::string_view key, JsonItem item);
void Json_Append(Json& array, JsonItem item);

// Editing a document that must outlive a failure. Each returns 0; -1 with the document unchanged.

[[nodiscard]] int jansson_object_set(jansson_t* object, std::string_view key, JsonItem item);
[[nodiscard]] int jansson_array_append(jansson_t* array, JsonItem item);
[[nodiscard]] int jansson_array_insert(jansson_t* array, size_t index, JsonItem item);
[[nodiscard]] int jansson_array_set(jansson_t* array, size_t index, JsonItem item);

// Removing returns 0, or -1 when there was nothing to remove.

int jansson_object_del(jansson_t* object, std::string_view key);
inline int jansson_array_remove(jansson_t* array, size_t index)
{
    return json_array_remove(array, index);
}
inline int jansson_object_clear(jansson_t* object)
{
    return json_object_clear(object);
}
inline int jansson_array_clear(jansson_t* array)
{
    return json_array_clear(array);
}

/// None for none, and when memory is exhausted.
[[nodiscard]] inline Json jansson_deep_copy(const jansson_t* value)
{
    return Json::Adopt(json_deep_copy(value));
}

/// Deep merge: objects under the same key are merged, and every other value of `source` is shared into `destination`.
/// Returns 0; -1 unless both are objects, or when memory runs out half way.
[[nodiscard]] int jansson_update(const jansson_t* source, jansson_t* destination);
[[nodiscard]] inline int JSON_update(const jansson_t* source, jansson_t* destination)
{
    return jansson_update(source, destination);
}

// Reading. A value of another kind gives null, 0 or false. JsonGetters.h has the typed getters.

// clang-format off
inline bool jansson_is_object(const jansson_t* value)  { return json_is_object(value); }
inline bool jansson_is_array(const jansson_t* value)   { return json_is_array(value); }
inline bool jansson_is_string(const jansson_t* value)  { return json_is_string(value); }
inline bool jansson_is_integer(const jansson_t* value) { return json_is_integer(value); }
inline bool jansson_is_real(const jansson_t* value)    { return json_is_real(value); }
inline bool jansson_is_number(const jansson_t* value)  { return json_is_number(value); }
inline bool jansson_is_boolean(const jansson_t* value) { return json_is_boolean(value); }
inline bool jansson_is_true(const jansson_t* value)    { return json_is_true(value); }
inline bool jansson_is_false(const jansson_t* value)   { return json_is_false(value); }
inline bool jansson_is_null(const jansson_t* value)    { return json_is_null(value); }

inline const char* jansson_string_value(const jansson_t* value) { return json_string_value(value); }
inline size_t jansson_string_length(const jansson_t* value)     { return json_string_length(value); }
inline int64_t jansson_integer_value(const jansson_t* value)    { return json_integer_value(value); }
inline double jansson_real_value(const jansson_t* value)        { return json_real_value(value); }
inline double jansson_number_value(const jansson_t* value)      { return json_number_value(value); }
inline size_t jansson_object_size(const jansson_t* object)      { return json_object_size(object); }
inline size_t jansson_array_size(const jansson_t* array)        { return json_array_size(array); }
// clang-format on

jansson_t* jansson_object_get(const jansson_t* object, std::string_view key);
inline jansson_t* jansson_array_get(const jansson_t* array, size_t index)
{
    return json_array_get(array, index);
}

/// Compares the contents, whatever the order of the keys. None equals nothing, not even none.
inline bool jansson_equal(const jansson_t* a, const jansson_t* b)
{
    return json_equal(a, b) != 0;
}

/// `for (jansson_t* element : JsonElements(array))`. It keeps the array alive; any other kind is empty.
class JsonElements {
public:
    struct End {};
    struct Iterator {
        const jansson_t* array;
        size_t index;

        jansson_t* operator*() const { return json_array_get(array, index); }
        void operator++() { ++index; }
        bool operator==(End) const { return index >= json_array_size(array); }
    };

    explicit JsonElements(const jansson_t* array) : m_Array(Json::Share(array)) {}
    Iterator begin() const { return {m_Array, 0}; }
    End end() const { return {}; }

private:
    Json m_Array;
};

/// `for (auto [key, value] : JsonMembers(object))`, in stored order. It keeps the object alive; any other kind is
/// empty. The loop may delete the member that it stands on, and no other.
class JsonMembers {
public:
    struct Member {
        const char* key;
        jansson_t* value;
    };
    struct End {};
    struct Iterator {
        jansson_t* object;
        void* current;
        void* next = json_object_iter_next(object, current);

        Member operator*() const { return {json_object_iter_key(current), json_object_iter_value(current)}; }
        void operator++() { *this = {object, next}; }
        bool operator==(End) const { return !current; }
    };

    explicit JsonMembers(const jansson_t* object) : m_Object(Json::Share(object)) {}
    Iterator begin() const { return {m_Object, json_object_iter(m_Object)}; }
    End end() const { return {}; }

private:
    Json m_Object;
};

// The library's allocation hooks, which forward to the program's allocator.

[[nodiscard]] void* Jansson_config_malloc(size_t size);
void Jansson_config_free(void* block);

/// Installs the two hooks. Call it before the first value is made.
void Jansson_InstallAllocators();
