#pragma once

#include <QObject>
#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace apteka::ui {

// Reports the exception being handled the way the event loop does: an abort
// stays silent, anything else goes to the standard error box. Call only from
// inside a catch block.
void reportCurrentException() noexcept;

// Runs one entry from Qt into the program's code. An error ends the action and
// is reported; it never travels on into Qt. True when the action ran to its end.
template <class Action> bool guarded(Action&& action) noexcept {
    try {
        std::forward<Action>(action)();
        return true;
    } catch (...) {
        reportCurrentException();
        return false;
    }
}

namespace detail {

// Qt lets a slot take fewer arguments than its signal; so do guarded slots.
template <class Slot, class Tuple, std::size_t... I>
constexpr bool invocableWith(std::index_sequence<I...>) {
    return std::is_invocable_v<Slot&, std::tuple_element_t<I, Tuple>...>;
}

template <class Slot, class Tuple, std::size_t... I>
void invokeWith(Slot& slot, Tuple& arguments, std::index_sequence<I...>) {
    std::invoke(slot, std::get<I>(arguments)...);
}

// Calls the slot with as many of the leading arguments as it takes.
template <std::size_t Count, class Slot, class Tuple>
void invokeWithFirst(Slot& slot, Tuple& arguments) {
    if constexpr (invocableWith<Slot, Tuple>(std::make_index_sequence<Count>()))
        invokeWith(slot, arguments, std::make_index_sequence<Count>());
    else if constexpr (Count > 0)
        invokeWithFirst<Count - 1>(slot, arguments);
    else
        static_assert(Count > 0, "the slot cannot take the signal's arguments");
}

// A member function slot bound to its receiver, callable like any other slot.
template <class Receiver, class Slot> struct BoundSlot {
    Receiver* receiver;
    Slot slot;

    template <class... Arguments>
    auto operator()(Arguments&&... arguments)
        -> decltype(std::invoke(slot, receiver, std::forward<Arguments>(arguments)...)) {
        return std::invoke(slot, receiver, std::forward<Arguments>(arguments)...);
    }
};

template <class Receiver, class Slot> auto bindReceiver(Receiver* receiver, Slot slot) {
    if constexpr (std::is_member_function_pointer_v<Slot>)
        return BoundSlot<Receiver, Slot>{receiver, slot};
    else
        return slot;
}

} // namespace detail

// QObject::connect whose slot runs inside guarded(). The slot is a member
// function of receiver or any callable, with receiver as the context object.
template <class Sender, class Signal, class Receiver, class Slot>
QMetaObject::Connection connectGuarded(const Sender* sender, Signal signal, Receiver* receiver,
                                       Slot slot, Qt::ConnectionType type = Qt::AutoConnection) {
    return QObject::connect(
        sender, signal, receiver,
        [call = detail::bindReceiver(receiver, std::move(slot))](auto&&... arguments) mutable {
            guarded([&] {
                auto tuple = std::forward_as_tuple(arguments...);
                detail::invokeWithFirst<sizeof...(arguments)>(call, tuple);
            });
        },
        type);
}

} // namespace apteka::ui
