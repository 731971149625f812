// qelvo.dll, the reference event collector: keeps each event as a tree and,
// on SubmitEvent, appends it as one line of JSON to the spool file
// events.jsonl. The spool folder is QELVO_SPOOL_DIR when that is set, else
// the folder qelvo-spool beside this library.
//
// Status codes: 0 success; 21 (ERROR_NOT_READY) before Init or after Uninit;
// 6 (ERROR_INVALID_HANDLE) for a handle this collector does not know; 87
// (ERROR_INVALID_PARAMETER) for a null text, a handle of the wrong kind, an
// append that would make a cycle, a non-finite double or submit arguments
// other than (16, 0); 8 when memory runs out; a spool write failure returns
// the system's error code. A failing call also leaves its code as the
// thread's last-error value. No exception leaves an entry point.
#include "event_tree.h"
#include "qelvo/entry_points.h"
#include "common/runtime_unload.h"
#include "common/text_utils.h"
#include "standin_text.h"
#include "orvik/win/win_resource.h"

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>

QELVO_ENTRY_POINTS(QELVO_DECLARE_EXPORT)

namespace {

using qelvo_ref::item;
using qelvo_ref::node;
using qelvo_ref::node_kind;
using qelvo_ref::node_ptr;

constexpr wchar_t spool_variable[] = L"QELVO_SPOOL_DIR";
constexpr wchar_t spool_folder_name[] = L"qelvo-spool";
constexpr wchar_t spool_file_name[] = L"events.jsonl";

// Everything the collector holds between Init and Uninit.
struct collector_state {
    std::unordered_map<std::uintptr_t, node_ptr> handles;
};

SRWLOCK state_lock = SRWLOCK_INIT;
collector_state* state = nullptr;
// Handle numbers are never reused, not even across Uninit, so a stale handle
// never names a newer object.
std::uintptr_t handles_made = 0;

class exclusive_lock final {
public:
    exclusive_lock() noexcept { ::AcquireSRWLockExclusive(&state_lock); }
    ~exclusive_lock() { ::ReleaseSRWLockExclusive(&state_lock); }
    exclusive_lock(const exclusive_lock&) = delete;
    exclusive_lock& operator=(const exclusive_lock&) = delete;
};

// A status for the caller, also left as the thread's last-error value.
std::uint32_t fail(std::uint32_t status) noexcept {
    ::SetLastError(status);
    return status;
}

qelvo::handle fail_handle(std::uint32_t status) noexcept {
    ::SetLastError(status);
    return nullptr;
}

// Runs `body` (which returns a status) so that no exception escapes.
template <typename Body>
std::uint32_t guarded(Body&& body) noexcept {
    try {
        const std::uint32_t status = body();
        return status == ERROR_SUCCESS ? status : fail(status);
    } catch (const std::bad_alloc&) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        return fail(ERROR_INTERNAL_ERROR);
    }
}

// The node of a handle, or null when the collector is not ready or does not
// know it. Call with the lock held.
node* find_node(qelvo::handle handle, std::uint32_t& status) noexcept {
    if (state == nullptr) {
        status = ERROR_NOT_READY;
        return nullptr;
    }
    const auto found = state->handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (handle == nullptr || found == state->handles.end()) {
        status = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    status = ERROR_SUCCESS;
    return found->second.get();
}

node_ptr find_shared(qelvo::handle handle, std::uint32_t& status) {
    if (find_node(handle, status) == nullptr) return nullptr;
    return state->handles.at(reinterpret_cast<std::uintptr_t>(handle));
}

// A new node and its handle; null when the collector is not ready.
qelvo::handle make_node(node_kind kind, std::string name = {}, std::string schema = {}) noexcept {
    try {
        exclusive_lock lock;
        if (state == nullptr) return fail_handle(ERROR_NOT_READY);
        auto created = std::make_shared<node>(kind);
        created->name = std::move(name);
        created->schema = std::move(schema);
        const std::uintptr_t value = 0x10000 + 16 * ++handles_made;
        state->handles.emplace(value, std::move(created));
        return reinterpret_cast<qelvo::handle>(value);
    } catch (const std::bad_alloc&) {
        return fail_handle(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        return fail_handle(ERROR_INTERNAL_ERROR);
    }
}

// Text of a narrow argument: UTF-8, with invalid sequences replaced.
std::string narrow_text(const char* text) { return orvik::utf16_to_utf8(orvik::utf8_to_utf16(text)); }

std::uint32_t add_field(qelvo::handle event, std::string key, item value) {
    exclusive_lock lock;
    std::uint32_t status = ERROR_SUCCESS;
    node* target = find_node(event, status);
    if (target == nullptr) return status;
    if (target->kind == node_kind::array) return ERROR_INVALID_PARAMETER;
    target->fields.emplace_back(std::move(key), std::move(value));
    return ERROR_SUCCESS;
}

std::uint32_t add_element(qelvo::handle array, item value) {
    exclusive_lock lock;
    std::uint32_t status = ERROR_SUCCESS;
    node* target = find_node(array, status);
    if (target == nullptr) return status;
    if (target->kind != node_kind::array) return ERROR_INVALID_PARAMETER;
    target->elements.push_back(std::move(value));
    return ERROR_SUCCESS;
}

std::uint32_t append_to_parent(qelvo::handle parent, std::string key, qelvo::handle value) {
    exclusive_lock lock;
    std::uint32_t status = ERROR_SUCCESS;
    node* target = find_node(parent, status);
    if (target == nullptr) return status;
    node_ptr child = find_shared(value, status);
    if (child == nullptr) return status;
    if (target->kind == node_kind::array || child->kind == node_kind::event) return ERROR_INVALID_PARAMETER;
    if (qelvo_ref::reaches(*child, target)) return ERROR_INVALID_PARAMETER;
    target->fields.emplace_back(std::move(key), std::move(child));
    return ERROR_SUCCESS;
}

std::uint32_t ready_or_not() noexcept {
    exclusive_lock lock;
    return state != nullptr ? ERROR_SUCCESS : ERROR_NOT_READY;
}

// The JSON text of a node, or false with a status.
bool event_text(qelvo::handle handle, std::string& text, std::uint32_t& status) {
    exclusive_lock lock;
    const node* found = find_node(handle, status);
    if (found == nullptr) return false;
    text = qelvo_ref::to_json(*found).serialize();
    return true;
}

std::wstring spool_folder() {
    const std::optional<std::wstring> named = zvstandin::environment_variable(spool_variable);
    if (named && !named->empty()) return *named;
    return orvik::directory_part(orvik::module_path(orvik::this_module())) + L"\\" + spool_folder_name;
}

// The byte of the spool file that writers lock around each append: far past
// any end the file will ever have, so the lock never covers data and readers
// are never refused.
constexpr ULONGLONG spool_lock_offset = 1ULL << 62;

// An exclusive lock on the spool's lock byte, held for the length of a scope.
// It is tied to the file itself, however its path was spelled, and goes when
// the handle closes, also when the process dies holding it.
class spool_lock final {
public:
    // Waits for the lock; error() tells whether it was taken.
    explicit spool_lock(HANDLE file) noexcept : file_(file) {
        OVERLAPPED at = lock_byte();
        if (!::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at))
            error_ = orvik::win::last_error_or(ERROR_LOCK_VIOLATION);
    }
    ~spool_lock() {
        if (error_ != ERROR_SUCCESS) return;
        OVERLAPPED at = lock_byte();
        ::UnlockFileEx(file_, 0, 1, 0, &at);
    }
    spool_lock(const spool_lock&) = delete;
    spool_lock& operator=(const spool_lock&) = delete;

    [[nodiscard]] DWORD error() const noexcept { return error_; }

private:
    static OVERLAPPED lock_byte() noexcept {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(spool_lock_offset);
        at.OffsetHigh = static_cast<DWORD>(spool_lock_offset >> 32);
        return at;
    }

    HANDLE file_;
    DWORD error_ = ERROR_SUCCESS;
};

// Appends one line to the spool file with a single write, under the spool's
// lock, and flushes it. Appends with FILE_APPEND_DATA alone are not atomic
// across processes (under Wine concurrent lines tear or overwrite each
// other); the lock serialises every collector that writes this file.
std::uint32_t append_to_spool(const std::string& line) {
    const std::wstring folder = spool_folder();
    if (!::CreateDirectoryW(folder.c_str(), nullptr)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS) return error != 0 ? error : ERROR_PATH_NOT_FOUND;
    }
    const std::wstring path = folder + L"\\" + spool_file_name;
    // Without FILE_WRITE_DATA every write goes to the end of the file;
    // FILE_READ_DATA is there because LockFileEx needs a data right.
    orvik::win::unique_hfile file(::CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return orvik::win::last_error_or(ERROR_OPEN_FAILED);
    {
        const spool_lock lock(file.get());
        if (lock.error() != ERROR_SUCCESS) return lock.error();
        DWORD written = 0;
        if (!::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
            return orvik::win::last_error_or(ERROR_WRITE_FAULT);
        if (written != line.size()) return ERROR_WRITE_FAULT;
    }
    // The line is in place for the next writer; the flush needs no lock.
    if (!::FlushFileBuffers(file.get())) return orvik::win::last_error_or(ERROR_WRITE_FAULT);
    return ERROR_SUCCESS;
}

} // namespace

extern "C" {

std::uint32_t Init(void) {
    return guarded([] {
        exclusive_lock lock;
        if (state == nullptr) state = new collector_state();
        return std::uint32_t{ERROR_SUCCESS};
    });
}

std::uint32_t InitEx(const char*) { return Init(); }

std::uint32_t RegisterCallbackA(const char* name, void*, void*) {
    return guarded([&] { return name != nullptr ? ready_or_not() : std::uint32_t{ERROR_INVALID_PARAMETER}; });
}

std::uint32_t SetOptionA(const char* key, const char*) {
    return guarded([&] { return key != nullptr ? ready_or_not() : std::uint32_t{ERROR_INVALID_PARAMETER}; });
}

std::uint32_t SetOptionVarLenA(const char* key, const void*, std::uint32_t) {
    return guarded([&] { return key != nullptr ? ready_or_not() : std::uint32_t{ERROR_INVALID_PARAMETER}; });
}

std::uint32_t OverWriteReservedKeyInt64A(const char* key, std::int64_t) {
    return guarded([&] { return key != nullptr ? ready_or_not() : std::uint32_t{ERROR_INVALID_PARAMETER}; });
}

std::uint32_t OverWriteReservedKeyInt64W(const wchar_t* key, std::int64_t) {
    return guarded([&] { return key != nullptr ? ready_or_not() : std::uint32_t{ERROR_INVALID_PARAMETER}; });
}

std::uint32_t OverWriteReservedKeyStringA(const char* key, const char* value) {
    return guarded(
        [&] { return key != nullptr && value != nullptr ? ready_or_not() : std::uint32_t{ERROR_INVALID_PARAMETER}; });
}

std::uint32_t OverWriteReservedKeyStringW(const wchar_t* key, const wchar_t* value) {
    return guarded(
        [&] { return key != nullptr && value != nullptr ? ready_or_not() : std::uint32_t{ERROR_INVALID_PARAMETER}; });
}

qelvo::handle CreateEcEventW(const qelvo::event_descriptor* descriptor) {
    if (descriptor == nullptr || descriptor->size != sizeof(qelvo::event_descriptor) ||
        descriptor->version == nullptr || descriptor->name == nullptr)
        return fail_handle(ERROR_INVALID_PARAMETER);
    try {
        return make_node(node_kind::event, orvik::utf16_to_utf8(descriptor->name),
                         orvik::utf16_to_utf8(descriptor->version));
    } catch (...) {
        return fail_handle(ERROR_NOT_ENOUGH_MEMORY);
    }
}

qelvo::handle CreateEcEventA(const qelvo::event_descriptor_a* descriptor) {
    if (descriptor == nullptr || descriptor->size != sizeof(qelvo::event_descriptor_a) ||
        descriptor->version == nullptr || descriptor->name == nullptr)
        return fail_handle(ERROR_INVALID_PARAMETER);
    try {
        return make_node(node_kind::event, narrow_text(descriptor->name), narrow_text(descriptor->version));
    } catch (...) {
        return fail_handle(ERROR_NOT_ENOUGH_MEMORY);
    }
}

std::uint32_t AddKeyValueEventW(qelvo::handle event, const wchar_t* key, const wchar_t* value) {
    return guarded([&] {
        if (key == nullptr || value == nullptr) return std::uint32_t{ERROR_INVALID_PARAMETER};
        return add_field(event, orvik::utf16_to_utf8(key), orvik::utf16_to_utf8(value));
    });
}

std::uint32_t AddKeyValueEventA(qelvo::handle event, const char* key, const char* value) {
    return guarded([&] {
        if (key == nullptr || value == nullptr) return std::uint32_t{ERROR_INVALID_PARAMETER};
        return add_field(event, narrow_text(key), narrow_text(value));
    });
}

std::uint32_t AddKeyValueEventInt64W(qelvo::handle event, const wchar_t* key, std::int64_t value) {
    return guarded([&] {
        if (key == nullptr) return std::uint32_t{ERROR_INVALID_PARAMETER};
        return add_field(event, orvik::utf16_to_utf8(key), value);
    });
}

std::uint32_t AddKeyValueEventInt64A(qelvo::handle event, const char* key, std::int64_t value) {
    return guarded([&] {
        if (key == nullptr) return std::uint32_t{ERROR_INVALID_PARAMETER};
        return add_field(event, narrow_text(key), value);
    });
}

std::uint32_t AddKeyValueEventDoubleW(qelvo::handle event, const wchar_t* key, double value) {
    return guarded([&] {
        // JSON has no form for NaN or the infinities.
        if (key == nullptr || !std::isfinite(value)) return std::uint32_t{ERROR_INVALID_PARAMETER};
        return add_field(event, orvik::utf16_to_utf8(key), value);
    });
}

std::uint32_t AddKeyValueEventDoubleA(qelvo::handle event, const char* key, double value) {
    return guarded([&] {
        if (key == nullptr || !std::isfinite(value)) return std::uint32_t{ERROR_INVALID_PARAMETER};
        return add_field(event, narrow_text(key), value);
    });
}

qelvo::handle CreateChildEvent(void) { return make_node(node_kind::child_event); }

qelvo::handle CreateArrayOfStrings(void) { return make_node(node_kind::array); }

qelvo::handle CreateArrayOfEvents(void) { return make_node(node_kind::array); }

std::uint32_t AppendEventToArray(qelvo::handle array, qelvo::handle child) {
    return guarded([&] {
        exclusive_lock lock;
        std::uint32_t status = ERROR_SUCCESS;
        node* target = find_node(array, status);
        if (target == nullptr) return status;
        node_ptr element = find_shared(child, status);
        if (element == nullptr) return status;
        if (target->kind != node_kind::array || element->kind != node_kind::child_event)
            return std::uint32_t{ERROR_INVALID_PARAMETER};
        if (qelvo_ref::reaches(*element, target)) return std::uint32_t{ERROR_INVALID_PARAMETER};
        target->elements.emplace_back(std::move(element));
        return std::uint32_t{ERROR_SUCCESS};
    });
}

std::uint32_t AppendIntegerToArray(qelvo::handle array, std::int64_t value) {
    return guarded([&] { return add_element(array, value); });
}

std::uint32_t AppendStringToArrayA(qelvo::handle array, const char* value) {
    return guarded([&] {
        if (value == nullptr) return std::uint32_t{ERROR_INVALID_PARAMETER};
        return add_element(array, narrow_text(value));
    });
}

std::uint32_t AppendStringToArrayW(qelvo::handle array, const wchar_t* value) {
    return guarded([&] {
        if (value == nullptr) return std::uint32_t{ERROR_INVALID_PARAMETER};
        return add_element(array, orvik::utf16_to_utf8(value));
    });
}

std::uint32_t AppendValueToParentW(qelvo::handle parent, const wchar_t* key, qelvo::handle value) {
    return guarded([&] {
        if (key == nullptr) return std::uint32_t{ERROR_INVALID_PARAMETER};
        return append_to_parent(parent, orvik::utf16_to_utf8(key), value);
    });
}

std::uint32_t ReloadCommonFields(void) {
    return guarded([] { return ready_or_not(); });
}

std::uint32_t ApplySettingsOnTheFly(const char*) {
    return guarded([] { return ready_or_not(); });
}

std::uint32_t AppendValueToParentA(qelvo::handle parent, const char* key, qelvo::handle value) {
    return guarded([&] {
        if (key == nullptr) return std::uint32_t{ERROR_INVALID_PARAMETER};
        return append_to_parent(parent, narrow_text(key), value);
    });
}

char* GetEventTextA(qelvo::handle event) {
    char* copy = nullptr;
    const std::uint32_t status = guarded([&] {
        std::string text;
        std::uint32_t result = ERROR_SUCCESS;
        if (!event_text(event, text, result)) return result;
        copy = static_cast<char*>(std::malloc(text.size() + 1));
        if (copy == nullptr) return std::uint32_t{ERROR_NOT_ENOUGH_MEMORY};
        std::memcpy(copy, text.c_str(), text.size() + 1);
        return std::uint32_t{ERROR_SUCCESS};
    });
    return status == ERROR_SUCCESS ? copy : nullptr;
}

void FreeEventTextA(char* text) { std::free(text); }

std::uint32_t SubmitEvent(qelvo::handle event, std::uint32_t flags, std::uint32_t reserved) {
    return guarded([&] {
        std::string line;
        {
            exclusive_lock lock;
            std::uint32_t status = ERROR_SUCCESS;
            const node* found = find_node(event, status);
            if (found == nullptr) return status;
            if (flags != qelvo::submit_flags || reserved != qelvo::submit_reserved || found->kind != node_kind::event)
                return std::uint32_t{ERROR_INVALID_PARAMETER};
            line = qelvo_ref::to_json(*found).serialize();
        }
        line += '\n';
        return append_to_spool(line);
    });
}

void DestroyEvent(qelvo::handle object) {
    // The node itself lives on while a parent still holds it.
    exclusive_lock lock;
    if (state != nullptr && object != nullptr) state->handles.erase(reinterpret_cast<std::uintptr_t>(object));
}

std::uint32_t UnregisterCallbackA(const char* name) {
    return guarded([&] { return name != nullptr ? ready_or_not() : std::uint32_t{ERROR_INVALID_PARAMETER}; });
}

void Uninit(void) {
    collector_state* dropped = nullptr;
    {
        exclusive_lock lock;
        dropped = state;
        state = nullptr;
    }
    // Frees every node that only the handle table still held.
    delete dropped;
}

} // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    orvik::release_runtime_on_unload(reason, reserved);
    return TRUE;
}
