// Making, finding and wiring the blocks of an app.

#include "Libs/Format.h"
#include "Libs/JSON/JsonGetters.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "logics/Logics.h"

#include <algorithm>

namespace {

/// The position of the first entry with that key.
template <class Key>
std::optional<uint32_t> Find(const LogicsApp::Index<Key>& index, Key key)
{
    const auto entry = std::ranges::lower_bound(index, key, {}, &std::pair<Key, uint32_t>::first);
    if (entry == index.end() || entry->first != key)
        return std::nullopt;
    return entry->second;
}

const jansson_t* SettingsEntries(const LogicsApp& app)
{
    return jansson_object_get(app.settings, "block");
}

void IndexSettings(LogicsApp& app)
{
    const jansson_t* entries = SettingsEntries(app);
    app.settingsByUuid.clear();
    for (uint32_t position = 0; position < jansson_array_size(entries); ++position) {
        if (const char* text = js_getString(jansson_array_get(entries, position), "uuid"))
            app.settingsByUuid.emplace_back(text, position);
    }
    std::ranges::sort(app.settingsByUuid);
}

void IndexBlocks(LogicsApp& app)
{
    app.instances.resize(app.blocks.size());
    app.blocksById.resize(app.blocks.size());
    for (uint32_t position = 0; position < app.blocks.size(); ++position) {
        app.instances[position] = app.blocks[position]->instance.get();
        app.blocksById[position] = {app.blocks[position]->id, position};
    }
    std::ranges::sort(app.blocksById);
}

LogicsBlock* FindBlock(const LogicsApp& app, auto matches)
{
    const auto found = std::ranges::find_if(app.blocks, [&](const auto& block) { return matches(*block); });
    return found == app.blocks.end() ? nullptr : found->get();
}

/// An element of a block's "input" array.
struct Connection {
    const char* type = nullptr;
    const char* input = nullptr;
    const char* output = nullptr;
    uint32_t producer = 0;
};

bool ReadConnection(const jansson_t* json, Connection& connection)
{
    return jansson_extend_getStringValueByName(json, "type", connection.type) == kJsonFound &&
           jansson_extend_getStringValueByName(json, "name", connection.input) == kJsonFound &&
           jansson_extend_getStringValueByName(json, "output", connection.output) == kJsonFound &&
           jansson_extend_getUIntValueByName(json, "block", connection.producer) == kJsonFound;
}

void Connect(const Connection& connection, LogicsBlock& producer, LogicsBlock& consumer)
{
    const std::optional<LogicsValueType> type = LogicsValueType_Parse(connection.type);
    InputSlot* slot = type ? LogicsBlock_GetInput(consumer, {*type, connection.input}) : nullptr;
    if (slot)
        slot->source = LogicsBlock_GetOutput(producer, {*type, connection.output});
    if (slot && slot->Connected())
        return;
    std::printf("Failed to connect output \"%s\" from block #%u to input \"%s\" of block #%u %s\r\n", connection.output,
                producer.id, connection.input, consumer.id,
                slot ? "(GetOutput returned False)" : "(GetInput returned False)");
}

std::string StoragePath(const LogicsApp& app, const uuid& block)
{
    return Format("%s/%s.json", app.owner->storageFolder.c_str(), block.text);
}

} // namespace

void LogicsApp_ReadBlocks(LogicsApp& app)
{
    const jansson_t* elements = JSON_getArray(app.document, app.parent ? "block" : "file/block");
    if (!elements) {
        wrintf("LogicsApp_ReadBlocks(%s) no blocks", app.path.c_str());
        return;
    }

    IndexSettings(app);
    app.blocks.reserve(jansson_array_size(elements));
    for (const jansson_t* element : JsonElements(elements)) {
        Owned<LogicsBlock> block;
        if (LogicsBlock_Initialize(app, element, block) == 0)
            app.blocks.push_back(std::move(block));
    }
    IndexBlocks(app);
}

void LogicsApp_ConnectBlock(LogicsApp& app, LogicsBlock& consumer)
{
    for (const jansson_t* element : JsonElements(jansson_object_get(consumer.json, "input"))) {
        Connection connection;
        if (!ReadConnection(element, connection))
            continue;
        if (LogicsBlock* producer = LogicsApp_GetBlock(app, connection.producer))
            Connect(connection, *producer, consumer);
    }
}

void LogicsApp_ConnectBlocks(LogicsApp& app)
{
    for (const Owned<LogicsBlock>& block : app.blocks)
        LogicsApp_ConnectBlock(app, *block);
}

LogicsBlock* LogicsApp_GetBlock(const LogicsApp& app, uint32_t id)
{
    const std::optional<uint32_t> position = Find(app.blocksById, id);
    return position ? app.blocks[*position].get() : nullptr;
}

LogicsBlock* LogicsApp_GetBlockByUUID(const LogicsApp& app, std::string_view uuidText)
{
    return FindBlock(app, [&](const LogicsBlock& block) { return uuidText == block.uuid.text; });
}

LogicsBlock* LogicsApp_GetBlockByTypeAndName(const LogicsApp& app, uint32_t type, std::string_view name)
{
    return FindBlock(app, [&](const LogicsBlock& block) {
        std::string_view blockName;
        return block.type == type && LogicsBlock_Read(block, "Name", blockName) && blockName == name;
    });
}

const jansson_t* LogicsApp_GetBlockSettings(const LogicsApp& app, std::string_view uuidText)
{
    const std::optional<uint32_t> position = Find(app.settingsByUuid, uuidText);
    return position ? jansson_array_get(SettingsEntries(app), *position) : nullptr;
}

Json LogicsApp_GetBlockStorage(const LogicsApp& app, const uuid& block)
{
    Json storage = jansson_load_file(StoragePath(app, block).c_str());
    return jansson_is_object(storage) ? storage : Json();
}

int LogicsApp_SetBlockStorage(const LogicsApp& app, const uuid& block, const jansson_t* storage)
{
    const std::string path = StoragePath(app, block);
    wrintf("LogicsApp_SetBlockStorage(%s)", path.c_str());
    const int result = jansson_dump_file(storage, path.c_str());
    if (result != 0)
        wrintf("jansson_dump_file(%s): %i", path.c_str(), result);
    return result;
}
