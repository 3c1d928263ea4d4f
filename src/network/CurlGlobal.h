#pragma once

#include "core/worker/StateMachineTask.h"

#include <curl/curl.h>

enum class CurlEvent { Finished = 0, TimedOut = 1 };

/// Stops the handle, or it is told of its time-out again. It may dispose any handle.
using CurlCallback = Callback<void(CurlEvent event)>;

/// One transfer of libcurl. Destroying it stops the transfer.
struct CurlHandle : Watchable {
    CURL* easy = nullptr;
    CURLcode result = CURLE_OK; ///< Of a finished transfer.
    MonotonicMs deadline = 0;
    uint64_t timeoutMs = 0;
    CurlCallback onEvent;

    ~CurlHandle();
};

/// Drives every transfer of libcurl from one task, which sleeps while there is none.
struct CurlGlobal {
    CURLM* multi = nullptr;
    int running = 0;
    LinkedList<CurlHandle> handles; ///< Those started and not stopped.
    TaskHandle task;
};

extern CurlGlobal g_CurlGlobal;

/// Returns 0; -1 without a task; -2 when the library does not start.
[[nodiscard]] int CurlGlobal_Initialize();

/// Transfers that still run are stopped without an event.
void CurlGlobal_Dispose();

/// Empty without memory.
[[nodiscard]] Owned<CurlHandle> CurlGlobal_NewHandle();

/// Starts the transfer. It times out unless `CurlGlobal_ResetHandleTimeout` is called at least every `timeoutMs`.
/// Returns 0; -1 when it cannot be started, and no event then follows.
[[nodiscard]] int CurlGlobal_StartHandle(CurlHandle& handle, uint64_t timeoutMs, CurlCallback onEvent);

void CurlGlobal_ResetHandleTimeout(CurlHandle& handle);
void CurlGlobal_StopHandle(CurlHandle& handle);
void CurlGlobal_DisposeHandle(Owned<CurlHandle>& handle);
