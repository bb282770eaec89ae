#pragma once
// Owners for the toolkit's handles. Each owner releases its handle in its destructor,
// so no path through the code has to remember to: a handle given to us ("transfer
// full") is adopted, one we only borrow is referenced when we must keep it.
#include <glib-object.h>

#include <string>
#include <string_view>
#include <utility>

namespace shell::detail {

// Sole owner of one handle released with `Release`.
template <class T, auto Release>
class Owned {
public:
    Owned() = default;
    // Adopts a handle the caller owns; null is allowed.
    explicit Owned(T* adopted) noexcept : handle_(adopted) {}
    Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { reset(); }

    T* get() const noexcept { return handle_; }
    T* operator->() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }

    // Hands the handle on to a callee that takes it over.
    [[nodiscard]] T* release() noexcept { return std::exchange(handle_, nullptr); }
    void reset(T* adopted = nullptr) noexcept {
        if (T* old = std::exchange(handle_, adopted)) Release(old);
    }
    // For an out-parameter that hands over a new handle (a GError**, say).
    T** out() noexcept {
        reset();
        return &handle_;
    }

private:
    T* handle_ = nullptr;
};

// One reference to a GObject.
template <class T>
class GObjectPtr : public Owned<T, g_object_unref> {
public:
    using Owned<T, g_object_unref>::Owned;
    // Takes a reference of our own on an object we were only lent.
    static GObjectPtr ref(T* borrowed) {
        return GObjectPtr(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr);
    }
    // Lends the object to toolkit calls, which take plain pointers; the reference
    // stays here.
    operator T*() const noexcept { return this->get(); }
    // Takes over a newly made widget's floating reference.
    static GObjectPtr sink(T* floating) {
        return GObjectPtr(floating ? static_cast<T*>(g_object_ref_sink(floating)) : nullptr);
    }
};

// Text the toolkit allocated for us.
using GCharPtr = Owned<gchar, g_free>;
using GStrvPtr = Owned<gchar*, g_strfreev>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GVariantPtr = Owned<GVariant, g_variant_unref>;
using GUriPtr = Owned<GUri, g_uri_unref>;

// A failure the toolkit reported.
class GErrorPtr : public Owned<GError, g_error_free> {
public:
    using Owned<GError, g_error_free>::Owned;
    // The failure's message, or `fallback` when the toolkit gave none.
    std::string message(std::string_view fallback) const {
        return get() && get()->message ? std::string(get()->message) : std::string(fallback);
    }
};

}  // namespace shell::detail
