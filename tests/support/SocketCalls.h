#pragma once

/// Counts the program's calls to `send` and `recv` from its construction on, the test servers' among them: a test that
/// counts leaves its peer silent or counts around it.
class SocketCallCounter {
public:
    SocketCallCounter();

    int Sends() const;
    int Receives() const;

private:
    int sendsAtStart;
    int receivesAtStart;
};
