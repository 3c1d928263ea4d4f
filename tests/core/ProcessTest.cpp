#include "Libs/Descriptor.h"
#include "core/Console.h"
#include "core/Daemon.h"
#include "core/MacAddress.h"
#include "core/Restart.h"
#include "core/apps/OrvaCore.h"
#include "support/WorkerTest.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

namespace {

using testing::ExitedWithCode;

/// Gives standard input back after the test.
struct Console : WorkerTest {
    const Descriptor savedInput{dup(STDIN_FILENO)};

    ~Console() override { dup2(savedInput.Get(), STDIN_FILENO); }
};

TEST_F(Console, TakesSingleKeysFromATerminalAndLeavesItAsItWas)
{
    const Descriptor keyboard(posix_openpt(O_RDWR | O_NOCTTY));
    ASSERT_EQ(unlockpt(keyboard.Get()), 0);
    dup2(Descriptor(open(ptsname(keyboard.Get()), O_RDWR | O_NOCTTY)).Get(), STDIN_FILENO);
    EXPECT_FALSE(kbhit());

    ASSERT_EQ(write(keyboard.Get(), "xsq", 3), 3);
    EXPECT_TRUE(Console_Work());
    EXPECT_TRUE(RunUntil([] { return !Console_Work(); }, 10'000'000));
    EXPECT_TRUE(g_StateMachineWorker.statistics.enabled);

    termios settings{};
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &settings), 0);
    EXPECT_TRUE((settings.c_lflag & ICANON) && (settings.c_lflag & ECHO));
    EXPECT_FALSE(fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK);
}

TEST_F(Console, NoFileTakesThePlaceOfAClosedInput)
{
    WriteFile("data", "q");
    close(STDIN_FILENO);
    Console_Initialize();
    const Descriptor data(open("data", O_RDONLY));
    EXPECT_TRUE(Console_Work());
}

TEST(MacAddress, IsReadFromTheNamedInterface)
{
    MacAddress address{1, 1, 1, 1, 1, 1};
    EXPECT_EQ(get_mac_address("a-name-that-is-too-long", address), -1);
    EXPECT_EQ(get_mac_address("lo", address), 0);
    EXPECT_EQ(address, MacAddress{});
}

TEST(Restart, PassesEachWordUnchangedAndFailsWithStatus1)
{
    std::string shell = "sh", option = "-c", script = "printf %s \"$0\" >out", word = "a b; $HOME", missing = "./gone";
    char* const line[] = {shell.data(), option.data(), script.data(), word.data(), nullptr};
    EXPECT_EXIT(RestartProgram(line), ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile("out"), word);

    // In daemon mode nobody sees the console, so the log must say why no program runs any more.
    char* const broken[] = {missing.data(), nullptr};
    EXPECT_EXIT(RestartProgram(broken), ExitedWithCode(1), "");
    EXPECT_EQ(ReadFile("daemon.log"), "2023-11-14 22:13:20 - Failed to restart ./gone: No such file or directory\r\n");
}

TEST(Restart, RunsNoShellForAFileThatIsNoProgram)
{
    // What a server may hand out in place of a build: an error page, or lines of commands.
    WriteFile("OrvaController", "touch ran\n");
    ASSERT_EQ(chmod("OrvaController", 0755), 0);
    std::string program = "./OrvaController";
    char* const line[] = {program.data(), nullptr};
    EXPECT_EXIT(RestartProgram(line), ExitedWithCode(1), "");
    EXPECT_FALSE(PathExists("ran"));
    EXPECT_EQ(ReadFile("daemon.log"),
              "2023-11-14 22:13:20 - Failed to restart ./OrvaController: Exec format error\r\n");
}

int RebootAtOnce()
{
    OrvaCore_Reboot(0, OrvaCoreRebootReason::Manual);
    return 0;
}

/// Runs a worker in the process that `forkWorker` makes, with a core that asks for a reboot at once. Tells whether
/// the worker came as far as that reboot, rather than ending before its first pass.
template <class ForkWorker>
bool WorkerRunsUntilItsReboot(ForkWorker forkWorker)
{
    std::remove("daemon.log");
    const pid_t worker = forkWorker();
    if (worker == 0) {
        Daemon_Thread(MacAddress{2, 0, 0, 0, 0, 1});
        std::_Exit(0);
    }
    int status = -1;
    EXPECT_EQ(waitpid(worker, &status, 0), worker);
    EXPECT_EQ(status, 0);
    return Contains(ReadFile("daemon.log"), "Rebooting now (Manual)...");
}

TEST(Daemon, ANewWorkerTakesNoneOfTheRequestsThatTheSupervisorHasYetToTake)
{
    // A request to replace the worker that arrives after the supervisor's cycle took its requests, and before the
    // fork, is for the supervisor's next cycle.
    const int stopThread = Daemon_RealTimeSignal(2);
    Daemon_InstallHandler(stopThread);
    ASSERT_EQ(raise(stopThread), 0);
    g_Daemon.onInit = Bind<RebootAtOnce>();

    EXPECT_TRUE(WorkerRunsUntilItsReboot(Daemon_ForkWorker));
    EXPECT_FALSE(WorkerRunsUntilItsReboot(fork)) << "the supervisor has lost the request";
}

} // namespace
