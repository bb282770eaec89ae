#pragma once
// The deep-link facility: links of the application's own URL schemes found on the
// command line, the process's own or one that a later start handed over (through the
// single-instance facility). Making the desktop send those links here is the
// installation's business (the desktop entry names the schemes); nothing is registered
// at run time.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.hpp"
#include "shell/facility.hpp"

namespace shell {

// The arguments after the program path that are URLs of one of `schemes`, in order. The
// scheme is compared once the argument is parsed as a URL, so "ZEL://x" is a link of
// "zel"; text that is not UTF-8 is never a link.
std::vector<std::string> find_deep_links(std::span<const std::string> args, std::span<const std::string> schemes);

// The deep links of one start, this process's own or a later one's, in the order its
// command line gave them; each is a URL of one of the facility's schemes.
struct StartLinks {
    std::vector<base::Url> links;
};

class DeepLinks : public Facility {
public:
    // Receives, on the main thread, the links of one later start that brought any.
    using Listener = std::function<void(const AppHandle&, const StartLinks&)>;

    static std::shared_ptr<DeepLinks> create(std::vector<std::string> schemes) {
        return std::make_shared<DeepLinks>(std::move(schemes));
    }
    explicit DeepLinks(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

    // Keeps the links of this process's own command line, and reads every hand-over of
    // a single-instance facility registered before this one.
    Result<void> initialise(AppHandle& app) override;

    // The links this process was started with.
    const StartLinks& start_links() const { return start_links_; }
    // Replaces the listener. A later start without links reaches no listener.
    void listen(Listener listener) { listener_ = std::move(listener); }

private:
    void report(const AppHandle& app, std::span<const std::string> args) const;

    std::vector<std::string> schemes_;
    StartLinks start_links_;
    Listener listener_;
};

}  // namespace shell
