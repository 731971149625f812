// What the MSVC-ABI peers need in place of a C runtime: memory, wide text,
// messages on standard error, the environment and module folders, and the
// reports that let a test tell a wrong answer from a crash.
#pragma once

#include "win32.h"

namespace peer {

// The peer's name, the prefix of its messages ("zvhost", "zvorvik", ...).
// Each peer defines it.
extern const wchar_t name[];

// Exit code of a peer that got an answer across a module boundary which
// breaks the contract. The customer bit keeps it apart from every Windows
// error code and from the module's own results.
inline constexpr win32::DWORD exit_contract_violation = 0x20000BADUL;

size_t length(const wchar_t* text) noexcept;
bool equal(const wchar_t* a, const wchar_t* b) noexcept;

// Heap memory; a failed allocation ends the process with a message.
void* allocate(size_t size) noexcept;
void release(void* memory) noexcept;

// A growing wide text on the heap, always NUL-terminated.
class text final {
public:
    text() noexcept = default;
    explicit text(const wchar_t* initial) noexcept { append(initial); }
    ~text() { release(data_); }
    text(const text&) = delete;
    text& operator=(const text&) = delete;

    text& append(const wchar_t* part) noexcept;
    text& append(const wchar_t* part, size_t count) noexcept;
    text& append_decimal(uint64_t value) noexcept;
    // Hexadecimal with a 0x prefix, at least `digits` digits.
    text& append_hex(uint64_t value, unsigned digits) noexcept;
    // The text in single quotes, or "null" for a null pointer.
    text& append_quoted(const wchar_t* part) noexcept;

    const wchar_t* c_str() const noexcept { return data_ != nullptr ? data_ : L""; }
    size_t size() const noexcept { return size_; }

private:
    wchar_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Writes "<name>: <message>" and a line end to standard error, as UTF-8.
void report(const wchar_t* message) noexcept;

// Reports a broken contract and ends the process with exit_contract_violation.
[[noreturn]] void contract_violation(const wchar_t* message) noexcept;

// Names the call into another module that is under way (null: none), for the
// crash report. Both texts must outlive the call.
void note_call(const wchar_t* operation, const wchar_t* detail) noexcept;

// Makes an unhandled exception print one line with its code, its address and
// the module it happened in (and the call named by note_call), then end the
// process with the exception's code as before; chains to the filter that was
// installed before it. A fault (an exception of error severity) during a call
// named by note_call is reported and ends the process at once, also under a
// debugger, which would otherwise take the unhandled exception silently.
void install_crash_report() noexcept;

// The value of an environment variable (empty text when it is unset).
void environment_variable(const wchar_t* variable, text& value) noexcept;
// The folder of a module's file (null: the executable), without a final "\".
void module_folder(win32::HMODULE module, text& folder) noexcept;

} // namespace peer
