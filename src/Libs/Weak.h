#pragma once

class Watchable;

/// What every `Weak<T>` shares: its place in the chain of pointers to one target.
class WeakLink {
protected:
    WeakLink() = default;
    WeakLink(const WeakLink& other) { PointAt(other.target); }
    ~WeakLink() { PointAt(nullptr); }

    WeakLink& operator=(const WeakLink& other)
    {
        PointAt(other.target);
        return *this;
    }

    void PointAt(Watchable* newTarget);

    Watchable* target = nullptr;

private:
    friend Watchable;

    WeakLink* previous = nullptr;
    WeakLink* next = nullptr;
};

/// Base of a record that `Weak` pointers may point at. Such a record stays where it is: it is not copied or moved.
class Watchable {
public:
    constexpr Watchable() = default;
    Watchable(const Watchable&) = delete;
    Watchable& operator=(const Watchable&) = delete;
    ~Watchable() { ReleaseWatchers(); }

    /// Empties every `Weak` that points here. A `_Dispose` calls it, since the record may outlive its use.
    void ReleaseWatchers();

private:
    friend WeakLink;

    WeakLink* firstWatcher = nullptr;
};

/// A pointer that becomes null when its target is gone. It allocates nothing.
///
/// As a member it points into another service, which may be stopped at any moment. As a local it tells whether a
/// record has survived a callback:
///
///     const Weak<Session> alive = &session;
///     session.onEvent(event);
///     if (!alive)
///         return;
template <class T>
class Weak : WeakLink {
public:
    Weak() = default;
    Weak(T* record) { PointAt(record); }

    Weak& operator=(T* record)
    {
        PointAt(record);
        return *this;
    }

    T* Get() const { return static_cast<T*>(target); }
    operator T*() const { return Get(); }
    T* operator->() const { return Get(); }
};
