/*
 * Starts the point service for each test and offers short ways to make, bind, write and read
 * points. The destructor body disposes of the service before the members are destroyed, so the
 * three points always outlive it and must bear being without it. A restart is played by making a
 * point again under the same id, which then reads its own file.
 */
#pragma once

#include "Libs/Format.h"
#include "devices/g2io/G2IODevice.h"
#include "devices/g2io/G2IOQmod.h"
#include "support/ServiceTest.h"

/// The running service, and three points that a test initialises as it needs them.
class G2IOTest : public ServiceTest {
public:
    static constexpr Channels kMain{ComValue::String("G2IO"), ComValue::UI8(1)};
    static constexpr Channels kChild{ComValue::String("G2IO"), ComValue::UI8(2)};

    // The ids of `input`, `output` and `other`, and their wire forms.
    static constexpr uint8_t kInput = 0x11, kOutput = 0x22, kOther = 0x33;
    // A type byte and the id with a blank on either side, so that pieces can be strung together
    // and passed to `Hex`.
    static std::string Wire(uint8_t id) { return " 0e " + ToHex(TestID(id).Data()) + " "; }
    static std::string Text(uint8_t id) { return ComValue_ToString(TestID(id)); }

    G2IO input, output, other;

    G2IOTest()
    {
        // `ASSERT_EQ` cannot be used in a constructor. The rotation that follows is what starts
        // the service.
        EXPECT_EQ(G2IOQmod_Initialize(), 0);
        Rotate();
    }

    ~G2IOTest() override { G2IOQmod_Dispose(); }

    /// A DOUBLE point. Making it again is what a restart does.
    static void Make(G2IO& point, uint8_t id, G2IO_Direction direction, uint32_t level = 4, const Json& meta = nullptr)
    {
        // A failure leaves only `Make`; the calling test goes on.
        ASSERT_EQ(G2IO_Initialize(point, TestID(id), direction, ComValue_Type::DOUBLE, level, meta), 0);
    }

    void MakeInput(uint32_t level = 4) { Make(input, kInput, G2IO_Direction_Input, level); }
    void MakeOutput(uint32_t level = 4) { Make(output, kOutput, G2IO_Direction_Output, level); }

    static void Set(G2IO& point, double value) { G2IO_SetValue(point, ComValue::Double(value)); }
    static double Get(const G2IO& point) { return ComValue_ToDouble(point.value); }

    static int Write(G2IO& point, double value, uint64_t durationMs = 0)
    {
        // The temporary uuid lives until the call is over. A duration of 0 makes the write
        // permanent.
        return G2IO_WriteValue(point, ComValue::Double(value), uuid().bytes, durationMs);
    }

    static void BindTo(G2IO& point, uint8_t target, int mode)
    {
        // Replaces the whole list by this one target.
        G2IO_SetBindings(point, jansson_array({jansson_object({{"id", Text(target)}, {"mode", mode}})}));
    }

    static std::string FileOf(uint8_t id) { return "G2IO/" + Text(id) + ".json"; }
    static Json Stored(uint8_t id) { return jansson_parse(ReadFile(FileOf(id))); }
    // A question mark means that the field is missing, while an empty text is what a new point
    // stores.
    static std::string StoredValue(uint8_t id) { return JSON_getString(Stored(id), "value", "?"); }

    static void StartLogging(G2IO& point, int64_t intervalMs)
    {
        G2IO_SetData_Boolean(point, "log_enabled", true);
        // An interval of 0 ends the logging even with `log_enabled` set.
        G2IO_SetData_Integer(point, "log_interval", intervalMs);
        Rotate();
    }

    /// The body of the reply to a binary request, or "none".
    std::string Ask(std::string_view method, const std::string& hex, const Channels& channels = kMain)
    {
        const ComReply reply = tool.CallRaw(tool.Session(channels), method, FromHex(hex));
        return reply.answered ? ToHex(reply.body) : "none";
    }

    static std::string Hex(const std::string& loose) { return ToHex(FromHex(loose)); }
};
