// Test double of the event collector qelvo.dll: exports the collector's 34
// entry points, records every call in a journal and fails chosen calls on
// request (see qelvo_double_control.h for the journal's format).
#define QELVO_DOUBLE_API __declspec(dllexport)
#include "qelvo_double_control.h"

#include "common/text_utils.h"
#include "qelvo/entry_points.h"
#include "common/runtime_unload.h"

#include <windows.h>

#include <atomic>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

// A variant that withholds one export renames it here, after every system
// header, so that the list below exports it under another name.
#if __has_include("qelvo_double_withheld.h")
#include "qelvo_double_withheld.h"
#endif

QELVO_ENTRY_POINTS(QELVO_DECLARE_EXPORT)

namespace {

// One index per entry point, and the name the journal shows for it.
enum class entry : std::size_t {
// The enumerators follow the order of the entry point list from 0, so an entry's value is its
// index into entry_names, counts and rules. The extra last one, count, is therefore the number of
// entries and must stay last.
#define QELVO_DOUBLE_ENTRY_INDEX(name, result, parameters) name,
    QELVO_ENTRY_POINTS(QELVO_DOUBLE_ENTRY_INDEX)
#undef QELVO_DOUBLE_ENTRY_INDEX
        count
};

// Built from the same list as the enum, so reordering or extending that list keeps names and
// indexes in step. The assertion below compares only the number of names, not their order.
constexpr const char* entry_names[] = {
#define QELVO_DOUBLE_ENTRY_NAME(name, result, parameters) #name,
    QELVO_ENTRY_POINTS(QELVO_DOUBLE_ENTRY_NAME)
#undef QELVO_DOUBLE_ENTRY_NAME
};
constexpr std::size_t entry_count = static_cast<std::size_t>(entry::count);
static_assert(sizeof entry_names / sizeof entry_names[0] == entry_count, "one name per entry point");

// The flag is separate because an nth of 0 is a valid rule: it fails every call. The result keeps
// 64 bits here; calls that return a status use only the low 32.
struct failure_rule {
    bool set = false;
    std::uint32_t nth = 0;
    std::uint64_t result = 0;
};

// Everything the double remembers; kept for the life of the process.
struct recorder {
    std::string journal;
    // Calls per entry point since the last reset, failed ones included. A rule's nth is compared
    // with these.
    std::uint32_t counts[entry_count] = {};
    failure_rule rules[entry_count];
    bool set_error_on_fail = false;
    DWORD error_on_fail = 0;
    // Only handles made since the last reset are in here; destroying one does not take it out.
    std::unordered_map<std::uintptr_t, std::uint32_t> numbers; // handle value -> #n
    std::uint32_t handles_numbered = 0;
};

// Guards the recorder and handle_values_made. A call object holds it from construction to
// destruction, and an SRW lock cannot be taken twice by one thread, so code running under a call
// must not enter another entry point or steering function.
SRWLOCK recorder_lock = SRWLOCK_INIT;
// What Init calls first (qelvo_double_on_init).
std::atomic<qelvo_double::init_hook_fn> init_hook{nullptr};
std::atomic<void*> init_hook_context{nullptr};
// Handle values are never reused, not even across a reset.
std::uintptr_t handle_values_made = 0;

// The first use allocates and may throw. The static then stays uninitialised and the next use
// tries again, which is why the users of state() wrap it in a try block.
recorder& state() {
    // Never destroyed: the journal must not go away while the process runs.
    static recorder* const instance = new recorder();
    return *instance;
}

// Exact, case-sensitive search. A null or unknown name gives entry_count, one past the last valid
// index, which callers must test before indexing.
std::size_t index_of(const char* name) noexcept {
    if (name == nullptr) return entry_count;
    for (std::size_t i = 0; i < entry_count; ++i)
        if (std::strcmp(entry_names[i], name) == 0) return i;
    return entry_count;
}

std::string hex(std::uintptr_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%" PRIxPTR, value);
    return buffer;
}

// Null has to be caught here, since building a std::string from a null pointer is undefined.
std::string text(const char* value) { return value != nullptr ? std::string(value) : std::string("(null)"); }

std::string text(const wchar_t* value) {
    if (value == nullptr) return "(null)";
    return orvik::utf16_to_utf8(value);
}

// An argument has to have one of these three types exactly; a plain int would convert equally well
// to each and make the call ambiguous.
std::string number(std::int64_t value) { return std::to_string(value); }
std::string number(std::uint64_t value) { return std::to_string(value); }
std::string number(std::uint32_t value) { return std::to_string(value); }

// Seventeen significant digits are enough to read the same double back, at the price of longer
// text: 0.1 appears as 0.10000000000000001.
std::string real(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// Shows the address alone and never reads through it, so callers may pass pointers to anything.
std::string pointer(const void* value) {
    return value != nullptr ? hex(reinterpret_cast<std::uintptr_t>(value)) : std::string("null");
}

// One call into the double: holds the lock, counts the call, decides whether
// it fails and restores (or sets) the thread's last-error value at the end.
class call final {
public:
    // The last-error value is read in the initialiser list, before the lock and the recorder's
    // allocations can change it. The lock taken in the body is kept until the destructor, so one
    // call's count, decision and journal line cannot mix with another thread's.
    explicit call(entry which) noexcept : which_(static_cast<std::size_t>(which)), saved_error_(::GetLastError()) {
        ::AcquireSRWLockExclusive(&recorder_lock);
        try {
            recorder& r = state();
            // Counted before the rule is looked at, so the first call after a reset has ordinal 1.
            const std::uint32_t ordinal = ++r.counts[which_];
            const failure_rule& rule = r.rules[which_];
            // With nth 3, calls 1 and 2 succeed, call 3 fails and call 4 succeeds again; with nth
            // 0 they all fail.
            failing_ = rule.set && (rule.nth == 0 || rule.nth == ordinal);
            fail_result_ = rule.result;
        } catch (...) {
            // Without a recorder nothing is recorded; the call still answers.
        }
    }

    // The error value is chosen while the lock still protects the recorder, but set as the very
    // last step, after the release. Locals declared after the call object are destroyed before it,
    // so freeing their memory cannot disturb the value the caller sees.
    ~call() {
        bool set_error = false;
        DWORD error = saved_error_;
        try {
            recorder& r = state();
            if (failing_ && r.set_error_on_fail) {
                set_error = true;
                error = r.error_on_fail;
            }
        } catch (...) {
        }
        ::ReleaseSRWLockExclusive(&recorder_lock);
        ::SetLastError(set_error ? error : saved_error_);
    }

    // A copy would release the lock a second time.
    call(const call&) = delete;
    call& operator=(const call&) = delete;

    [[nodiscard]] bool failing() const noexcept { return failing_; }

    // The status this call returns: the rule's result when it fails, else 0.
    [[nodiscard]] std::uint32_t status() const noexcept {
        // The upper half of the rule's result is dropped: 0x100000005 comes back as 5.
        return failing_ ? static_cast<std::uint32_t>(fail_result_) : 0;
    }

    // A new handle, or null when the call fails.
    [[nodiscard]] qelvo::handle new_handle() noexcept {
        // A failing creator returns null whatever result its rule holds.
        if (failing_) return nullptr;
        try {
            // The first handle is 0x7a0010, the next 0x7a0020. These are plain numbers with no
            // object behind them and must not be dereferenced.
            const std::uintptr_t value = 0x7a0000 + 16 * ++handle_values_made;
            recorder& r = state();
            // Numbers restart after a reset while values go on: after two handles and a reset, the
            // next one is 0x7a0030 but is shown as #1. This keeps journals comparable between
            // tests.
            r.numbers.emplace(value, ++r.handles_numbered);
            return reinterpret_cast<qelvo::handle>(value);
        } catch (...) {
            // Reached when the handle could not be numbered; the caller gets null rather than a
            // handle the journal does not know.
            return nullptr;
        }
    }

    // The journal's form of a handle.
    [[nodiscard]] std::string handle(qelvo::handle value) const {
        // Reads the recorder without locking, so it relies on the lock this object holds. It can
        // throw, so it is used inside a try block or inside the callable given to record.
        if (value == nullptr) return "null";
        const auto found = state().numbers.find(reinterpret_cast<std::uintptr_t>(value));
        // A value not made since the last reset keeps its raw form, such as ?0x7a0010, so a stale
        // or foreign handle stands out.
        if (found == state().numbers.end()) return "?" + hex(reinterpret_cast<std::uintptr_t>(value));
        return "#" + std::to_string(found->second);
    }

    // Appends "<Name>(<arguments>)" and, when given, " -> <result>".
    template <typename Line>
    void record(Line&& line) noexcept {
        // The line arrives as a callable so that its strings are built inside this try block; an
        // exception from them would otherwise leave through a C entry point.
        try {
            std::string& journal = state().journal;
            journal += entry_names[which_];
            journal += line();
            journal += '\n';
        } catch (...) {
            // A line that cannot be built is left out.
        }
    }

private:
    std::size_t which_;
    DWORD saved_error_;
    bool failing_ = false;
    std::uint64_t fail_result_ = 0;
};

// Reads all four fields whatever the size field says, so a descriptor that is not null must be
// complete.
std::string descriptor_text(const qelvo::event_descriptor* d) {
    if (d == nullptr) return "null";
    return "size=" + number(d->size) + ", version=" + text(d->version) + ", name=" + text(d->name) +
           ", reserved=" + number(d->reserved);
}

std::string descriptor_text(const qelvo::event_descriptor_a* d) {
    if (d == nullptr) return "null";
    return "size=" + number(d->size) + ", version=" + text(d->version) + ", name=" + text(d->name) +
           ", reserved=" + number(d->reserved);
}

// Status calls whose result the product reads (Init, InitEx, SubmitEvent):
// records "(<arguments>) -> <status>" and returns the status.
#define QELVO_DOUBLE_STATUS(which, arguments)                                          \
    call c(entry::which);                                                              \
    const std::uint32_t result = c.status();                                           \
    c.record([&] { return "(" + std::string(arguments) + ") -> " + number(result); }); \
    return result

// Other status calls: the status is shown only when it is not 0.
#define QELVO_DOUBLE_STATUS_QUIET(which, arguments)                                                                    \
    call c(entry::which);                                                                                              \
    const std::uint32_t result = c.status();                                                                           \
    c.record(                                                                                                          \
        [&] { return "(" + std::string(arguments) + ")" + (result != 0 ? " -> " + number(result) : std::string()); }); \
    return result

// Creating calls: records "(<arguments>) -> <handle>" and returns the handle.
#define QELVO_DOUBLE_CREATE(which, arguments)                                            \
    call c(entry::which);                                                                \
    const qelvo::handle result = c.new_handle();                                         \
    c.record([&] { return "(" + std::string(arguments) + ") -> " + c.handle(result); }); \
    return result

} // namespace

extern "C" {

std::uint32_t Init(void) {
    // Runs before the call object takes the lock, so the hook may use the steering functions
    // without deadlock. A failure rule it sets already applies to this very Init, and a last-error
    // value it leaves is the one the call restores.
    if (const qelvo_double::init_hook_fn hook = init_hook.load()) hook(init_hook_context.load());
    QELVO_DOUBLE_STATUS(Init, "");
}

// Does not run the init hook; only Init does.
std::uint32_t InitEx(const char* settings) { QELVO_DOUBLE_STATUS(InitEx, text(settings)); }

std::uint32_t RegisterCallbackA(const char* name, void* callback, void* context) {
    // The callback is neither kept nor called; only its address reaches the journal.
    QELVO_DOUBLE_STATUS_QUIET(RegisterCallbackA, text(name) + ", " + pointer(callback) + ", " + pointer(context));
}

std::uint32_t SetOptionA(const char* key, const char* value) {
    // With a rule for the second call and result 5, the first line ends after the closing
    // parenthesis and the second ends in " -> 5".
    QELVO_DOUBLE_STATUS_QUIET(SetOptionA, text(key) + ", " + text(value));
}

std::uint32_t SetOptionVarLenA(const char* key, const void* data, std::uint32_t size) {
    // Only the address and size are recorded; the bytes themselves are not read.
    QELVO_DOUBLE_STATUS_QUIET(SetOptionVarLenA, text(key) + ", " + pointer(data) + ", " + number(size));
}

std::uint32_t OverWriteReservedKeyInt64A(const char* key, std::int64_t value) {
    QELVO_DOUBLE_STATUS_QUIET(OverWriteReservedKeyInt64A, text(key) + ", " + number(value));
}

std::uint32_t OverWriteReservedKeyInt64W(const wchar_t* key, std::int64_t value) {
    QELVO_DOUBLE_STATUS_QUIET(OverWriteReservedKeyInt64W, text(key) + ", " + number(value));
}

std::uint32_t OverWriteReservedKeyStringA(const char* key, const char* value) {
    QELVO_DOUBLE_STATUS_QUIET(OverWriteReservedKeyStringA, text(key) + ", " + text(value));
}

std::uint32_t OverWriteReservedKeyStringW(const wchar_t* key, const wchar_t* value) {
    QELVO_DOUBLE_STATUS_QUIET(OverWriteReservedKeyStringW, text(key) + ", " + text(value));
}

qelvo::handle CreateEcEventW(const qelvo::event_descriptor* descriptor) {
    // A successful call ends its line in a number such as "-> #1", a failing one in "-> null".
    QELVO_DOUBLE_CREATE(CreateEcEventW, descriptor_text(descriptor));
}

qelvo::handle CreateEcEventA(const qelvo::event_descriptor_a* descriptor) {
    QELVO_DOUBLE_CREATE(CreateEcEventA, descriptor_text(descriptor));
}

std::uint32_t AddKeyValueEventW(qelvo::handle event, const wchar_t* key, const wchar_t* value) {
    // The c here is the call object the macro declares. The argument text is evaluated after that
    // object exists, so it can look handles up under the lock.
    QELVO_DOUBLE_STATUS_QUIET(AddKeyValueEventW, c.handle(event) + ", " + text(key) + ", " + text(value));
}

std::uint32_t AddKeyValueEventA(qelvo::handle event, const char* key, const char* value) {
    QELVO_DOUBLE_STATUS_QUIET(AddKeyValueEventA, c.handle(event) + ", " + text(key) + ", " + text(value));
}

std::uint32_t AddKeyValueEventInt64W(qelvo::handle event, const wchar_t* key, std::int64_t value) {
    QELVO_DOUBLE_STATUS_QUIET(AddKeyValueEventInt64W, c.handle(event) + ", " + text(key) + ", " + number(value));
}

std::uint32_t AddKeyValueEventInt64A(qelvo::handle event, const char* key, std::int64_t value) {
    QELVO_DOUBLE_STATUS_QUIET(AddKeyValueEventInt64A, c.handle(event) + ", " + text(key) + ", " + number(value));
}

std::uint32_t AddKeyValueEventDoubleW(qelvo::handle event, const wchar_t* key, double value) {
    QELVO_DOUBLE_STATUS_QUIET(AddKeyValueEventDoubleW, c.handle(event) + ", " + text(key) + ", " + real(value));
}

std::uint32_t AddKeyValueEventDoubleA(qelvo::handle event, const char* key, double value) {
    QELVO_DOUBLE_STATUS_QUIET(AddKeyValueEventDoubleA, c.handle(event) + ", " + text(key) + ", " + real(value));
}

// Events, child events and arrays share one numbering: an event followed by a child event gives #1
// and #2.
qelvo::handle CreateChildEvent(void) { QELVO_DOUBLE_CREATE(CreateChildEvent, ""); }

qelvo::handle CreateArrayOfStrings(void) { QELVO_DOUBLE_CREATE(CreateArrayOfStrings, ""); }

qelvo::handle CreateArrayOfEvents(void) { QELVO_DOUBLE_CREATE(CreateArrayOfEvents, ""); }

std::uint32_t AppendEventToArray(qelvo::handle array, qelvo::handle child) {
    // Nothing is attached to the array; the relation exists only as this journal line, and both
    // handles stay usable.
    QELVO_DOUBLE_STATUS_QUIET(AppendEventToArray, c.handle(array) + ", " + c.handle(child));
}

std::uint32_t AppendIntegerToArray(qelvo::handle array, std::int64_t value) {
    QELVO_DOUBLE_STATUS_QUIET(AppendIntegerToArray, c.handle(array) + ", " + number(value));
}

std::uint32_t AppendStringToArrayA(qelvo::handle array, const char* value) {
    QELVO_DOUBLE_STATUS_QUIET(AppendStringToArrayA, c.handle(array) + ", " + text(value));
}

std::uint32_t AppendStringToArrayW(qelvo::handle array, const wchar_t* value) {
    QELVO_DOUBLE_STATUS_QUIET(AppendStringToArrayW, c.handle(array) + ", " + text(value));
}

std::uint32_t AppendValueToParentW(qelvo::handle parent, const wchar_t* key, qelvo::handle value) {
    QELVO_DOUBLE_STATUS_QUIET(AppendValueToParentW, c.handle(parent) + ", " + text(key) + ", " + c.handle(value));
}

std::uint32_t ReloadCommonFields(void) { QELVO_DOUBLE_STATUS_QUIET(ReloadCommonFields, ""); }

std::uint32_t ApplySettingsOnTheFly(const char* settings) {
    QELVO_DOUBLE_STATUS_QUIET(ApplySettingsOnTheFly, text(settings));
}

std::uint32_t AppendValueToParentA(qelvo::handle parent, const char* key, qelvo::handle value) {
    QELVO_DOUBLE_STATUS_QUIET(AppendValueToParentA, c.handle(parent) + ", " + text(key) + ", " + c.handle(value));
}

// Written out without a macro because the returned text is made from the handle's own journal
// form: the event shown as #12 yields the string "#12". The caller owns it and gives it back
// through FreeEventTextA.
char* GetEventTextA(qelvo::handle event) {
    call c(entry::GetEventTextA);
    char* result = nullptr;
    std::string name;
    try {
        name = c.handle(event);
        // The journal form is never empty, so front() is valid here. A null handle starts with n
        // and an unknown one with a question mark, so both give a null result.
        if (!c.failing() && name.front() == '#') {
            // Allocated with malloc to match the free in FreeEventTextA; the extra byte holds the
            // terminator, so "#12" takes 4 bytes.
            result = static_cast<char*>(std::malloc(name.size() + 1));
            if (result != nullptr) std::memcpy(result, name.c_str(), name.size() + 1);
        }
    } catch (...) {
        result = nullptr;
    }
    c.record([&] { return "(" + name + ") -> " + (result != nullptr ? std::string(result) : std::string("null")); });
    return result;
}

void FreeEventTextA(char* text_to_free) {
    call c(entry::FreeEventTextA);
    // The line must be recorded before the free, as it reads the text. Null is allowed: it is
    // shown as (null), and free ignores it.
    c.record([&] { return "(" + text(text_to_free) + ")"; });
    std::free(text_to_free);
}

std::uint32_t SubmitEvent(qelvo::handle event, std::uint32_t flags, std::uint32_t reserved) {
    // The status is journalled even when it is 0. Submitting does not use up the handle.
    QELVO_DOUBLE_STATUS(SubmitEvent, c.handle(event) + ", " + number(flags) + ", " + number(reserved));
}

void DestroyEvent(qelvo::handle object) {
    call c(entry::DestroyEvent);
    // The handle keeps its number, so a later use or a second destroy still shows the same #n.
    // With no status to return, a failure rule here can only change the last-error value.
    c.record([&] { return "(" + c.handle(object) + ")"; });
}

std::uint32_t UnregisterCallbackA(const char* name) { QELVO_DOUBLE_STATUS_QUIET(UnregisterCallbackA, text(name)); }

void Uninit(void) {
    // Clears nothing: journal, counts, rules and handles outlive it until a reset.
    call c(entry::Uninit);
    c.record([] { return std::string("()"); });
}

// Steering and reading the double.

void qelvo_double_reset(void) {
    ::AcquireSRWLockExclusive(&recorder_lock);
    try {
        recorder& r = state();
        // Pointers returned earlier by qelvo_double_journal must not be used after this.
        r.journal.clear();
        r.journal.shrink_to_fit();
        for (auto& count : r.counts) count = 0;
        for (auto& rule : r.rules) rule = failure_rule{};
        r.set_error_on_fail = false;
        r.error_on_fail = 0;
        // Older handles become unknown from here on. As handle_values_made is not reset, no new
        // handle can take one of their values and be mistaken for it.
        r.numbers.clear();
        r.handles_numbered = 0;
    } catch (...) {
    }
    ::ReleaseSRWLockExclusive(&recorder_lock);
    // The hook lives in atomics outside the lock, so it is cleared separately.
    qelvo_double_on_init(nullptr, nullptr);
}

void qelvo_double_on_init(qelvo_double::init_hook_fn hook, void* context) {
    // The context is stored first, so that where no hook was set before, an Init on another thread
    // that sees the new hook also finds its context.
    init_hook_context.store(context);
    init_hook.store(hook);
}

void qelvo_double_fail(const char* entry_point, std::uint32_t nth, std::uint64_t result) {
    const std::size_t index = index_of(entry_point);
    // A misspelt entry point is ignored without a sign, so a rule that never fires may just have a
    // wrong name.
    if (index == entry_count) return;
    ::AcquireSRWLockExclusive(&recorder_lock);
    try {
        // Each entry point has one rule, and a new one replaces it. The nth counts from the last
        // reset, not from here: after two calls, 3 hits the next one and 1 can no longer match.
        state().rules[index] = failure_rule{true, nth, result};
    } catch (...) {
    }
    ::ReleaseSRWLockExclusive(&recorder_lock);
}

void qelvo_double_set_last_error_on_fail(DWORD error) {
    ::AcquireSRWLockExclusive(&recorder_lock);
    try {
        // Holds for failing calls of all entry points until the next reset. The flag is needed
        // because 0 is a usable error value.
        state().set_error_on_fail = true;
        state().error_on_fail = error;
    } catch (...) {
    }
    ::ReleaseSRWLockExclusive(&recorder_lock);
}

const char* qelvo_double_journal(void) {
    const char* journal = "";
    ::AcquireSRWLockExclusive(&recorder_lock);
    try {
        // Points into the live string, and the lock is released before the caller reads it. The
        // next recorded call or a reset may move or empty the text, so read or copy it while no
        // other call can run.
        journal = state().journal.c_str();
    } catch (...) {
    }
    ::ReleaseSRWLockExclusive(&recorder_lock);
    return journal;
}

std::uint32_t qelvo_double_count(const char* entry_point) {
    const std::size_t index = index_of(entry_point);
    // An unknown name gives 0, the same as an entry point that was not called.
    if (index == entry_count) return 0;
    std::uint32_t count = 0;
    ::AcquireSRWLockExclusive(&recorder_lock);
    try {
        count = state().counts[index];
    } catch (...) {
    }
    ::ReleaseSRWLockExclusive(&recorder_lock);
    return count;
}

} // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    orvik::release_runtime_on_unload(reason, reserved);
    // The loader heeds this only on process attach, where FALSE would make the load fail.
    return TRUE;
}
