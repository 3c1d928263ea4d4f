#pragma once

/// While it lives, counts the program's calls to `send` and `recv`, the test servers' among them: a test that counts
/// leaves its peer silent or counts around it. One at a time.
class SocketCallCounter {
public:
    SocketCallCounter();
    ~SocketCallCounter();
    SocketCallCounter(const SocketCallCounter&) = delete;
    SocketCallCounter& operator=(const SocketCallCounter&) = delete;

    int Sends() const;
    int Receives() const;
};
