// A point's settings, and the file that holds them.

#include "Libs/File.h"
#include "Libs/Format.h"
#include "Libs/JSON/JsonGetters.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "devices/g2io/G2IODevice.h"
#include "devices/g2io/G2IOInternal.h"

namespace {

// The least time from one save to the next, by its cause. The flash has to last for years.
constexpr uint64_t kSaveAfterEditMs = 1'000;
constexpr uint64_t kSaveAfterChangeMs = 600'000;
constexpr uint64_t kSaveAnywayMs = 604'800'000;
constexpr uint64_t kSaveRetryMs = 1'000;

std::string FileName(const G2IO& point)
{
    return Format("%s/%s.json", point.folder.c_str(), ComValue_ToString(point.id));
}

/// Raises no event. Returns as `G2IO_SetData_String`.
int Store(G2IO& point, std::string_view key, JsonItem item)
{
    if (jansson_equal(jansson_object_get(point.settings, key), item.value))
        return 1;
    return jansson_object_set(point.settings, key, std::move(item));
}

int SetData(G2IO& point, std::string_view key, JsonItem item)
{
    const int result = Store(point, key, std::move(item));
    if (result == 0 && key != "value")
        G2IO_SetEvent(point, G2IOEventFlags::SettingsChanged);
    return result;
}

void StoreValue(G2IO& point)
{
    G2IO_SetData_String(point, "value", ComValue_ToString(point.value));
}

/// Returns whether the file now has the settings and the present value.
bool SaveWithValue(G2IO& point)
{
    const Json saved = Json::Share(jansson_object_get(point.settings, "value"));
    StoreValue(point);
    if (const int result = G2IO_Save(point); result != 0) {
        wrintf("G2IO_Save(%s): %i", G2IO_GetPath(point), result);
        Store(point, "value", saved ? saved : jansson_string("")); // So that it still counts as changed.
        return false;
    }
    point.pendingEvents = G2IOEventFlags::None;
    return true;
}

// The steps of `G2IO_Read`. Each returns whether the settings need saving.

bool ReadMeta(G2IO& point, const jansson_t* meta)
{
    bool changed = false;
    for (const char* key : {"path", "description", "unit"}) {
        if (const char* text = js_getString(meta, key))
            changed |= Store(point, key, text) == 0;
    }
    point.writable = JSON_getBool(meta, "writable", point.writable);
    return changed;
}

bool ReadValue(G2IO& point)
{
    const char* text = js_getString(point.settings, "value");
    if (!text)
        return true;
    ComValue stored;
    if (ComValue_Parse(text, &stored) > 0 && stored.type == point.value.type)
        G2IO_SetValue(point, stored);
    return false;
}

bool ReadTimedWrite(G2IO& point)
{
    const char* text = js_getString(point.settings, "timer_value");
    if (!text) {
        Store(point, "timer_value", "");
        return true;
    }
    ComValue stored;
    if (ComValue_Parse(text, &stored) <= 0)
        return false;
    if (stored.type != point.value.type) {
        G2IO_SetRestore(point, {}, 0);
        return true;
    }

    point.restoreValue = stored;
    point.restoreDeadline = JSON_getUInt64(point.settings, "timer_time", 0);
    if (!G2IO_RestoreIfDue(point, SystemTimeMS()))
        return false;
    StoreValue(point); // Or the file would keep the override, and no longer its end.
    return true;
}

} // namespace

const char* G2IO_GetData_String(const G2IO& point, const char* key, const char* fallback)
{
    return JSON_getString(point.settings, key, fallback);
}

bool G2IO_GetData_Boolean(const G2IO& point, const char* key, bool fallback)
{
    return JSON_getBool(point.settings, key, fallback);
}

int64_t G2IO_GetData_Integer(const G2IO& point, const char* key, int64_t fallback)
{
    const jansson_t* value = jansson_object_get(point.settings, key);
    return jansson_is_integer(value) ? jansson_integer_value(value) : fallback;
}

int G2IO_SetData_String(G2IO& point, std::string_view key, std::string_view value)
{
    return SetData(point, key, value);
}

int G2IO_SetData_Boolean(G2IO& point, std::string_view key, bool value)
{
    return SetData(point, key, value);
}

int G2IO_SetData_Integer(G2IO& point, std::string_view key, int64_t value)
{
    return SetData(point, key, value);
}

bool G2IO_HasChanged(const G2IO& point)
{
    return std::string_view(G2IO_GetData_String(point, "value", "")) != ComValue_ToString(point.value);
}

int G2IO_Load(G2IO& point)
{
    const std::string file = FileName(point);
    point.settings = jansson_load_file(file.c_str());
    if (jansson_is_object(point.settings))
        return 0;

    (void)File_SetAside(file); // Printed. The defaults are needed either way.
    point.settings = jansson_object({{"path", ""},
                                     {"description", ""},
                                     {"unit", ""},
                                     {"value", ""},
                                     {"log_enabled", false},
                                     {"log_interval", 0},
                                     {"timer_value", ""},
                                     {"timer_time", 0}});
    return point.settings ? 1 : -1;
}

bool G2IO_Read(G2IO& point, const jansson_t* meta)
{
    bool needsSave = ReadMeta(point, meta);
    needsSave |= ReadValue(point);
    needsSave |= ReadTimedWrite(point);
    if (const jansson_t* list = jansson_object_get(point.settings, "con"))
        G2IO_Connections_SetList(point.bindings, list, true);
    return needsSave;
}

int G2IO_Save(const G2IO& point)
{
    const std::string file = FileName(point);
    wrintf("G2IO_Save(%s)", G2IO_GetPath(point));
    wrintf("GIODevice path: %s", point.folder.c_str());
    wrintf("G2IO_Save(%s): %s\r\n", file.c_str(), jansson_dumps(point.settings, kJsonIndented).c_str());

    if (const int result = jansson_dump_file(point.settings, file.c_str()); result != 0) {
        wrintf("Failed to save G2IO data! Jansson dump Errorcode: %i", result);
        return -2;
    }
    return 0;
}

void G2IO_SaveInTurn(G2IO& point, MonotonicMs now)
{
    if (now < point.retrySave || !point.service || point.service->savesLeft == 0)
        return;
    --point.service->savesLeft;
    if (SaveWithValue(point))
        point.lastSave = now;
    else
        point.retrySave = now + kSaveRetryMs;
}

void G2IO_SaveEdits(G2IO& point)
{
    if (point.settings && HasAny(point.pendingEvents, G2IOEventFlags::SettingsChanged | G2IOEventFlags::WrittenByPeer))
        SaveWithValue(point);
}

bool G2IO_IsSaveDue(G2IO& point, MonotonicMs now)
{
    using enum G2IOEventFlags;
    const auto waited = [&](G2IOEventFlags event, uint64_t ms) {
        return HasAny(point.pendingEvents, event) && now - point.lastSave >= ms;
    };

    if (now - point.lastSave >= kSaveAnywayMs || waited(SettingsChanged, kSaveAfterEditMs))
        return true;
    if (!waited(ValueChanged, kSaveAfterChangeMs) && !waited(WrittenByPeer, kSaveAfterEditMs))
        return false;
    if (G2IO_HasChanged(point))
        return true;
    // The file is up to date, as after every load. Left pending, the value would be formatted on every pass.
    point.pendingEvents = None;
    return false;
}
