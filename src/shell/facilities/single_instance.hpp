#pragma once
// The single-instance facility: one running copy of the application per desktop session.
// A later start hands its command line and working folder to the running copy and ends
// with exit code 0 while the application is still being built, before anything of its own
// starts; it ends the same way when the running copy cannot be reached.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/facility.hpp"

namespace shell {

// What a later start handed to the running instance.
struct HandOver {
    std::vector<std::string> args;       // its process arguments, program path first
    std::filesystem::path working_dir;   // empty when it did not say
};

class SingleInstance : public Facility {
public:
    // Runs in the running instance, on the main thread, once per later start.
    using Callback = std::function<void(const AppHandle&, const HandOver&)>;

    // Register it first: it ends a later start during its own initialisation, so the
    // facilities after it never initialise there.
    static std::shared_ptr<SingleInstance> create(Callback on_second_start);  // backend-specific

    // Lets another facility see every hand-over before `on_second_start` does (the
    // deep-link facility reads the links in it). Call while the application is built.
    void observe(Callback observer) { observers_.push_back(std::move(observer)); }

protected:
    explicit SingleInstance(Callback on_second_start) : on_second_start_(std::move(on_second_start)) {}
    // For the backend: a later start handed `hand_over` to this one.
    void handed_over(const AppHandle& app, const HandOver& hand_over) const {
        for (const auto& observer : observers_) observer(app, hand_over);
        if (on_second_start_) on_second_start_(app, hand_over);
    }

private:
    Callback on_second_start_;
    std::vector<Callback> observers_;
};

}  // namespace shell
