#include "core/Daemon.h"

#include "Libs/Log.h"
#include "Libs/Platform.h"
#include "core/CoreLife.h"
#include "core/apps/OrvaCore.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

Daemon g_Daemon;

namespace {

constexpr uint64_t kCycleMs = 1'000;
constexpr uint64_t kAliveMs = 1'000;
constexpr uint64_t kHealthTimeoutMs = 10'000;
constexpr uint64_t kReapPollMs = 50;

constexpr int kAliveSignal = SIGUSR1;
const int kRestartSignal = Daemon_RealTimeSignal(0);
const int kStopHealthSignal = Daemon_RealTimeSignal(1);
const int kStopThreadSignal = Daemon_RealTimeSignal(2);
/// The signals that `Daemon_Signal` takes.
const std::array kRequestSignals{kAliveSignal, kRestartSignal, kStopHealthSignal, kStopThreadSignal};

/// Raised by the signal handler, and taken with `exchange` so that none is lost.
using Request = std::atomic<int>;
static_assert(Request::is_always_lock_free);

Request g_HealthKick, g_RestartRequest, g_StopHealthRequest, g_StopThreadRequest;

bool Take(Request& request)
{
    return request.exchange(0) != 0;
}

void Ignore(std::initializer_list<int> signals)
{
    for (const int number : signals)
        std::signal(number, SIG_IGN);
}

/// For the whole time, whatever signals arrive.
void Sleep(uint64_t ms)
{
    const MonotonicMs end = SystemMonotonicMS() + ms;
    for (MonotonicMs now = 0; SystemMonotonicMS(&now) < end;)
        Platform_SleepUs(static_cast<uint32_t>((end - now) * 1'000));
}

pid_t Fork()
{
    std::fflush(nullptr); // Or both processes would write what is buffered.
    return fork();
}

sigset_t RequestSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int number : kRequestSignals)
        sigaddset(&signals, number);
    return signals;
}

// The worker

/// Once the supervisor is gone, its number may be anybody's, and these signals end a process that does not expect them.
void TellSupervisor(int signal)
{
    if (getppid() == g_Daemon.supervisor)
        kill(g_Daemon.supervisor, signal);
}

void AnnounceReboot()
{
    switch (g_OrvaCore.rebootReason) {
    case OrvaCoreRebootReason::Manual:
        Daemon_Log("Rebooting now (Manual)...");
        break;
    case OrvaCoreRebootReason::SoftwareUpdate:
        Daemon_Log("Rebooting now (Software update)...");
        TellSupervisor(kRestartSignal);
        Sleep(kCycleMs);
        break;
    default:
        Daemon_Log("Rebooting now (Unknown reason)...");
    }
}

[[noreturn]] void BecomeWorker(const MacAddress& address)
{
    Daemon_Log("OrvaDaemon(%d): Started. ppid %d", getpid(), getppid());
    std::ignore = std::freopen("/dev/null", "a", stdout);
    std::ignore = std::freopen("/dev/null", "a", stderr);
    std::ignore = std::freopen("/dev/null", "r", stdin);
    Daemon_Thread(address);
    std::exit(EXIT_SUCCESS);
}

// The supervisor

void TakeRequests(Daemon& daemon)
{
    if (Take(g_HealthKick))
        daemon.healthDeadline = SystemMonotonicMS() + kHealthTimeoutMs;
    if (Take(g_StopHealthRequest)) {
        daemon.stopHealth = true;
        Daemon_Log("Stop health requested");
    }
    if (Take(g_StopThreadRequest)) {
        daemon.running = false;
        Daemon_Log("Stop thread requested");
    }
    if (Take(g_RestartRequest)) {
        daemon.restart = true;
        Daemon_Log("Restart health requested");
    }
}

void StartWorker(Daemon& daemon, const MacAddress& address)
{
    daemon.healthDeadline = SystemMonotonicMS() + kHealthTimeoutMs;
    const pid_t child = Daemon_ForkWorker();
    if (child == 0)
        BecomeWorker(address);
    if (child < 0) {
        Daemon_Log("OrvaHealthDeamon(%d): Failed to fork a new Orva daemon!", daemon.supervisor);
        return;
    }
    daemon.worker = child;
    daemon.running = true;
    Daemon_Log("OrvaHealthDeamon(%d): Started a new child process %d", daemon.supervisor, child);
}

void KillWorker(Daemon& daemon)
{
    if (daemon.running)
        Daemon_Log("OrvaHealthDeamon(%d): killing pid %i", daemon.supervisor, daemon.worker);
    else
        Daemon_Log("OrvaHealthDeamon(%d) running = false: killing pid %i", daemon.supervisor, daemon.worker);

    kill(daemon.worker, SIGKILL);
    while (waitpid(daemon.worker, nullptr, 0) < 0 && errno == EINTR) {
    }
    daemon.worker = 0;
}

/// Reaps the worker, if it ends before `deadline`.
bool AwaitWorker(Daemon& daemon, MonotonicMs deadline)
{
    while (waitpid(daemon.worker, nullptr, WNOHANG) == 0) {
        if (SystemMonotonicMS() >= deadline)
            return false;
        Sleep(kReapPollMs);
    }
    daemon.worker = 0;
    return true;
}

void ShutDownWorker(Daemon& daemon)
{
    const MonotonicMs deadline = SystemMonotonicMS() + kHealthTimeoutMs;
    Daemon_Log("OrvaHealthDeamon(%d): shutting down pid %i", daemon.supervisor, daemon.worker);
    kill(daemon.worker, kStopThreadSignal);
    Sleep(kCycleMs);
    if (!AwaitWorker(daemon, deadline))
        KillWorker(daemon);
    Sleep(kCycleMs);
}

/// Returns as `Daemon_Init`.
int Leave(Daemon& daemon)
{
    if (daemon.worker)
        ShutDownWorker(daemon);

    if (std::exchange(daemon.restart, false)) {
        Daemon_Log("OrvaHealthDeamon(%d): Restarting health process", daemon.supervisor);
        return kDaemonRestart;
    }
    Daemon_Log("OrvaHealthDeamon(%d): Kill/shutdown detected! Exiting application", daemon.supervisor);
    return -2;
}

int Supervise(Daemon& daemon, const MacAddress& address)
{
    daemon.supervisor = getpid();
    Daemon_Log("OrvaHealtDaemon(%d): Started", daemon.supervisor);

    for (;; Sleep(kCycleMs)) {
        const MonotonicMs now = SystemMonotonicMS();
        TakeRequests(daemon);

        const bool silent = daemon.worker && now >= daemon.healthDeadline;
        if (silent)
            Daemon_Log("OrvaHealthDeamon(%d): Child signal timeout!", daemon.supervisor);

        if (daemon.restart || daemon.stopHealth)
            return Leave(daemon);
        if (daemon.worker && (silent || !daemon.running))
            KillWorker(daemon);
        if (!daemon.worker)
            StartWorker(daemon, address);
    }
}

} // namespace

int Daemon_Init(const MacAddress& address, Callback<int()> onInit, Callback<void()> onDispose)
{
    g_Daemon = {.onInit = onInit, .onDispose = onDispose};
    Ignore({SIGALRM, SIGTSTP, SIGTTOU, SIGTTIN, SIGHUP, SIGTERM, SIGPIPE, SIGUSR2});
    for (const int number : kRequestSignals)
        Daemon_InstallHandler(number);

    Daemon_Log("Starting OrvaCore v%u.%u.%u in daemon mode...", kOrvaVersion.major, kOrvaVersion.minor,
               kOrvaVersion.patch);
    const pid_t child = Fork();
    if (child < 0) {
        Daemon_Log("OrvaHealtDaemon starter process: Failed to fork!");
        return -1;
    }
    if (child > 0) {
        Daemon_Log("OrvaHealtDaemon starter process: A child pid is forked, shutting down");
        std::exit(EXIT_SUCCESS);
    }
    return Supervise(g_Daemon, address);
}

void Daemon_Dispose()
{
    g_Daemon.onDispose();
}

void Daemon_Thread(const MacAddress& address)
{
    // The rest is inherited: the supervisor ignores the same signals, and has the same handler for the stop.
    Ignore({kAliveSignal, kRestartSignal, kStopHealthSignal});

    OrvaCore_Init(&address);
    g_Daemon.onInit();

    MonotonicMs nextAlive = 0;
    while (!g_OrvaCore.reboot && !Take(g_StopThreadRequest)) {
        if (const MonotonicMs now = SystemMonotonicMS(); now >= nextAlive) {
            TellSupervisor(kAliveSignal);
            nextAlive = now + kAliveMs;
        }
        OrvaCore_Work();
    }
    if (g_OrvaCore.reboot)
        AnnounceReboot();

    Daemon_Dispose();
    OrvaCore_Dispose();
    Daemon_Log("OrvaDaemon(%d): Exiting", getpid());
}

pid_t Daemon_ForkWorker()
{
    // Blocked, the signals that reach the new worker before it has forgotten the supervisor's requests wait for it.
    const sigset_t requests = RequestSignals();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &requests, &before);
    const pid_t child = Fork();
    if (child == 0) {
        for (Request* request : {&g_HealthKick, &g_RestartRequest, &g_StopHealthRequest, &g_StopThreadRequest})
            *request = 0;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return child;
}

int Daemon_RealTimeSignal(int offset)
{
#ifdef ORVA_SIGRTMIN
    return ORVA_SIGRTMIN + offset;
#else
    return SIGRTMIN + offset;
#endif
}

void Daemon_Signal(int number)
{
    if (number == kAliveSignal)
        g_HealthKick = 1;
    else if (number == kRestartSignal)
        g_RestartRequest = 1;
    else if (number == kStopHealthSignal)
        g_StopHealthRequest = 1;
    else if (number == kStopThreadSignal)
        g_StopThreadRequest = 1;
}

void Daemon_InstallHandler(int number)
{
    struct sigaction action {};
    action.sa_handler = Daemon_Signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

void Daemon_Log(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    LogToFile("daemon.log", format, arguments);
    va_end(arguments);
}
