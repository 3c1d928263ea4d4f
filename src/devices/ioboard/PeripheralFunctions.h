#pragma once

#include "Libs/Buffer.h"
#include "Libs/Log.h"
#include "devices/ioboard/PeripheralData.h"

/// The operations on the data of one peripheral type.
template <class Data>
struct PeripheralModule {
    static constexpr uint8_t kVersion = 1;

    static constexpr int kUnknownVersion =
        std::is_same_v<Data, Peripheral_RGB> || std::is_same_v<Data, Peripheral_RTC> ? -1 : -2;

    /// The bytes that `Write` appends.
    static constexpr size_t kFileSize =
        std::apply([](auto... fields) { return (sizeof(kVersion) + ... + sizeof(fields)); }, Data{}.Fields());

    /// Zeroes it. Returns 0.
    static int Initialize(Data& data)
    {
        data = {};
        return 0;
    }

    /// Returns 0; -1 without memory; -2, logged, when the initialisation fails.
    [[nodiscard]] static int InitializePtr(Owned<Data>& out)
    {
        const int result = ::InitializePtr<Initialize>(out);
        if (result >= -1)
            return result;
        wrintf("Hardware: Peripheral_%s_InitializePtr: %i\r\n", Data::kName, result);
        return -2;
    }

    /// Fields that the buffer lacks keep their values. Returns 0; -1 when nothing is left; `kUnknownVersion`.
    [[nodiscard]] static int Read(Data& data, Buffer& buffer)
    {
        uint8_t version = 0;
        if (Buffer_ReadUInt8(buffer, version) != 0)
            return -1;
        if (version != kVersion)
            return kUnknownVersion;
        std::apply([&](auto&... fields) { std::ignore = (... || Buffer_Read(buffer, fields)); }, data.Fields());
        return 0;
    }

    /// Returns 0; -1 without room.
    [[nodiscard]] static int Write(Data data, Buffer& buffer)
    {
        const auto add = [&](auto... fields) {
            return (Buffer_AddUInt8(buffer, kVersion) || ... || Buffer_Add<decltype(fields)>(buffer, fields));
        };
        return std::apply(add, data.Fields()) ? -1 : 0;
    }

    // No type has periodic work, or anything to release.
    static int Work(Data& /*data*/) { return 0; }
    static void Dispose(Data& /*data*/) {}
    static void DisposePtr(Owned<Data>& data) { ::DisposePtr<Dispose>(data); }

    // The entries of the tables below. All but the first do nothing unless `held` is of this type.

    static int Function_Init(PeripheralData& held) { return Initialize(held.emplace<Data>()); }

    static int Function_Read(PeripheralData& held, Buffer& buffer)
    {
        Data* data = std::get_if<Data>(&held);
        return data ? Read(*data, buffer) : 0;
    }

    static int Function_Write(const PeripheralData& held, Buffer& buffer)
    {
        const Data* data = std::get_if<Data>(&held);
        return data ? Write(*data, buffer) : 0;
    }

    static int Function_Work(PeripheralData& held)
    {
        Data* data = std::get_if<Data>(&held);
        return data ? Work(*data) : 0;
    }

    static void Function_Dispose(PeripheralData& held)
    {
        if (Data* data = std::get_if<Data>(&held)) {
            Dispose(*data);
            held = std::monostate{};
        }
    }
};

using DigitalInputModule = PeripheralModule<Peripheral_DigitalInput>;
inline constexpr auto& Peripheral_DigitalInput_Initialize = DigitalInputModule::Initialize;
inline constexpr auto& Peripheral_DigitalInput_InitializePtr = DigitalInputModule::InitializePtr;
inline constexpr auto& Peripheral_DigitalInput_Read = DigitalInputModule::Read;
inline constexpr auto& Peripheral_DigitalInput_Write = DigitalInputModule::Write;
inline constexpr auto& Peripheral_DigitalInput_Work = DigitalInputModule::Work;
inline constexpr auto& Peripheral_DigitalInput_Dispose = DigitalInputModule::Dispose;
inline constexpr auto& Peripheral_DigitalInput_DisposePtr = DigitalInputModule::DisposePtr;
inline constexpr auto& Peripheral_DigitalInput_Function_Init = DigitalInputModule::Function_Init;
inline constexpr auto& Peripheral_DigitalInput_Function_Read = DigitalInputModule::Function_Read;
inline constexpr auto& Peripheral_DigitalInput_Function_Write = DigitalInputModule::Function_Write;
inline constexpr auto& Peripheral_DigitalInput_Function_Work = DigitalInputModule::Function_Work;
inline constexpr auto& Peripheral_DigitalInput_Function_Dispose = DigitalInputModule::Function_Dispose;

using DigitalOutputModule = PeripheralModule<Peripheral_DigitalOutput>;
inline constexpr auto& Peripheral_DigitalOutput_Initialize = DigitalOutputModule::Initialize;
inline constexpr auto& Peripheral_DigitalOutput_InitializePtr = DigitalOutputModule::InitializePtr;
inline constexpr auto& Peripheral_DigitalOutput_Read = DigitalOutputModule::Read;
inline constexpr auto& Peripheral_DigitalOutput_Write = DigitalOutputModule::Write;
inline constexpr auto& Peripheral_DigitalOutput_Work = DigitalOutputModule::Work;
inline constexpr auto& Peripheral_DigitalOutput_Dispose = DigitalOutputModule::Dispose;
inline constexpr auto& Peripheral_DigitalOutput_DisposePtr = DigitalOutputModule::DisposePtr;
inline constexpr auto& Peripheral_DigitalOutput_Function_Init = DigitalOutputModule::Function_Init;
inline constexpr auto& Peripheral_DigitalOutput_Function_Read = DigitalOutputModule::Function_Read;
inline constexpr auto& Peripheral_DigitalOutput_Function_Write = DigitalOutputModule::Function_Write;
inline constexpr auto& Peripheral_DigitalOutput_Function_Work = DigitalOutputModule::Function_Work;
inline constexpr auto& Peripheral_DigitalOutput_Function_Dispose = DigitalOutputModule::Function_Dispose;

using AnalogInputModule = PeripheralModule<Peripheral_AnalogInput>;
inline constexpr auto& Peripheral_AnalogInput_Initialize = AnalogInputModule::Initialize;
inline constexpr auto& Peripheral_AnalogInput_InitializePtr = AnalogInputModule::InitializePtr;
inline constexpr auto& Peripheral_AnalogInput_Read = AnalogInputModule::Read;
inline constexpr auto& Peripheral_AnalogInput_Write = AnalogInputModule::Write;
inline constexpr auto& Peripheral_AnalogInput_Work = AnalogInputModule::Work;
inline constexpr auto& Peripheral_AnalogInput_Dispose = AnalogInputModule::Dispose;
inline constexpr auto& Peripheral_AnalogInput_DisposePtr = AnalogInputModule::DisposePtr;
inline constexpr auto& Peripheral_AnalogInput_Function_Init = AnalogInputModule::Function_Init;
inline constexpr auto& Peripheral_AnalogInput_Function_Read = AnalogInputModule::Function_Read;
inline constexpr auto& Peripheral_AnalogInput_Function_Write = AnalogInputModule::Function_Write;
inline constexpr auto& Peripheral_AnalogInput_Function_Work = AnalogInputModule::Function_Work;
inline constexpr auto& Peripheral_AnalogInput_Function_Dispose = AnalogInputModule::Function_Dispose;

using AnalogOutputModule = PeripheralModule<Peripheral_AnalogOutput>;
inline constexpr auto& Peripheral_AnalogOutput_Initialize = AnalogOutputModule::Initialize;
inline constexpr auto& Peripheral_AnalogOutput_InitializePtr = AnalogOutputModule::InitializePtr;
inline constexpr auto& Peripheral_AnalogOutput_Read = AnalogOutputModule::Read;
inline constexpr auto& Peripheral_AnalogOutput_Write = AnalogOutputModule::Write;
inline constexpr auto& Peripheral_AnalogOutput_Work = AnalogOutputModule::Work;
inline constexpr auto& Peripheral_AnalogOutput_Dispose = AnalogOutputModule::Dispose;
inline constexpr auto& Peripheral_AnalogOutput_DisposePtr = AnalogOutputModule::DisposePtr;
inline constexpr auto& Peripheral_AnalogOutput_Function_Init = AnalogOutputModule::Function_Init;
inline constexpr auto& Peripheral_AnalogOutput_Function_Read = AnalogOutputModule::Function_Read;
inline constexpr auto& Peripheral_AnalogOutput_Function_Write = AnalogOutputModule::Function_Write;
inline constexpr auto& Peripheral_AnalogOutput_Function_Work = AnalogOutputModule::Function_Work;
inline constexpr auto& Peripheral_AnalogOutput_Function_Dispose = AnalogOutputModule::Function_Dispose;

using RGBModule = PeripheralModule<Peripheral_RGB>;
inline constexpr auto& Peripheral_RGB_Initialize = RGBModule::Initialize;
inline constexpr auto& Peripheral_RGB_InitializePtr = RGBModule::InitializePtr;
inline constexpr auto& Peripheral_RGB_Read = RGBModule::Read;
inline constexpr auto& Peripheral_RGB_Write = RGBModule::Write;
inline constexpr auto& Peripheral_RGB_Work = RGBModule::Work;
inline constexpr auto& Peripheral_RGB_Dispose = RGBModule::Dispose;
inline constexpr auto& Peripheral_RGB_DisposePtr = RGBModule::DisposePtr;
inline constexpr auto& Peripheral_RGB_Function_Init = RGBModule::Function_Init;
inline constexpr auto& Peripheral_RGB_Function_Read = RGBModule::Function_Read;
inline constexpr auto& Peripheral_RGB_Function_Write = RGBModule::Function_Write;
inline constexpr auto& Peripheral_RGB_Function_Work = RGBModule::Function_Work;
inline constexpr auto& Peripheral_RGB_Function_Dispose = RGBModule::Function_Dispose;

using RTCModule = PeripheralModule<Peripheral_RTC>;
inline constexpr auto& Peripheral_RTC_Initialize = RTCModule::Initialize;
inline constexpr auto& Peripheral_RTC_InitializePtr = RTCModule::InitializePtr;
inline constexpr auto& Peripheral_RTC_Read = RTCModule::Read;
inline constexpr auto& Peripheral_RTC_Write = RTCModule::Write;
inline constexpr auto& Peripheral_RTC_Work = RTCModule::Work;
inline constexpr auto& Peripheral_RTC_Dispose = RTCModule::Dispose;
inline constexpr auto& Peripheral_RTC_DisposePtr = RTCModule::DisposePtr;
inline constexpr auto& Peripheral_RTC_Function_Init = RTCModule::Function_Init;
inline constexpr auto& Peripheral_RTC_Function_Read = RTCModule::Function_Read;
inline constexpr auto& Peripheral_RTC_Function_Write = RTCModule::Function_Write;
inline constexpr auto& Peripheral_RTC_Function_Work = RTCModule::Function_Work;
inline constexpr auto& Peripheral_RTC_Function_Dispose = RTCModule::Function_Dispose;

/// One entry for each type that has data.
template <class Entry>
struct PeripheralTable {
    Entry digitalInput, digitalOutput, analogInput, analogOutput, rgb, rtc;

    /// Null, or zero, for any other type.
    constexpr Entry operator[](PeripheralType type) const
    {
        switch (type) {
        case PeripheralType::DigitalInput:
            return digitalInput;
        case PeripheralType::DigitalOutput:
            return digitalOutput;
        case PeripheralType::AnalogInput:
            return analogInput;
        case PeripheralType::AnalogOutput:
            return analogOutput;
        case PeripheralType::RGB:
            return rgb;
        case PeripheralType::RTC:
            return rtc;
        default:
            return {};
        }
    }
};

inline constexpr PeripheralTable<int (*)(PeripheralData&)> Peripheral_Functions_Init = {
    Peripheral_DigitalInput_Function_Init, Peripheral_DigitalOutput_Function_Init, Peripheral_AnalogInput_Function_Init,
    Peripheral_AnalogOutput_Function_Init, Peripheral_RGB_Function_Init,           Peripheral_RTC_Function_Init,
};

inline constexpr PeripheralTable<int (*)(PeripheralData&, Buffer&)> Peripheral_Functions_Read = {
    Peripheral_DigitalInput_Function_Read, Peripheral_DigitalOutput_Function_Read, Peripheral_AnalogInput_Function_Read,
    Peripheral_AnalogOutput_Function_Read, Peripheral_RGB_Function_Read,           Peripheral_RTC_Function_Read,
};

inline constexpr PeripheralTable<int (*)(const PeripheralData&, Buffer&)> Peripheral_Functions_Write = {
    Peripheral_DigitalInput_Function_Write, Peripheral_DigitalOutput_Function_Write,
    Peripheral_AnalogInput_Function_Write,  Peripheral_AnalogOutput_Function_Write,
    Peripheral_RGB_Function_Write,          Peripheral_RTC_Function_Write,
};

inline constexpr PeripheralTable<int (*)(PeripheralData&)> Peripheral_Functions_Work = {
    Peripheral_DigitalInput_Function_Work, Peripheral_DigitalOutput_Function_Work, Peripheral_AnalogInput_Function_Work,
    Peripheral_AnalogOutput_Function_Work, Peripheral_RGB_Function_Work,           Peripheral_RTC_Function_Work,
};

inline constexpr PeripheralTable<void (*)(PeripheralData&)> Peripheral_Functions_Dispose = {
    Peripheral_DigitalInput_Function_Dispose, Peripheral_DigitalOutput_Function_Dispose,
    Peripheral_AnalogInput_Function_Dispose,  Peripheral_AnalogOutput_Function_Dispose,
    Peripheral_RGB_Function_Dispose,          Peripheral_RTC_Function_Dispose,
};

inline constexpr PeripheralTable<size_t> Peripheral_Function_FileSize = {
    DigitalInputModule::kFileSize, DigitalOutputModule::kFileSize, AnalogInputModule::kFileSize,
    AnalogOutputModule::kFileSize, RGBModule::kFileSize,           RTCModule::kFileSize,
};
