// Time-series files, as a point that logs its values opens its series: reading slots, adding one, and exporting a
// span as a peer may ask for it.

#include "FuzzSupport.h"
#include "Libs/Crc.h"
#include "services/timeseries/ChronoDB.h"
#include "support/Support.h"

namespace {

constexpr const char* kId = "00112233-4455-6677-8899-aabbccddeeff";
constexpr const char* kPath = "cdb/00112233-4455-6677-8899-aabbccddeeff.cdb";
constexpr uint64_t kMinute = 60'000;
constexpr uint64_t kMaxExport = 1 << 20; ///< Bytes; what a stream to a peer allows is far less.

/// A value of each type that a series can hold; the one of the series' type is stored.
const ComValue kValues[] = {
    ComValue::UI8(7),
    ComValue::UI16(7),
    ComValue::UI32(7),
    ComValue::UI64(7),
    ComValue::I8(-7),
    ComValue::I16(-7),
    ComValue::I32(-7),
    ComValue::I64(-7),
    ComValue::Bool(true),
    ComValue::Float(1.5F),
    ComValue::Double(2.5),
    ComValue::String("text"),
    ComValue::Of(ComValue_Type::BUFFER, AsBytes("0123456789abcdefg")),
};

/// A file as the controller writes it, of this type and with values in its first slots.
std::string Written(ComValue_Type type, int slots)
{
    FuzzWorld world;
    ChronoDB db;
    if (ChronoDB_Initialize(db, {}, kId) != 1 || ChronoDB_Create(db, 0, kMinute, type) != 0 ||
        ChronoDB_SetUnit(db, "kWh") != 0)
        std::abort();
    for (int slot = 0; slot < slots; ++slot) {
        EpochMs time = db.header.start + slot * kMinute;
        for (const ComValue& value : kValues)
            (void)ChronoDB_SetValue(db, &time, value, true);
    }
    ChronoDB_Dispose(db);
    return "\1" + ReadFile(kPath);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSeeds_WriteIfAsked([] {
        return std::vector<std::string>{Written(ComValue_Type::DOUBLE, 20), Written(ComValue_Type::BOOL, 9),
                                        Written(ComValue_Type::BUFFER, 3), Written(ComValue_Type::UI64, 0)};
    });
    return 0;
}

/// The first byte tells whether the header gets the right CRC, so that the fuzzer need not find it; the rest is the
/// file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> file(data + 1, data + size);
    if (data[0] & 1 && file.size() >= ChronoDB::kHeaderSize) {
        const uint16_t crc = crc16(0xFFFF, Bytes(file).subspan(1, ChronoDB::kHeaderSize - 3));
        file[ChronoDB::kHeaderSize - 2] = static_cast<uint8_t>(crc >> 8);
        file[ChronoDB::kHeaderSize - 1] = static_cast<uint8_t>(crc & 0xFF);
    }
    FuzzWorld world;
    WriteFile(kPath, AsText(file));
    ChronoDB db;
    if (ChronoDB_Initialize(db, {}, kId) != 0)
        return 0;

    const EpochMs start = db.header.start;
    const EpochMs end = ChronoDB_GetEndTime(db);
    for (const EpochMs at : {start, start + db.header.intervalMs, (start / 2) + (end / 2), end, end + kMinute}) {
        for (const ChronoDB::Mode mode : {ChronoDB::Mode::Exact, ChronoDB::Mode::StepBack}) {
            EpochMs time = at;
            ComValue value;
            (void)ChronoDB_GetValue(db, time, value, mode);
        }
    }
    (void)ChronoDB_GetNextMonTime(db, g_TestClock.monotonic);
    (void)ChronoDB_GetMinEndTime(db);

    Buffer header;
    if (Buffer_Allocate(header, 64, true) == 0)
        (void)ChronoDB_ExportHeaderToBuffer(db, header);

    const EpochMs from = ChronoDB_GetMinEndTime(db);
    if (ChronoDB_GetExportSize(db, from, end, 2 * kMinute) <= kMaxExport) {
        ChronoDB copy;
        if (ChronoDB_Initialize(copy, "export", {}) == 1)
            (void)ChronoDB_Export(db, from, end, 2 * kMinute, copy);
    }

    // A new value now, unless the file would grow by more than a peer's export may take.
    const uint64_t interval = std::max<uint64_t>(db.header.intervalMs, 1);
    if (g_TestClock.wall >= start && (g_TestClock.wall - start) / interval < kMaxExport / 32) {
        for (const ComValue& value : kValues) {
            EpochMs now = 0;
            (void)ChronoDB_SetValue(db, &now, value, false);
        }
    }
    return 0;
}
