#pragma once

#include "Libs/Weak.h"

#include <utility>

/// Ties a running request to its owner. Cancelling, reusing or destroying the handle ends the request without a
/// callback, so as a member of the record that the callback works on, it keeps the callback from outliving the record.
/// The handle is empty again by the time the callback runs.
template <class Request, void (*End)(Request&)>
class RequestHandle {
public:
    RequestHandle() = default;
    RequestHandle(const RequestHandle&) = delete;
    RequestHandle& operator=(const RequestHandle&) = delete;
    ~RequestHandle() { Cancel(); }

    void Cancel()
    {
        if (Request* running = std::exchange(request, nullptr))
            End(*running);
    }

    /// For the client that has started a request.
    void Hold(Request& started)
    {
        Cancel();
        request = &started;
    }

    /// Whether a request is running.
    explicit operator bool() const { return request != nullptr; }

private:
    Weak<Request> request;
};
