#pragma once
// What the application shares about the helper process: the record of the one it
// started and still holds, and the two process-wide wishes (keep it running; an
// installation is under way).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/process.hpp"

namespace zel {

// The helper process this application started. Dropping or replacing the record closes
// its handle and never ends the process.
struct ChildRecord {
    platform::ChildProcess process;
    std::uint32_t pid = 0;
};

// Lets overlapping starts of the helper share one attempt: a caller that arrives while
// another is starting the helper waits for that attempt and takes its result, so two
// callers that both find no helper do not each start one. The gate's own mutex is held
// only to read or flip its fields, never across the attempt and never together with
// HelperProc's.
class SpawnGate {
public:
    using Outcome = base::Result<void>;

    // Runs `attempt` unless one is already running, in which case it waits for that one.
    template <class F>
    Outcome run(F&& attempt) {
        {
            std::unique_lock lock(mutex_);
            if (busy_) {
                auto round = round_;
                done_.wait(lock, [&] { return round_ != round; });
                return last_;
            }
            busy_ = true;
        }
        Outcome outcome = attempt();
        {
            std::lock_guard lock(mutex_);
            last_ = outcome;
            busy_ = false;
            ++round_;
        }
        done_.notify_all();
        return outcome;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool busy_ = false;
    std::uint64_t round_ = 0;
    Outcome last_;
};

// Managed state. The mutex is held only to take, replace, end or poll the record.
struct HelperProc {
    std::mutex mutex;
    std::optional<ChildRecord> child;
    SpawnGate spawning;
};

// True while the helper should stay running; the supervisor acts only then.
inline std::atomic<bool> helper_keep_flag{false};
// True while an installation runs; the supervisor pauses meanwhile.
inline std::atomic<bool> helper_installing_flag{false};

}  // namespace zel
