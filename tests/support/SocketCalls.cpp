#include "support/SocketCalls.h"

#include <sys/socket.h>

namespace {

int g_Sends = 0;
int g_Receives = 0;

} // namespace

// The linker leads the calls here; tests/CMakeLists.txt names them.
extern "C" {

decltype(send) __real_send;
decltype(recv) __real_recv;

ssize_t __wrap_send(int socket, const void* data, size_t length, int flags)
{
    ++g_Sends;
    return __real_send(socket, data, length, flags);
}

ssize_t __wrap_recv(int socket, void* buffer, size_t size, int flags)
{
    ++g_Receives;
    return __real_recv(socket, buffer, size, flags);
}

} // extern "C"

SocketCallCounter::SocketCallCounter() : sendsAtStart(g_Sends), receivesAtStart(g_Receives) {}

int SocketCallCounter::Sends() const
{
    return g_Sends - sendsAtStart;
}

int SocketCallCounter::Receives() const
{
    return g_Receives - receivesAtStart;
}
