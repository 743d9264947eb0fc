// Handing an object the library made to the shared pointer its callers hold.
#pragma once

#include <memory>
#include <new>

namespace quenzel::detail {

/// The shared pointer that owns `object` (made with new (std::nothrow)), or
/// no pointer when `object` is null or the control block cannot be had; the
/// object is deleted then, so nothing leaks. Never throws.
template <class T> std::shared_ptr<T> adoptShared(T* object) noexcept {
    if (object == nullptr) {
        return nullptr;
    }
    try {
        return std::shared_ptr<T>(object);
    } catch (const std::bad_alloc&) {
        // shared_ptr deletes the object itself when its control block fails.
        return nullptr;
    }
}

} // namespace quenzel::detail
