#include "Libs/JSON/Jansson.h"

#include "Libs/Uuid.h"
#include "Libs/WAllocator.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

/// The library wants a pointer even for no text, and cannot load a NUL that it has saved.
std::string_view UpToNul(std::string_view text)
{
    return text.empty() ? "" : text.substr(0, text.find('\0'));
}

/// The size of the UTF-8 character that `text` begins with; 0 when it is cut, overlong, a surrogate or out of range.
size_t CharacterSize(std::string_view text)
{
    const auto lead = static_cast<uint8_t>(text.front());
    if (lead < 0x80)
        return 1;
    const size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead > 0xF4 || text.size() < size)
        return 0;

    uint32_t code = lead & (0x7Fu >> size);
    for (const char c : text.substr(1, size - 1)) {
        if ((c & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (c & 0x3F);
    }
    constexpr uint32_t kLowestCode[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code >= kLowestCode[size] && code <= 0x10FFFF && !surrogate ? size : 0;
}

Json RepairedString(std::string_view text)
{
    const auto repaired = MakeOwnedArray<char>(text.size() * kReplacementCharacter.size() + 1);
    if (!repaired)
        return nullptr;

    char* end = repaired.get();
    while (!text.empty()) {
        const size_t size = CharacterSize(text);
        end = std::ranges::copy(size ? text.substr(0, size) : kReplacementCharacter, end).out;
        text.remove_prefix(size ? size : 1);
    }
    return Json::Adopt(json_string(repaired.get()));
}

} // namespace

Json jansson_real(double value)
{
    return std::isfinite(value) ? Json::Adopt(json_real(value)) : jansson_null();
}

Json jansson_string(std::string_view text)
{
    text = UpToNul(text);
    Json string = Json::Adopt(json_stringn(text.data(), text.size()));
    return string ? std::move(string) : RepairedString(text);
}

JsonItem::JsonItem(const uuid& id) : value(jansson_string(id.text)) {}

Json jansson_object(std::initializer_list<JsonField> fields)
{
    Json object = Json::Adopt(json_object());
    for (const auto& [key, item] : fields)
        Json_Set(object, key, item);
    return object;
}

Json jansson_array(std::initializer_list<JsonItem> items)
{
    Json array = Json::Adopt(json_array());
    for (const JsonItem& item : items)
        Json_Append(array, item);
    return array;
}

void Json_Set(Json& object, std::string_view key, JsonItem item)
{
    if (jansson_object_set(object, key, std::move(item)) != 0)
        object = nullptr;
}

void Json_Append(Json& array, JsonItem item)
{
    if (jansson_array_append(array, std::move(item)) != 0)
        array = nullptr;
}

int jansson_object_set(jansson_t* object, std::string_view key, JsonItem item)
{
    key = UpToNul(key);
    return json_object_setn_new(object, key.data(), key.size(), item.value.release());
}

int jansson_array_append(jansson_t* array, JsonItem item)
{
    return json_array_append_new(array, item.value.release());
}

int jansson_array_insert(jansson_t* array, size_t index, JsonItem item)
{
    return json_array_insert_new(array, index, item.value.release());
}

int jansson_array_set(jansson_t* array, size_t index, JsonItem item)
{
    return json_array_set_new(array, index, item.value.release());
}

jansson_t* jansson_object_get(const jansson_t* object, std::string_view key)
{
    key = UpToNul(key);
    return json_object_getn(object, key.data(), key.size());
}

int jansson_object_del(jansson_t* object, std::string_view key)
{
    key = UpToNul(key);
    return json_object_deln(object, key.data(), key.size());
}

int jansson_update(const jansson_t* source, jansson_t* destination)
{
    if (!jansson_is_object(source) || !jansson_is_object(destination))
        return -1;

    for (const auto [key, value] : JsonMembers(source)) {
        jansson_t* old = jansson_object_get(destination, key);
        const bool merge = jansson_is_object(value) && jansson_is_object(old);
        if ((merge ? jansson_update(value, old) : jansson_object_set(destination, key, value)) != 0)
            return -1;
    }
    return 0;
}

void* Jansson_config_malloc(size_t size)
{
    return WAllocator_Alloc(size);
}

void Jansson_config_free(void* block)
{
    WAllocator_Free(block);
}

void Jansson_InstallAllocators()
{
    json_set_alloc_funcs(Jansson_config_malloc, Jansson_config_free);
}
