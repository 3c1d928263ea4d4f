#pragma once

#include <type_traits>
#include <utility>

/// A function together with the record that it works on. Made by `Bind`; becomes any `Callback` that it fits.
template <auto Function, class User>
struct Binding {
    User* user;
};

/// `Bind<Pump_OnAnswer>(pump)` gives a callback that calls `Pump_OnAnswer(pump, arguments...)`.
/// The callback does not own `user`: whoever registers it removes it before the record goes.
template <auto Function, class User>
constexpr Binding<Function, User> Bind(User& user)
{
    return {&user};
}

/// `Bind<Function>()` gives a callback that calls `Function(arguments...)`.
template <auto Function>
constexpr Binding<Function, void> Bind()
{
    return {nullptr};
}

/// `Bind(lambda)` gives a callback that calls a named function object, which must outlive it.
template <class Callable>
constexpr Binding<nullptr, Callable> Bind(Callable& callable)
{
    return {&callable};
}

template <class Signature>
class Callback;

/// A function pointer and a user pointer, typed. This is the one place that casts from `void*`.
template <class Result, class... Args>
class Callback<Result(Args...)> {
public:
    constexpr Callback() = default;

    template <auto Function, class User>
    constexpr Callback(Binding<Function, User> binding)
        : function(&Call<Function, User>), user(const_cast<std::remove_const_t<User>*>(binding.user))
    {
    }

    /// An empty callback does nothing and gives zero.
    Result operator()(Args... args) const { return function ? function(user, std::forward<Args>(args)...) : Result(); }

    explicit constexpr operator bool() const { return function != nullptr; }
    constexpr bool operator==(const Callback&) const = default;

    /// The record that the callback works on, for finding an owner's callbacks.
    constexpr const void* User() const { return user; }

private:
    template <auto Function, class User>
    static Result Call([[maybe_unused]] void* user, Args... args)
    {
        if constexpr (std::is_void_v<User>)
            return Function(std::forward<Args>(args)...);
        else if constexpr (std::is_null_pointer_v<decltype(Function)>)
            return (*static_cast<User*>(user))(std::forward<Args>(args)...);
        else
            return Function(*static_cast<User*>(user), std::forward<Args>(args)...);
    }

    Result (*function)(void*, Args...) = nullptr;
    void* user = nullptr;
};
