/*
 * Drives a serial port on a Linux terminal device. `Serial_Initialize` stores the settings,
 * `Serial_Open` turns them into an open descriptor in `port`, and reading, writing and flushing
 * then go through it and return -1 while it is closed. Reads and writes do not wait for the
 * device, as the descriptor is non-blocking. Each write also holds back SIGPIPE while it runs, so
 * a broken line shows up as an error result.
 */
#include "Libs/Serial.h"

#include "Libs/Log.h"
#include "Libs/SystemPath.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>

namespace {

constexpr uint32_t kPathCapacity = 16;
constexpr size_t kDrainReadBytes = 8;

/// More than the kernel holds for a terminal. A device that never falls silent must not hold the thread.
constexpr size_t kMaxDrainBytes = 128 * 1024;

speed_t SpeedOf(uint32_t baudRate)
{
    constexpr struct {
        uint32_t baudRate;
        speed_t speed;
    } kSpeeds[] = {{2400, B2400},     {9600, B9600},     {19200, B19200},  {115200, B115200},
                   {230400, B230400}, {460800, B460800}, {921600, B921600}};

    for (const auto& known : kSpeeds) {
        if (known.baudRate == baudRate)
            return known.speed;
    }
    // 57600, for example, is not in the table and ends here.
    return B38400;
}

void MakeRaw8N1(termios& settings)
{
    // No parity, one stop bit and no hardware flow control; CLOCAL below ignores the modem lines.
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    // Bytes must arrive unchanged: with ICRNL a 0x0D would be read as 0x0A, and with IXON 0x11 and
    // 0x13 would be taken as flow control.
    settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXANY | IXOFF);
    settings.c_oflag = 0;
    settings.c_lflag = 0;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 1;
}

/// Takes a pending signal off the process without handling it.
void DiscardPending(const sigset_t& signals)
{
    const timespec noWait = {};
    // With no time to wait, EAGAIN means that nothing is pending and ends the loop; only an
    // interrupted call is repeated.
    while (sigtimedwait(&signals, nullptr, &noWait) < 0 && errno == EINTR) {
    }
}

/// Writes while `pipeSignal` is blocked. A SIGPIPE that was pending before is somebody else's, and stays.
int WriteBlocked(const Descriptor& port, Bytes bytes, const sigset_t& pipeSignal)
{
    // Looked up before the write, as afterwards an older SIGPIPE could not be told from a new one.
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return -1;

    const ssize_t count = write(port.Get(), bytes.data(), bytes.size());
    if (count < 0 && errno == EPIPE && !sigismember(&pending, SIGPIPE)) {
        // The signal must go before the caller restores its mask, or it would be delivered then.
        // `sigtimedwait` can change `errno`, so the write's error is put back.
        DiscardPending(pipeSignal);
        errno = EPIPE;
    }
    return static_cast<int>(count);
}

} // namespace

int Serial_Initialize(Serial& serial, std::string_view path, uint32_t baudRate, char parity, uint8_t dataBits,
                      uint8_t stopBits)
{
    // Built aside, so that a failure leaves `serial` as it was.
    Serial fresh{.baudRate = baudRate, .parity = parity, .dataBits = dataBits, .stopBits = stopBits};
    if (wString_Initialize(fresh.path, kPathCapacity) != 0 || wString_Set(fresh.path, path) != 0)
        return -1;
    serial = std::move(fresh);
    return 0;
}

int Serial_InitializePtr(std::string_view path, uint32_t baudRate, char parity, uint8_t dataBits, uint8_t stopBits,
                         Owned<Serial>& out)
{
    return InitializePtr<Serial_Initialize>(out, path, baudRate, parity, dataBits, stopBits);
}

int Serial_Open(Serial& serial)
{
    const int result = Serial_SetupComPort(serial.port, serial.path.View(), serial.baudRate);
    // After a failed setup the port is closed and this returns at once; the setup's result is what
    // the caller gets.
    Serial_FlushRX(serial);
    return result;
}

int Serial_Read(Serial& serial, MutableBytes buffer)
{
    if (!serial.port)
        return -1;
    const ssize_t count = read(serial.port.Get(), buffer.data(), buffer.size());
    return count < 0 && (errno == EAGAIN || errno == EINTR) ? 0 : static_cast<int>(count);
}

int Serial_Write(Serial& serial, Bytes bytes)
{
    return serial.port ? Serial_safe_write(serial.port, bytes) : -1;
}

int Serial_WriteByte(Serial& serial, uint8_t value)
{
    return Serial_Write(serial, {&value, 1});
}

int Serial_FlushTX(Serial& serial)
{
    if (!serial.port)
        return -1;
    tcflush(serial.port.Get(), TCIOFLUSH);
    return 0;
}

int Serial_FlushRX(Serial& serial)
{
    if (Serial_FlushTX(serial) != 0)
        return -1;
    std::array<uint8_t, kDrainReadBytes> dropped;
    // Counts 8 bytes for each read, however few came, so at most 16384 reads are made.
    for (size_t drained = 0; drained < kMaxDrainBytes; drained += dropped.size()) {
        if (Serial_Read(serial, dropped) <= 0)
            break;
    }
    return 0;
}

uint32_t Serial_GetBaudRate(const Serial& serial)
{
    return serial.baudRate;
}

int Serial_Close(Serial& serial)
{
    // Path and rate stay, so `Serial_Open` can follow.
    serial.port.Close();
    return 1;
}

void Serial_Dispose(Serial& serial)
{
    Serial_Close(serial);
    wString_Dispose(serial.path);
}

void Serial_DisposePtr(Owned<Serial>& serial)
{
    DisposePtr<Serial_Dispose>(serial);
}

int Serial_SetupComPort(Descriptor& port, std::string_view path, uint32_t baudRate)
{
    port.Close();

    // Non-blocking from the start, or the open would wait for a carrier. And never our controlling terminal, whose
    // hang-up would end the process.
    const SystemPath name(path);
    Descriptor opened(name ? open(name.CString(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : Descriptor::kNone);
    if (!opened) {
        printf("Opening of the serialport \"%.*s\" failed!", PRINTF_VIEW(path));
        return -1;
    }

    termios settings = {};
    if (tcgetattr(opened.Get(), &settings) != 0)
        return -2;
    // These change only the record; the device keeps its old settings until `tcsetattr`.
    if (cfsetispeed(&settings, SpeedOf(baudRate)) != 0 || cfsetospeed(&settings, SpeedOf(baudRate)) != 0)
        return -3;
    MakeRaw8N1(settings);
    tcsetattr(opened.Get(), TCSAFLUSH, &settings);
    // Handed over only now, so every failure above leaves `port` closed.
    port = std::move(opened);
    return 0;
}

int Serial_safe_write(const Descriptor& port, Bytes bytes)
{
    sigset_t pipeSignal, oldMask;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    if (sigprocmask(SIG_BLOCK, &pipeSignal, &oldMask) != 0)
        return -1;
    const int result = WriteBlocked(port, bytes, pipeSignal);
    // Puts back the caller's mask, so a SIGPIPE that was blocked before the call stays blocked.
    return sigprocmask(SIG_SETMASK, &oldMask, nullptr) == 0 ? result : -1;
}
