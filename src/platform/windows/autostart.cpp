// Launch at login on Windows: a value of the user's Run key,
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run, named by the application's
// identifier and holding the command line: the executable in quotes, then the arguments.
// The system's start-up settings (Task Manager's Startup list) switch an entry off with a
// value of the same name in the StartupApproved\Run key; a fresh enable clears it, as
// writing the entry anew would on other desktops.
#include "platform/autostart.hpp"

#include <optional>
#include <vector>

#include "platform/windows/command_line.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win32.hpp"

namespace platform {
namespace {

constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* approved_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_) ::RegCloseKey(key_);
    }
    HKEY* put() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Registry calls answer their error code instead of setting the last error.
base::Result<void> check_registry(LSTATUS status, std::string_view what) {
    if (status != ERROR_SUCCESS) return windows::failure(what, static_cast<DWORD>(status));
    return {};
}

base::Result<std::wstring> value_name(std::string_view id) {
    if (id.empty() || id.find_first_of("\\") != std::string_view::npos)
        return base::fail("not an application identifier: " + std::string(id));
    return windows::to_wide(id);
}

base::Result<std::wstring> command_of(const AutostartEntry& entry) {
    std::vector<std::wstring> args;
    for (const auto& arg : entry.args) {
        auto wide = windows::to_wide(arg);
        if (!wide) return base::fail("an argument to start at login is not text: " + wide.error().message);
        args.push_back(std::move(*wide));
    }
    return windows::command_line(entry.executable, args);
}

// The value's text when it is there as a string; nullopt when there is no such value.
base::Result<std::optional<std::wstring>> read_string(const wchar_t* key_path, const std::wstring& name) {
    Key key;
    LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_QUERY_VALUE, key.put());
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    ZEL_TRY(check_registry(status, "cannot open the start-up list"));
    DWORD type = 0, size = 0;
    status = ::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    ZEL_TRY(check_registry(status, "cannot read the start-up list"));
    if (type != REG_SZ) return std::optional<std::wstring>(std::wstring());
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    ZEL_TRY(check_registry(::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got),
                           "cannot read the start-up list"));
    text.resize(got / sizeof(wchar_t));
    // The stored text may or may not carry its terminating NUL.
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return std::optional<std::wstring>(std::move(text));
}

// Whether the system's start-up settings switched the entry off: the first byte of its
// StartupApproved value is odd then (2 is on, 3 is off).
bool switched_off(const std::wstring& name) {
    Key key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, approved_key, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return false;
    BYTE data[16] = {};
    DWORD type = 0, size = sizeof data;
    if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data, &size) != ERROR_SUCCESS) return false;
    return type == REG_BINARY && size > 0 && (data[0] & 1) != 0;
}

base::Result<void> delete_value(const wchar_t* key_path, const std::wstring& name) {
    Key key;
    LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_SET_VALUE, key.put());
    if (status == ERROR_FILE_NOT_FOUND) return {};
    ZEL_TRY(check_registry(status, "cannot open the start-up list"));
    status = ::RegDeleteValueW(key.get(), name.c_str());
    if (status == ERROR_FILE_NOT_FOUND) return {};
    return check_registry(status, "cannot change the start-up list");
}

}  // namespace

base::Result<void> enable_autostart(const AutostartEntry& entry) {
    if (!entry.executable.is_absolute()) return base::fail("the program to start at login needs an absolute path");
    auto name = value_name(entry.id);
    if (!name) return base::failure_of(name);
    auto command = command_of(entry);
    if (!command) return base::failure_of(command);
    Key key;
    ZEL_TRY(check_registry(::RegCreateKeyExW(HKEY_CURRENT_USER, run_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                             key.put(), nullptr),
                           "cannot open the start-up list"));
    const DWORD bytes = static_cast<DWORD>((command->size() + 1) * sizeof(wchar_t));
    ZEL_TRY(check_registry(::RegSetValueExW(key.get(), name->c_str(), 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(command->c_str()), bytes),
                           "cannot change the start-up list"));
    return delete_value(approved_key, *name);
}

base::Result<void> disable_autostart(std::string_view id) {
    auto name = value_name(id);
    if (!name) return base::failure_of(name);
    return delete_value(run_key, *name);
}

base::Result<bool> autostart_enabled(const AutostartEntry& entry) {
    auto name = value_name(entry.id);
    if (!name) return base::failure_of(name);
    auto command = command_of(entry);
    if (!command) return base::failure_of(command);
    auto value = read_string(run_key, *name);
    if (!value) return base::failure_of(value);
    // A value that starts another command line is not this application's.
    return value->has_value() && **value == *command && !switched_off(*name);
}

}  // namespace platform
