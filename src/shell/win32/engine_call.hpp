#pragma once
// One of the engine's asynchronous calls waited for on the main thread: the call is
// started with a completion handler, and the message loop runs until the handler answers
// with the call's result and the object it made (an environment, a controller).
#include <memory>

#include "shell/win32/com.hpp"
#include "shell/win32/environment.hpp"

namespace shell::detail::win32 {

template <class Object>
struct EngineAnswer {
    // False when the call did not start (`result` says why) or the application ended
    // before the engine answered (`result` is then S_OK).
    bool answered = false;
    HRESULT result = E_FAIL;
    ComPtr<Object> object;
};

// Calls `start` with a new handler object of `Interface`, whose Invoke takes
// (HRESULT, Object*), and pumps the message loop until that handler is called.
template <class Interface, const IID& interface_id, class Object, class Start>
EngineAnswer<Object> engine_call(Start&& start) {
    // Shared with the handler, which the engine may still call after a loop that ended early.
    struct Outcome {
        bool done = false;
        HRESULT result = E_FAIL;
        ComPtr<Object> object;
    };
    auto outcome = std::make_shared<Outcome>();
    auto answer = handler<Interface, interface_id>([outcome](HRESULT result, Object* object) -> HRESULT {
        outcome->result = result;
        outcome->object = object;
        outcome->done = true;
        return S_OK;
    });
    EngineAnswer<Object> made;
    made.result = start(answer.Get());
    if (FAILED(made.result) || !pump_until(outcome->done)) return made;
    made.answered = true;
    made.result = outcome->result;
    made.object = outcome->object;
    return made;
}

}  // namespace shell::detail::win32
