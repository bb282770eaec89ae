#pragma once
// Reference counting and QueryInterface for the COM objects we write ourselves: the web
// view's handlers, options and streams, and the runtime's completion handlers. Each says
// which interfaces it implements and the identifiers each answers for; this answers the
// rest the same way everywhere.
#include <atomic>

#include "platform/windows/win32.hpp"

#include <unknwn.h>

namespace platform::windows {

// One interface an object implements, with every identifier it answers for: its own,
// and those of the interfaces it extends (a stream is a sequential stream as well).
template <class Interface, const IID&... interface_ids>
struct Answers {
    using type = Interface;
    template <class Self>
    static void* match(Self* self, REFIID iid) {
        return (IsEqualIID(iid, interface_ids) || ...) ? static_cast<Interface*>(self) : nullptr;
    }
};

// COM objects are deleted by their own Release, through their own type, never through
// the interface, which by COM's design has no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The base of an object implementing the interfaces of `Faces` (each an Answers<...>).
// The first one answers for IUnknown too, so that every query for it gives the same
// pointer, as COM requires. The count is atomic: the engine and the runtime may release
// from another thread.
template <class... Faces>
class Unknown : public Faces::type... {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        void* found = nullptr;
        if (IsEqualIID(iid, IID_IUnknown))
            found = first_face(this);
        else
            static_cast<void>(((found = Faces::match(this, iid)) || ...));
        *out = found;
        if (!found) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --count_;
        if (left == 0) delete this;
        return left;
    }

protected:
    Unknown() = default;
    virtual ~Unknown() = default;

private:
    template <class First, class... Rest>
    static void* first_of(Unknown* self) {
        return static_cast<typename First::type*>(self);
    }
    static void* first_face(Unknown* self) { return first_of<Faces...>(self); }

    std::atomic<ULONG> count_{1};
};

#pragma GCC diagnostic pop

}  // namespace platform::windows
