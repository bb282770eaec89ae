#pragma once
// Managed state: values registered once, keyed by their type, shared by every thread
// for the life of the process. Each value guards its own contents; the registry only
// guards the map.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace shell {

class StateRegistry {
public:
    // Registers `value` under its type. A second registration of the same type is
    // refused (returns false) and leaves the first value in place.
    template <class T>
    bool manage(T value) {
        return emplace<T>(std::move(value));
    }

    // Same as manage(), constructing the value in place (for types holding a mutex).
    template <class T, class... Args>
    bool emplace(Args&&... args) {
        std::lock_guard lock(mutex_);
        if (values_.contains(typeid(T))) return false;
        values_.emplace(typeid(T), std::make_shared<T>(std::forward<Args>(args)...));
        return true;
    }

    // The registered value, or nullptr. The pointer stays valid for the registry's life.
    template <class T>
    T* get() const {
        std::lock_guard lock(mutex_);
        auto it = values_.find(typeid(T));
        return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace shell
