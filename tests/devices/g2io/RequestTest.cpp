#include "devices/g2io/G2IOTest.h"
#include "network/cloud/tarnClient.h"
#include "services/timeseries/ChronoDB.h"

namespace {

using Service = G2IOTest;

std::string Time(uint64_t ms)
{
    return " " + ToHex(ToBigEndian(ms)) + " ";
}

TEST_F(Service, DescribesItsPublishedPoints)
{
    Make(input, kInput, G2IO_Direction_Input, 5, ParseJson(R"({"path": "A/B", "unit": "K", "description": "d"})"));
    MakeOutput(3);
    const std::string id = R"("id": ")" + Text(kInput) + "\"";
    const std::string fields =
        id + R"~(, "path": "A/B", "dir": 1, "value": "DOUBLE(0.0000)", "unit": "K", "writable": true)~";
    const std::string rest = R"(, "description": "d", "timer_value": "", "timer_time": 0, )";
    const std::string logging = R"("log_enabled": true, "log_interval": 60000)";

    EXPECT_TRUE(ReplyIs(tool.Call(kMain, "Discover"), 0, R"({"version": 1, "name": "QOX01"})"));
    EXPECT_TRUE(ReplyIs(tool.Call(kChild, "GetList"), 0, R"({"version": 1, "list": [{)" + fields + "}]}"));
    EXPECT_TRUE(ReplyIs(tool.Call(kMain, "SetPoint", "{" + id + R"(, "log_enabled": true})"), 0,
                        "{" + fields + rest + R"("log_enabled": false, "log_interval": 0})"));
    EXPECT_EQ(tool.Call(kMain, "SetPoint", "{" + id + "," + logging + "}").code, 0);
    EXPECT_TRUE(ReplyIs(tool.Call(kMain, "GetPoint", "{" + id + "}"), 0, "{" + fields + rest + logging + "}"));
    EXPECT_TRUE(input.series);

    for (const char* method : {"GetPoint", "SetPoint", "GetChangeLog"}) {
        EXPECT_EQ(tool.Call(kMain, method).code, -1);
        EXPECT_EQ(tool.Call(kMain, method, R"({"id": "junk"})").code, -2);
        EXPECT_EQ(tool.Call(kMain, method, jansson_object({{"id", Text(kOther)}})).code, -3);
    }
}

TEST_F(Service, TakesWritesOnlyFromASignerWithTheRight)
{
    MakeInput();
    MakeOutput();
    Make(other, kOther, G2IO_Direction_Input, 3);
    const auto write = [&](const std::string& id, const char* value, int time = 0) {
        return tool.Call(kMain, "write", jansson_object({{"id", id}, {"value", value}, {"time", time}}));
    };

    EXPECT_FALSE(write(Text(kInput), "DOUBLE(1)").answered);
    tool.signs = true;
    GiveTestKey(*tool.device);
    EXPECT_FALSE(write(Text(kInput), "DOUBLE(1)").answered) << "a key that nobody vouches for";

    KnownKeys keys;
    keys.Add(*tool.device);
    const std::string me = kToolID;
    for (const std::string& rights : {std::string(), me + "#LR-CD;", kOrvaDefaultRights + me + "#--X--;"}) {
        G2IODevice_SetRights(*g_G2IODevice, rights);
        EXPECT_EQ(write(Text(kInput), "DOUBLE(1)").code, -123) << rights;
    }
    EXPECT_EQ(Get(input), 0);

    G2IODevice_SetRights(*g_G2IODevice, me + "#--W--;");
    EXPECT_EQ(tool.Call(kMain, "write").code, -1);
    const struct {
        std::string id;
        const char* value;
        int code;
    } cases[] = {
        {"junk", "DOUBLE(1)", -2},       {Text(kInput), "junk", -3},       {Text(0x99), "DOUBLE(1)", -4},
        {Text(kOther), "DOUBLE(1)", -5}, {Text(kOutput), "DOUBLE(1)", -6}, {Text(kInput), "DOUBLE(1)", 0},
        {Text(kInput), "DOUBLE(1)", -6},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(ReplyIs(write(c.id, c.value), c.code, "{}")) << c.id << " " << c.value;
    EXPECT_TRUE(Contains(ReadFile(G2IO_GetChangeLogPath(input)), "DOUBLE(1.0000)," + me + ",0\r\n"));

    EXPECT_EQ(write(Text(kInput), "DOUBLE(2)", 5'000).code, 0);
    EXPECT_EQ(Get(input), 2);
    RunFor(5'000);
    EXPECT_EQ(Get(input), 1);
}

TEST_F(Service, AnswersBinaryRequests)
{
    MakeInput();
    MakeOutput();
    Make(other, kOther, G2IO_Direction_Input, 3);
    const std::string push = Wire(0x77) + "02 00 01 2a";
    const struct {
        const char* method;
        std::string request, reply;
    } cases[] = {
        {"Search", "01" + Wire(kInput), "01 00"},
        {"Search", "01" + Wire(kOther), "01 ff"},
        {"Search", "01" + Wire(0x99), ""},
        {"Search", "02" + Wire(kInput), ""},
        {"Events", "01" + Wire(kInput) + Wire(0x77) + "02 02 01 2a", ""},
        {"Events", "01" + Wire(kInput) + Wire(0x77) + "02 00 01", ""},
        {"Events", "01" + Wire(kOther) + push, "01 ff"},
        {"Events", "01" + Wire(kOutput) + push, "01 fe"},
        {"Events", "01" + Wire(kInput) + push, "01 00"},
        {"Events", "01" + Wire(kInput) + Wire(0x78) + "02 01 01 07", "01 fe"},
        {"GetValue", "01" + Wire(kInput), ""},
        {"GetValue", "01" + Wire(kInput) + Time(5), "01 00" + Time(5) + "00"},
        {"GetCDB", "01" + Wire(kInput) + "00", "01 ff"},
        {"GetCDB", "01" + Wire(kInput) + "01" + Time(0), "01 fe"},
        {"GetCDB", "01" + Wire(kInput) + "01" + Time(0) + Time(9) + Time(1), "01 fd"},
        {"GetCDB", "01" + Wire(kInput) + "02", ""},
        {"LoadList", "01", "01 00" + Wire(kInput) + Wire(kOutput)},
        {"LoadList", "02", ""},
        {"Test", "c0 ff ee", "c0 ff ee"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ask(c.method, c.request, kChild), c.reply.empty() ? "none" : Hex(c.reply)) << &c - cases;
    EXPECT_EQ(input.value, ComValue::UI8(42));
}

TEST_F(Service, ReadsBackAndExportsALoggedPoint)
{
    constexpr uint64_t kHour = 3'600'000, kDay = 24 * kHour;
    MakeInput();
    StartLogging(input, kHour);
    const EpochMs start = input.series->header.start;
    for (int hour = 0; hour < 24; ++hour)
        ASSERT_EQ(G2IO_SetValueByTime(input, ComValue::Double(hour), start + hour * kHour), 0);

    const std::string id = "01" + Wire(kInput);
    EXPECT_EQ(Ask("GetValue", id + Time(start + 2 * kHour + 5)),
              Hex("01 00" + Time(start + 2 * kHour) + "0b 4000000000000000"));
    EXPECT_EQ(Ask("GetValue", id + Time(UINT64_MAX)), Hex("01 00" + Time(start + 23 * kHour) + "0b 4037000000000000"));

    const auto exported = [&](EpochMs from, EpochMs to, uint64_t interval) {
        return FromHex(Ask("GetCDB", id + "01" + Time(from) + Time(to) + Time(interval)));
    };
    const std::vector<uint8_t> day = exported(start, start + kDay, kHour);
    ASSERT_EQ(day.size(), 4 + 250U);
    EXPECT_EQ(ToHex(Bytes(day).first(4)), "01 00 00 fa");
    EXPECT_EQ(AsText(Bytes(day).subspan(4 + 52)), ReadFile(input.series->file.path.CString()).substr(52));
    uuid copy;
    uuid_SetData(copy, Bytes(day).subspan(5, kUuidSize));
    EXPECT_FALSE(PathExists(Format("/tmp/%s.cdb", copy.text)));

    EXPECT_EQ(exported(5, 9, kHour).size(), 4 + 52U);
    EXPECT_EQ(exported(0, UINT64_MAX, 12'000).size(), 4 + 52 + 66 * ((23 * 300) / 8 + 1U));
    EXPECT_EQ(ToHex(exported(0, UINT64_MAX, 1)), "01 fe");
    EXPECT_EQ(ToHex(exported(0, UINT64_MAX, 0)), "01 fe");
}

TEST_F(Service, StaysAtHighSpeedForTwentySecondsAfterTheLastRequest)
{
    MakeOutput();
    const auto broadcastsIn = [&](int seconds) {
        tool.heard.clear();
        for (int i = 0; i < seconds; ++i) {
            Set(output, Get(output) + 1);
            RunFor(1'000);
        }
        return std::ranges::count_if(tool.heard, [](auto& heard) { return heard.channelB == kChild.b; });
    };
    EXPECT_EQ(broadcastsIn(10), 1);

    tool.timeoutMs = 100;
    EXPECT_FALSE(tool.Call(kMain, "Highspeed").answered);
    EXPECT_GE(broadcastsIn(15), 14);
    tool.Call(kMain, "Highspeed");
    EXPECT_GE(broadcastsIn(20), 19);
    EXPECT_EQ(broadcastsIn(10), 0);
}

TEST_F(Service, HandsTheChangeLogToTheFileTransfer)
{
    MakeInput();
    const Json request = jansson_object({{"id", Text(kInput)}});
    const auto reaches = [&](int code) {
        return RunUntil([&] { return tool.Call(kMain, "GetChangeLog", request).code == code; }, 3'000, 100);
    };
    EXPECT_TRUE(reaches(3));
    EXPECT_EQ(Write(input, 1), 0);
    EXPECT_TRUE(reaches(1));

    tarnClientFile* transfer = nullptr;
    ASSERT_EQ(tarnClient_GetFile("G2IO/write/" + Text(kInput) + ".log", transfer), 0);
    EXPECT_EQ(transfer->handles, 0);
    tarnClient_Dispose();
}

} // namespace
