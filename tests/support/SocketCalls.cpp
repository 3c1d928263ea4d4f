#include "support/SocketCalls.h"

#include <sys/socket.h>

namespace {

bool g_Counting = false;
int g_Sends = 0;
int g_Receives = 0;

} // namespace

// The linker leads the calls here; tests/CMakeLists.txt names them.
extern "C" {

decltype(send) __real_send;
decltype(recv) __real_recv;

ssize_t __wrap_send(int socket, const void* data, size_t length, int flags)
{
    g_Sends += g_Counting;
    return __real_send(socket, data, length, flags);
}

ssize_t __wrap_recv(int socket, void* buffer, size_t size, int flags)
{
    g_Receives += g_Counting;
    return __real_recv(socket, buffer, size, flags);
}

} // extern "C"

SocketCallCounter::SocketCallCounter()
{
    g_Counting = true;
    g_Sends = 0;
    g_Receives = 0;
}

SocketCallCounter::~SocketCallCounter()
{
    g_Counting = false;
}

int SocketCallCounter::Sends() const
{
    return g_Sends;
}

int SocketCallCounter::Receives() const
{
    return g_Receives;
}
