#pragma once

// Daemon mode: three processes, which log to "daemon.log".
//
//   starter      forks the supervisor and ends, which gives the shell its prompt back.
//   supervisor   forks the worker, and replaces it after 10 s without a sign of life.
//   worker       runs the controller, without a console.
//
//   SIGUSR1      worker to supervisor: alive.
//   SIGRTMIN     worker to supervisor: the program has been updated, start it anew.
//   SIGRTMIN+1   to the supervisor: end the worker in order, and stop.
//   SIGRTMIN+2   to the supervisor: kill the worker and start another. To the worker: end in order.
//
// SIGTERM and SIGHUP are ignored. The real-time signals are numbered as the tools on the system number them: on the
// board by the board's own C library, whichever one the program is linked with.

#include "Libs/Callback.h"
#include "Libs/Clock.h"
#include "core/MacAddress.h"

#include <sys/types.h>

struct Daemon {
    pid_t supervisor = 0;
    pid_t worker = 0;     ///< In the supervisor, from the fork until the worker has been reaped; else 0.
    bool running = false; ///< The worker is wanted alive.
    bool stopHealth = false;
    bool restart = false;
    MonotonicMs healthDeadline = 0;

    Callback<int()> onInit;     ///< In the worker, once the core is up.
    Callback<void()> onDispose; ///< Before the core goes.
};

extern Daemon g_Daemon;

inline constexpr int kDaemonRestart = 1;

/// The starter and the workers end in here, with status 0. In the supervisor it returns `kDaemonRestart` when the
/// program is to be run anew, or -2 when told to stop. Returns -1 when the supervisor cannot be forked.
[[nodiscard]] int Daemon_Init(const MacAddress& address, Callback<int()> onInit, Callback<void()> onDispose);

/// Calls `onDispose`.
void Daemon_Dispose();

/// The life of a worker, from the start of the core to its shutdown.
void Daemon_Thread(const MacAddress& address);

/// Forks a worker, as `fork` does. The worker starts with none of the requests that this process has noted and not
/// yet taken: they stay with this process.
[[nodiscard]] pid_t Daemon_ForkWorker();

/// The number of SIGRTMIN + `offset`.
[[nodiscard]] int Daemon_RealTimeSignal(int offset);

/// The handler of the four signals. It only notes the request.
void Daemon_Signal(int number);
void Daemon_InstallHandler(int number);

/// Appends a line to "daemon.log".
[[gnu::format(printf, 1, 2)]] void Daemon_Log(const char* format, ...);
