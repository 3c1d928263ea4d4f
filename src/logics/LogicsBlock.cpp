#include "logics/LogicsBlock.h"

#include "Libs/JSON/JsonGetters.h"
#include "Libs/Log.h"
#include "logics/Logics.h"

#include <cmath>

namespace {

/// One of the JSON getters, which reads the value itself when its key is null.
template <class T>
using Converter = JsonGetterStatus (*)(const jansson_t*, const char* key, T& out);

template <class T>
LogicsConstantSource GetConstantAs(const LogicsBlock& block, std::string_view name, T& out, Converter<T> convert)
{
    jansson_t* value = nullptr;
    const LogicsConstantSource source = LogicsBlock_GetConstant(block, name, value);
    return source && convert(value, nullptr, out) == kJsonFound ? source : kConstantMissing;
}

template <class T>
bool RestoreAs(LogicsBlock& block, std::string_view key, T& out, Converter<T> convert)
{
    jansson_t* value = nullptr;
    if (const int result = LogicsBlock_GetStorageValue(block, key, value); result != 0) {
        wrintf("LogicsBlock_GetStorageValue: %i", result);
        return false;
    }
    return convert(value, nullptr, out) == kJsonFound;
}

bool ReadIdentity(LogicsBlock& block)
{
    std::string_view uuidText;
    if (jansson_extend_getUIntValueByName(block.json, "id", block.id) != kJsonFound ||
        jansson_extend_getUIntValueByName(block.json, "type", block.type) != kJsonFound ||
        jansson_extend_getStringValueByName(block.json, "uuid", uuidText) != kJsonFound)
        return false;

    if (!uuid_tryParse(block.uuid, uuidText))
        uuid_Clear(block.uuid);
    return true;
}

bool LoadStorage(LogicsBlock& block)
{
    if (!block.storage)
        block.storage = LogicsApp_GetBlockStorage(*block.app, block.uuid);
    return block.storage != nullptr;
}

/// After a failure the storage stays changed, and is written at the next chance.
void WriteStorage(LogicsBlock& block)
{
    if (LogicsApp_SetBlockStorage(*block.app, block.uuid, block.storage) == 0)
        block.storageDirty = block.flushNow = false;
}

} // namespace

LogicsBlock::~LogicsBlock()
{
    LogicsBlock_Dispose(*this);
}

int LogicsBlock_Initialize(LogicsApp& app, const jansson_t* json, Owned<LogicsBlock>& out)
{
    Owned<LogicsBlock> block = MakeOwned<LogicsBlock>();
    if (!block)
        return -1;
    block->app = &app;
    block->json = json;
    if (!ReadIdentity(*block))
        return -2;
    block->settings = LogicsApp_GetBlockSettings(app, block->uuid.text);

    const LogicsBlockType make = app.owner->blockTypes(block->type);
    const bool loaded = make && make(*block) >= 0;
    std::printf("%s block type #%u as blockID #%u into %p\r\n", loaded ? "Loaded" : "Failed to load", block->type,
                block->id, static_cast<void*>(block.get()));
    if (!loaded)
        return -2;
    if (block->workDivisor > 0)
        block->instance->workThrough = block.get();
    out = std::move(block);
    return 0;
}

void LogicsBlock_Dispose(LogicsBlock& block)
{
    block.instance.reset();
    if (block.storageDirty)
        WriteStorage(block);
    block.storage = nullptr;
    block.storageDirty = block.flushNow = false;
}

void LogicsBlock_Work(LogicsBlock& block, double now, int pulse)
{
    if (block.storageDirty && (block.flushNow || block.nextFlush <= now)) {
        block.nextFlush = now + block.app->storageIntervalS;
        WriteStorage(block);
    }
    if (block.workDivisor > 0 && (pulse < 0 || pulse % block.workDivisor != 0))
        return;
    if (block.instance)
        block.instance->Work(now, pulse);
}

void* LogicsBlock_GetOutput(LogicsBlock& block, LogicsPort port)
{
    return block.instance ? block.instance->GetOutputPtr(port) : nullptr;
}

InputSlot* LogicsBlock_GetInput(LogicsBlock& block, LogicsPort port)
{
    return block.instance ? block.instance->GetInputPtr(port) : nullptr;
}

LogicsConstantSource LogicsBlock_GetConstant(const LogicsBlock& block, std::string_view name, jansson_t*& out)
{
    LogicsConstantSource source = kConstantPersistent;
    jansson_t* value = jansson_object_get(jansson_object_get(block.json, "persistent"), name);
    if (!value) {
        source = kConstantFixed;
        value = jansson_object_get(jansson_object_get(block.json, "constant"), name);
    } else if (const jansson_t* data = jansson_object_get(block.settings, "data"); jansson_is_object(data)) {
        source = kConstantFromSettings;
        value = jansson_object_get(data, name);
    }
    if (!value)
        return kConstantMissing;
    out = value;
    return source;
}

LogicsConstantSource LogicsBlock_GetConstant_WLDEC(const LogicsBlock& block, std::string_view name, double& out)
{
    return GetConstantAs(block, name, out, jansson_extend_getDblValueByName);
}

LogicsConstantSource LogicsBlock_GetConstant_BOOL(const LogicsBlock& block, std::string_view name, bool& out)
{
    return GetConstantAs(block, name, out, jansson_extend_getBoolValueByName);
}

LogicsConstantSource LogicsBlock_GetConstant_STRING(const LogicsBlock& block, std::string_view name,
                                                    std::string_view& out)
{
    return GetConstantAs(block, name, out, jansson_extend_getStringValueByName);
}

LogicsConstantSource LogicsBlock_GetConstant_ENUM(const LogicsBlock& block, std::string_view name, uint32_t& out)
{
    return GetConstantAs(block, name, out, jansson_extend_getUIntValueByName);
}

int LogicsBlock_GetStorageValue(LogicsBlock& block, std::string_view key, jansson_t*& out)
{
    if (!LoadStorage(block))
        return -1;
    jansson_t* value = jansson_object_get(block.storage, key);
    if (!value)
        return -2;
    out = value;
    return 0;
}

bool LogicsBlock_Restore(LogicsBlock& block, std::string_view key, double& out)
{
    return RestoreAs(block, key, out, jansson_extend_getDblValueByName);
}

bool LogicsBlock_Restore(LogicsBlock& block, std::string_view key, bool& out)
{
    return RestoreAs(block, key, out, jansson_extend_getBoolValueByName);
}

int LogicsBlock_SetStorageValue(LogicsBlock& block, std::string_view key, JsonItem value, Flush flush)
{
    if (!LoadStorage(block))
        block.storage = jansson_object();
    if (jansson_object_set(block.storage, key, std::move(value)) != 0)
        return -1;
    block.storageDirty = true;
    block.flushNow = flush == Flush::Now;
    if (block.instance)
        block.instance->workThrough = &block;
    return 0;
}

int LogicsBlock_SetStorage_WLDEC(LogicsBlock& block, std::string_view key, double value, Flush flush)
{
    if (!std::isfinite(value))
        return -1;
    const jansson_t* stored = jansson_object_get(block.storage, key);
    if (jansson_is_number(stored) && jansson_number_value(stored) == value)
        return 1;
    return LogicsBlock_SetStorageValue(block, key, value, flush);
}
