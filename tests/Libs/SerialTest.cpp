#include "Libs/Serial.h"
#include "support/Disk.h"
#include "support/PseudoTerminal.h"
#include "support/Support.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>

TEST(Serial, RunsAtAListedRateOrElseAt38400AndAlways8N1)
{
    for (const auto& [rate, speed] : {std::pair<uint32_t, speed_t>{9600, B9600}, {460800, B460800}, {57600, B38400}}) {
        const PseudoTerminal line;
        Serial serial;
        ASSERT_EQ(Serial_Initialize(serial, line.path, rate, 'y', 7, 2), 0);
        ASSERT_EQ(Serial_Open(serial), 0);
        termios settings = {};
        ASSERT_EQ(tcgetattr(serial.port.Get(), &settings), 0);
        EXPECT_EQ(cfgetospeed(&settings), speed);
        EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t{CS8});
        EXPECT_EQ(Serial_GetBaudRate(serial), rate);
    }
}

TEST(Serial, PassesControlCharactersUntouchedAndNeverWaits)
{
    constexpr std::string_view kAwkward = "\r\n\x03\x11\x13\x7F\xFF";
    PseudoTerminal line;
    Serial serial;
    std::array<uint8_t, kAwkward.size()> bytes{};
    ASSERT_EQ(Serial_Initialize(serial, line.path, 9600, 'n', 8, 1), 0);
    EXPECT_EQ(Serial_Read(serial, bytes), -1);
    ASSERT_EQ(Serial_Open(serial), 0);
    EXPECT_EQ(Serial_Read(serial, bytes), 0);

    ASSERT_EQ(write(line.farEnd.Get(), kAwkward.data(), kAwkward.size()), 7);
    pollfd readable = {serial.port.Get(), POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 5'000), 1);
    EXPECT_EQ(Serial_Read(serial, bytes), 7);
    EXPECT_EQ(Serial_Write(serial, bytes), 7);
    bytes = {};
    EXPECT_EQ(read(line.farEnd.Get(), bytes.data(), bytes.size()), 7);
    EXPECT_EQ(AsText(bytes), kAwkward);

    line.farEnd.Close();
    EXPECT_EQ(Serial_WriteByte(serial, 1), -1);
}

TEST(Serial, AFailedOpenLeaksNothing)
{
    WriteFile("plain", "");
    const size_t descriptors = CountOpenDescriptors();
    Descriptor port;
    EXPECT_EQ(ConsoleOf([&] { EXPECT_EQ(Serial_SetupComPort(port, "missing", 9600), -1); }),
              "Opening of the serialport \"missing\" failed!");
    EXPECT_EQ(Serial_SetupComPort(port, "plain", 9600), -2);
    EXPECT_EQ(CountOpenDescriptors(), descriptors);
}

TEST(Serial, ABrokenLineRaisesNoSignal)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    signal(SIGPIPE, SIG_DFL);
    EXPECT_EQ(Serial_safe_write(Descriptor(ends[1]), AsBytes("x")), -1);

    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    EXPECT_FALSE(sigismember(&blocked, SIGPIPE));
}
