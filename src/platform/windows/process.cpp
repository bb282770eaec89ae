#include "platform/process.hpp"

#include <algorithm>
#include <optional>
#include <thread>

#include "platform/utf8_path.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win32.hpp"

#include <tlhelp32.h>
#include <winternl.h>

namespace platform {

using windows::Handle;

struct detail::ChildState {
    // The job object that holds a child started with `pipe_output` and everything it
    // starts, so that kill_group reaches all of them; empty for the other children.
    Handle job;
};

namespace {

// The handles a child receives are duplicates made inheritable for that one start and
// closed right after it, while ours stay uninheritable: only a start elsewhere that
// passes on every inheritable handle, at that very moment, could take them as well.
base::Result<Handle> inheritable_copy(HANDLE source) {
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS))
        return windows::last_error("cannot pass a standard handle to the child");
    return Handle(copy);
}

base::Result<Handle> open_null_device() {
    Handle null(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!null) return windows::last_error("cannot open the null device");
    return null;
}

base::Result<void> make_pipe(Handle& read_end, Handle& write_end) {
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, nullptr, 0)) return windows::last_error("cannot make a pipe");
    read_end = Handle(read);
    write_end = Handle(write);
    return {};
}

// A variable's name: the text before the first '=' after the first character (the names
// of the hidden entries that hold each drive's current folder begin with '=').
std::wstring_view name_of(std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); }

// Windows compares variable names without case, by their upper-case forms and without
// regard to the language: CompareStringOrdinal's comparison.
int compare_names(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
}

// The environment as CreateProcessW takes it: "NAME=value" entries in UTF-16, each ended
// by a NUL, sorted by name, and a NUL after the last. Since names compare without case,
// "Path" and "PATH" are one variable; of entries with the same name the one given last
// wins, as a setting added after the inherited ones is meant to replace them.
base::Result<std::wstring> environment_block(const std::vector<std::string>& environment) {
    std::vector<std::wstring> entries;
    entries.reserve(environment.size());
    for (const auto& entry : environment) {
        auto wide = windows::to_wide(entry);
        if (!wide) return base::fail("an environment entry Windows cannot take (" + wide.error().message + ")");
        if (wide->find(L'=', 1) == std::wstring::npos) return base::fail("an environment entry without a value: " + entry);
        entries.push_back(std::move(*wide));
    }
    std::ranges::stable_sort(entries, [](const std::wstring& a, const std::wstring& b) {
        return compare_names(name_of(a), name_of(b)) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && compare_names(name_of(entries[i]), name_of(entries[i + 1])) == CSTR_EQUAL)
            continue;
        block += entries[i];
        block += L'\0';
    }
    if (block.empty()) block += L'\0';  // an empty block is two NULs
    block += L'\0';
    return block;
}

// The attribute list that limits what a start inherits to the handles named in it.
class InheritedHandles {
public:
    base::Result<void> init(std::span<HANDLE> handles) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size / sizeof(std::uint64_t) + 1);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size))
            return windows::last_error("cannot prepare the child's handles");
        list_ = list;
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                         handles.size_bytes(), nullptr, nullptr))
            return windows::last_error("cannot prepare the child's handles");
        return {};
    }
    ~InheritedHandles() {
        if (list_) ::DeleteProcThreadAttributeList(list_);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

private:
    std::vector<std::uint64_t> storage_;  // 8-byte aligned, as the list's pointers need
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// A job object for one child. A child that starts a program asking to leave the job may
// do so, as a process may leave its process group on Linux; setting that is not worth
// failing the start for, as it only matters to such a program.
base::Result<Handle> make_job() {
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) return windows::last_error("cannot make a job object for the child");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    (void)::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

std::optional<ULONGLONG> creation_time(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
    return (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The id of the process that started this one, as the system recorded it.
std::optional<DWORD> parent_id(HANDLE process) {
    PROCESS_BASIC_INFORMATION basic{};
    ULONG length = 0;
    if (::NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &length) != 0)
        return std::nullopt;
    return static_cast<DWORD>(basic.InheritedFromUniqueProcessId);
}

// The descendants of a running child that has no job, found by their parent ids and
// opened, all before anything is ended, while the ids still name the running processes
// of the tree. Each is checked again through its handle: it must still name its parent
// and have started after it, since a parent id can outlive its process and the id be
// given to a later one; a process whose start cannot be read is left alone. A descendant
// whose parent had already ended is not found this way.
std::vector<Handle> open_descendants(HANDLE root, DWORD root_pid) {
    std::vector<Handle> found;
    auto root_started = creation_time(root);
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot || !root_started) return found;
    std::vector<std::pair<DWORD, DWORD>> links;  // (process, parent)
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry))
        links.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
    std::vector<std::pair<DWORD, ULONGLONG>> parents{{root_pid, *root_started}};
    while (!parents.empty()) {
        auto [parent, parent_started] = parents.back();
        parents.pop_back();
        for (auto [pid, parent_pid] : links) {
            if (parent_pid != parent || pid == parent || pid == 0) continue;
            Handle process(::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, pid));
            if (!process || parent_id(process.get()) != parent) continue;
            auto started = creation_time(process.get());
            if (!started || *started < parent_started) continue;
            parents.emplace_back(pid, *started);
            found.push_back(std::move(process));
        }
    }
    return found;
}

}  // namespace

base::Result<OutputFile> OutputFile::open_append(const std::filesystem::path& path) {
    // Appending only: every write goes to the end, also when several processes share the
    // file. Others may read, write and delete it meanwhile. A new file takes the access
    // list of its folder, which in the user's profile is the user's alone.
    Handle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return windows::last_error("cannot open " + path_to_utf8(path));
    return OutputFile(UniqueHandle(file.release()));
}

base::Result<ChildProcess> ChildProcess::spawn(const SpawnOptions& options) {
    std::vector<std::wstring> arguments;
    arguments.reserve(options.args.size());
    for (const auto& arg : options.args) {
        auto wide = windows::to_wide(arg);
        if (!wide) return base::fail("an argument Windows cannot take (" + wide.error().message + ")");
        arguments.push_back(std::move(*wide));
    }
    std::wstring command_line = windows::command_line(options.program, arguments);
    auto environment = environment_block(options.environment);
    if (!environment) return base::failure_of(environment);

    auto null = open_null_device();
    if (!null) return base::failure_of(null);
    HANDLE input_source = null->get();
    if (options.inherit_input) {
        // A program without a console may have no standard input; the child then reads
        // the null device.
        HANDLE own = ::GetStdHandle(STD_INPUT_HANDLE);
        if (own && own != INVALID_HANDLE_VALUE) input_source = own;
    }
    // The child's standard output and error: two pipes, or one file (or the null device)
    // for both.
    Handle output_read, output_write, error_read, error_write;
    HANDLE output_source = options.output ? options.output->native() : null->get();
    HANDLE error_source = output_source;
    if (options.pipe_output) {
        ZEL_TRY(make_pipe(output_read, output_write));
        output_source = output_write.get();
        if (options.discard_error) {
            error_source = null->get();
        } else {
            ZEL_TRY(make_pipe(error_read, error_write));
            error_source = error_write.get();
        }
    }
    auto input = inheritable_copy(input_source);
    if (!input) return base::failure_of(input);
    auto output = inheritable_copy(output_source);
    if (!output) return base::failure_of(output);
    auto error = inheritable_copy(error_source);
    // Standard error shares the output file through a duplicate of its handle; when that
    // cannot be made the child's errors go to the null device rather than nowhere at all.
    if (!error && !options.pipe_output) error = inheritable_copy(null->get());
    if (!error) return base::failure_of(error);

    // These three, and nothing else of ours, reach the child.
    HANDLE inherited[3] = {input->get(), output->get(), error->get()};
    InheritedHandles handle_list;
    ZEL_TRY(handle_list.init(inherited));
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input->get();
    startup.StartupInfo.hStdOutput = output->get();
    startup.StartupInfo.hStdError = error->get();
    startup.lpAttributeList = handle_list.list();

    // No console window, and a process group of its own, so that a console's Ctrl+C
    // meant for us does not reach it.
    DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
    // A child whose output is read is waited for and must end with everything it started
    // (kill_group), which its job does. Every other child (the helper, the installer) is
    // meant to run on without us, and so is left out of any job of ours: the installer
    // starts the new version of this application, which would otherwise live, with
    // its own children, in a job of the version before.
    Handle job;
    if (options.pipe_output) {
        auto made = make_job();
        if (!made) return base::failure_of(made);
        job = std::move(*made);
        flags |= CREATE_SUSPENDED;  // into the job before it runs a single instruction
    }
    const std::wstring& working_dir = options.working_dir.native();
    PROCESS_INFORMATION created{};
    if (!::CreateProcessW(options.program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                          environment->data(), working_dir.empty() ? nullptr : working_dir.c_str(),
                          &startup.StartupInfo, &created))
        return windows::last_error("");  // the system's own sentence, as the caller shows it
    Handle process(created.hProcess);
    Handle thread(created.hThread);
    if (job) {
        if (!::AssignProcessToJobObject(job.get(), process.get())) {
            DWORD code = ::GetLastError();
            ::TerminateProcess(process.get(), 1);
            return windows::failure("cannot hold the child in its job", code);
        }
        if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
            DWORD code = ::GetLastError();
            ::TerminateJobObject(job.get(), 1);
            return windows::failure("cannot start the child's first thread", code);
        }
    }

    auto shared = std::make_shared<detail::ChildState>();
    shared->job = std::move(job);
    ChildProcess child(UniqueHandle(process.release()), created.dwProcessId, std::move(shared));
    // The writing ends close with this call's copies, so that the pipes end when the child
    // and what it started have closed theirs.
    if (options.pipe_output) {
        child.output_ = ReadPipe(UniqueHandle(output_read.release()));
        if (!options.discard_error) child.error_ = ReadPipe(UniqueHandle(error_read.release()));
    }
    return child;
}

base::Result<std::size_t> ReadPipe::read(std::span<char> buffer) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    for (;;) {
        DWORD got = 0;
        if (::ReadFile(fd_.get(), buffer.data(), wanted, &got, nullptr)) {
            // An empty write of the child's reads as an empty success, which is not the end.
            if (got == 0 && wanted > 0) continue;
            return got;
        }
        DWORD code = ::GetLastError();
        if (code == ERROR_BROKEN_PIPE) return 0;  // every writing end is closed
        return windows::failure("cannot read the child's output", code);
    }
}

base::Result<std::optional<std::size_t>> ReadPipe::read_until(std::span<char> buffer,
                                                              std::chrono::steady_clock::time_point deadline) {
    // An anonymous pipe cannot be waited on with a time limit, so it is looked at until
    // something is there: often at first, less often the longer nothing comes.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        DWORD available = 0;
        if (!::PeekNamedPipe(fd_.get(), nullptr, 0, nullptr, &available, nullptr)) {
            DWORD code = ::GetLastError();
            if (code == ERROR_BROKEN_PIPE) return std::optional<std::size_t>(0);
            return windows::failure("cannot look at the child's output", code);
        }
        if (available > 0) {
            // Never more than is there, so the read returns at once.
            auto n = read(buffer.first(std::min<std::size_t>(buffer.size(), available)));
            if (!n) return base::failure_of(n);
            return std::optional<std::size_t>(*n);
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

int ChildProcess::wait() const {
    if (!handle_) return 1;
    ::WaitForSingleObject(handle_.get(), INFINITE);
    DWORD code = 1;  // never report an unknown end as success
    if (!::GetExitCodeProcess(handle_.get(), &code)) code = 1;
    return static_cast<int>(code);
}

std::optional<ReadPipe> ChildProcess::take_output() { return std::exchange(output_, std::nullopt); }
std::optional<ReadPipe> ChildProcess::take_error() { return std::exchange(error_, std::nullopt); }

base::Result<void> ChildProcess::kill() const {
    if (!handle_) return base::fail("no process");
    // The handle keeps the process's id from passing to another process, so only the
    // child can be hit. Ending a process that has already ended fails with "access
    // denied", which is no failure here.
    if (!::TerminateProcess(handle_.get(), 1)) {
        DWORD code = ::GetLastError();
        if (has_exited()) return {};
        return windows::failure("cannot end the process", code);
    }
    return {};
}

base::Result<void> ChildProcess::kill_group() const {
    if (!handle_) return base::fail("no process");
    if (shared_ && shared_->job) {
        if (!::TerminateJobObject(shared_->job.get(), 1)) return windows::last_error("cannot end the child's job");
        return kill();
    }
    // Found while the child still runs, then the child ended first, so that it starts
    // nothing more and ends by our hand rather than by losing a helper of its own (its
    // console host, for one), then the rest.
    auto descendants = open_descendants(handle_.get(), pid_);
    auto ended = kill();
    for (const auto& process : descendants) ::TerminateProcess(process.get(), 1);
    return ended;
}

bool ChildProcess::has_exited() const {
    if (!handle_) return true;
    return ::WaitForSingleObject(handle_.get(), 0) != WAIT_TIMEOUT;
}

std::vector<std::string> current_environment() {
    std::vector<std::string> out;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (!block) return out;
    for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
        // An entry that is not valid UTF-16 (an unpaired surrogate) has no UTF-8 form and
        // could only be passed on changed; it is left out.
        if (auto text = windows::to_utf8(entry)) out.push_back(std::move(*text));
    }
    ::FreeEnvironmentStringsW(block);
    return out;
}

base::Error replace_process(const std::filesystem::path&, const std::vector<std::string>&) {
    // Windows cannot run another program in a running process; an update there runs the
    // installer, which starts the new version itself.
    return base::Error{"replacing the running program is not available on Windows"};
}

}  // namespace platform
