#include "network/CurlGlobal.h"

#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"

CurlGlobal g_CurlGlobal;

namespace {

/// The handle of one transfer that has finished, with its result stored; null without one.
CurlHandle* TakeFinished(CurlGlobal& curl)
{
    int waiting = 0;
    const CURLMsg* message = curl_multi_info_read(curl.multi, &waiting);
    if (!message || message->msg != CURLMSG_DONE)
        return nullptr;

    CurlHandle* handle =
        LinkedList_Find(curl.handles, [message](const CurlHandle& each) { return each.easy == message->easy_handle; });
    if (handle)
        handle->result = message->data.result;
    return handle;
}

void CurlGlobal_Work(CurlGlobal& curl, StateMachineTask& task, MonotonicMs now)
{
    curl_multi_perform(curl.multi, &curl.running);

    // Weak, because an earlier callback may dispose it and start another transfer at the same address.
    const Weak<CurlHandle> finished = TakeFinished(curl);
    for (CurlHandle& handle : curl.handles) {
        if (now >= handle.deadline)
            handle.onEvent(CurlEvent::TimedOut);
        else if (&handle == finished)
            handle.onEvent(CurlEvent::Finished);
    }

    if (curl.handles.m_Count == 0 && curl.running == 0)
        StateMachineWorker_SuspendTask(task, 0);
}

} // namespace

CurlHandle::~CurlHandle()
{
    CurlGlobal_StopHandle(*this);
    curl_easy_cleanup(easy);
}

int CurlGlobal_Initialize()
{
    CurlGlobal_Dispose();
    TaskHandle task = StateMachineWorker_CreateTask<CurlGlobal_Work>(g_CurlGlobal, "CurlGlobal");
    if (!task)
        return -1;
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
        return -2;

    g_CurlGlobal.multi = curl_multi_init();
    if (!g_CurlGlobal.multi) {
        curl_global_cleanup();
        return -2;
    }
    g_CurlGlobal.task = std::move(task);
    return 0;
}

void CurlGlobal_Dispose()
{
    CurlGlobal& curl = g_CurlGlobal;
    if (!curl.multi)
        return;
    for (CurlHandle& handle : curl.handles)
        CurlGlobal_StopHandle(handle);
    curl_multi_cleanup(std::exchange(curl.multi, nullptr));
    curl.running = 0;
    curl.task.Reset();
    curl_global_cleanup();
}

Owned<CurlHandle> CurlGlobal_NewHandle()
{
    Owned<CurlHandle> handle = MakeOwned<CurlHandle>();
    if (!handle)
        return nullptr;
    handle->easy = curl_easy_init();
    if (!handle->easy)
        return nullptr;

    // Without this, stopping a transfer waits for its name lookup, and a dead name server holds up the controller.
    curl_easy_setopt(handle->easy, CURLOPT_QUICK_EXIT, 1L);
    return handle;
}

int CurlGlobal_StartHandle(CurlHandle& handle, uint64_t timeoutMs, CurlCallback onEvent)
{
    CurlGlobal& curl = g_CurlGlobal;
    if (const CURLMcode result = curl_multi_add_handle(curl.multi, handle.easy); result != CURLM_OK) {
        wrintf("curl_multi_add_handle: %i\r\n", result);
        return -1;
    }
    if (!curl.task || LinkedList_AddLast(curl.handles, &handle) != 0) {
        curl_multi_remove_handle(curl.multi, handle.easy);
        return -1;
    }

    handle.timeoutMs = timeoutMs;
    handle.onEvent = onEvent;
    CurlGlobal_ResetHandleTimeout(handle);
    StateMachineWorker_ResumeTask(*curl.task);
    return 0;
}

void CurlGlobal_ResetHandleTimeout(CurlHandle& handle)
{
    handle.deadline = SystemMonotonicMS() + handle.timeoutMs;
}

void CurlGlobal_StopHandle(CurlHandle& handle)
{
    handle.ReleaseWatchers();
    if (LinkedList_Remove(g_CurlGlobal.handles, &handle))
        curl_multi_remove_handle(g_CurlGlobal.multi, handle.easy);
}

void CurlGlobal_DisposeHandle(Owned<CurlHandle>& handle)
{
    handle.reset();
}
