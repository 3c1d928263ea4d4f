#include "devices/serial/ASCIICom.h"
#include "support/MemoryChannel.h"
#include "support/Support.h"

#include <sstream>

namespace {

class ASCIIComTest : public testing::Test {
protected:
    ASCIIComTest() { reader.carrier = wire.a.Carrier(); }

    /// A step every 100 ms. Returns the lines that are logged, each behind "|", and a "!" for a warning.
    std::string Run(uint64_t ms)
    {
        const std::string console = ConsoleOf([&] {
            for (const MonotonicMs end = now + ms; now < end; now += 100)
                ASCIICom_Work(reader, now);
        });
        std::string lines;
        std::istringstream log(console);
        for (std::string line; std::getline(log, line);) {
            if (Contains(line, "Warning! ASCIICom buffer full!"))
                lines += '!';
            else if (Contains(line, "Message: \""))
                lines += '|' + line.substr(line.find('"') + 1, line.rfind('"') - line.find('"') - 1);
        }
        return lines;
    }

    MemoryChannel wire;
    ASCIICom reader;
    MonotonicMs now = 0;
};

TEST_F(ASCIIComTest, SendsTheDelimiterOnceAndLogsEachLine)
{
    wire.bToA.Put(AsBytes("stale "));
    EXPECT_EQ(Run(60'000), "");
    EXPECT_EQ(ToHex(wire.aToB.TakeAll()), "20");

    const std::pair<const char*, const char*> cases[] = {
        {"ab c", "|ab"}, {"d e ", "|cd|e"}, {"1234567 ", "|1234567"}, {"123456789abcdefg ", "!|1234567!|89abcde|fg"}};
    for (const auto& [text, lines] : cases) {
        wire.bToA.Put(AsBytes(text));
        EXPECT_EQ(Run(500), lines);
    }
}

TEST_F(ASCIIComTest, StartsOverAfterAFailedOpenAndAfterFiveSecondsOfErrors)
{
    wire.a.connectResult = -1;
    Run(2100);
    EXPECT_EQ(wire.a.connects, 1);
    EXPECT_EQ(wire.a.disconnects, 1);
    wire.a.connectResult = 0;
    Run(1000);
    EXPECT_EQ(reader.state, ASCIIComState::Read);

    auto fail = [](MutableBytes) { return -1; };
    reader.carrier.read = Bind(fail);
    Run(4900);
    EXPECT_EQ(reader.state, ASCIIComState::Read);
    Run(1500);
    EXPECT_EQ(wire.a.disconnects, 2);
}

} // namespace
