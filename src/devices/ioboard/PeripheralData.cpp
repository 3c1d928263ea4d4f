#include "devices/ioboard/PeripheralData.h"

namespace {

constexpr uint8_t kVersion = 1;

/// Calls `action` with the data's fields as its arguments. Without data the result is zero.
template <class Action>
auto WithFields(PeripheralData& data, Action action)
{
    return std::visit(
        [&](auto& held) {
            if constexpr (requires { held.Fields(); })
                return std::apply(action, held.Fields());
            else
                return decltype(action()){};
        },
        data);
}

template <class... Data>
void InitAs(std::variant<std::monostate, Data...>& data, PeripheralType type)
{
    ((Data::kType == type ? void(data = Data{}) : void()), ...);
}

int UnknownVersionCode(const PeripheralData& data)
{
    return std::holds_alternative<Peripheral_RGB>(data) || std::holds_alternative<Peripheral_RTC>(data) ? -1 : -2;
}

} // namespace

void Peripheral_Functions_Init(PeripheralData& data, PeripheralType type)
{
    Peripheral_Functions_Dispose(data);
    InitAs(data, type);
}

int Peripheral_Functions_Read(PeripheralData& data, Buffer& buffer)
{
    return WithFields(data, [&](auto&... fields) {
        uint8_t version = 0;
        if (Buffer_ReadUInt8(buffer, version) != 0)
            return -1;
        if (version != kVersion)
            return UnknownVersionCode(data);
        std::ignore = (... || Buffer_Read(buffer, fields));
        return 0;
    });
}

int Peripheral_Functions_Write(PeripheralData data, Buffer& buffer)
{
    return WithFields(data, [&](auto... fields) {
        return (Buffer_AddUInt8(buffer, kVersion) || ... || Buffer_Add<decltype(fields)>(buffer, fields)) ? -1 : 0;
    });
}

int Peripheral_Functions_Work(PeripheralData& /*data*/)
{
    return 0;
}

void Peripheral_Functions_Dispose(PeripheralData& data)
{
    data = std::monostate{};
}

size_t Peripheral_Function_FileSize(PeripheralData data)
{
    return WithFields(data, [](auto... fields) { return (sizeof(kVersion) + ... + sizeof(fields)); });
}
