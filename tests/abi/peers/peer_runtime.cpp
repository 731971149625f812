// The peers' runtime: heap, text, messages and the crash report.
#include "peer_runtime.h"

// The global allocation functions, on the process heap.
void* operator new(size_t size) { return peer::allocate(size); }
// allocate ends the process when the heap is exhausted, so neither form of new ever throws or
// hands back null.
void* operator new[](size_t size) { return peer::allocate(size); }
void operator delete(void* memory) noexcept { peer::release(memory); }
void operator delete[](void* memory) noexcept { peer::release(memory); }
// The sized forms ignore the size, since the heap itself knows how large each block is.
void operator delete(void* memory, size_t) noexcept { peer::release(memory); }
void operator delete[](void* memory, size_t) noexcept { peer::release(memory); }

// Called through a table slot whose pure virtual function nobody overrode.
extern "C" int _purecall() { peer::contract_violation(L"a pure virtual function was called."); }

namespace peer {

namespace {

// One pair of notes for the whole process, not one per thread: note_call sets it and both
// exception handlers read it. A null operation means no call is under way.
const wchar_t* noted_operation = nullptr;
const wchar_t* noted_detail = nullptr;
win32::exception_filter previous_filter = nullptr;
bool crash_report_installed = false;

void write_utf8(win32::HANDLE stream, const wchar_t* message, size_t count) noexcept {
    if (count == 0) return;
    const int size = WideCharToMultiByte(win32::cp_utf8, 0, message, static_cast<int>(count), nullptr, 0, nullptr,
                                         nullptr);
    if (size <= 0) return;
    // Takes the block straight from the heap and gives up quietly on failure. allocate would
    // report the failure through report, which comes back here.
    char* bytes = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<size_t>(size)));
    if (bytes == nullptr) return;
    WideCharToMultiByte(win32::cp_utf8, 0, message, static_cast<int>(count), bytes, size, nullptr, nullptr);
    win32::DWORD written = 0;
    WriteFile(stream, bytes, static_cast<win32::DWORD>(size), &written, nullptr);
    HeapFree(GetProcessHeap(), 0, bytes);
}

// "unhandled exception <code> at <address> in <module>[ while calling ...]."
void report_exception(const win32::exception_pointers* exception) noexcept {
    const win32::exception_record* record = exception != nullptr ? exception->record : nullptr;
    text line(L"unhandled exception ");
    if (record != nullptr) {
        // An access violation prints its code as 0xC0000005. The address is padded to 16 digits,
        // the full width of a 64-bit pointer.
        line.append_hex(record->code, 8).append(L" at ").append_hex(reinterpret_cast<uintptr_t>(record->address), 16);
        win32::HMODULE module = nullptr;
        text module_path;
        // An address outside every loaded module makes the lookup fail; module_path then stays
        // empty and the line says "no module". The lookup leaves the module's reference count
        // alone, so there is nothing to free.
        if (record->address != nullptr &&
            GetModuleHandleExW(win32::module_from_address | win32::module_unchanged_count, record->address, &module)) {
            wchar_t path[300];
            const win32::DWORD size = GetModuleFileNameW(module, path, 300);
            if (size > 0 && size < 300) module_path.append(path, size);
        }
        line.append(L" in ").append(module_path.size() > 0 ? module_path.c_str() : L"no module");
    }
    if (noted_operation != nullptr) {
        line.append(L" while calling ").append(noted_operation);
        if (noted_detail != nullptr) line.append(L" for ").append_quoted(noted_detail);
    }
    line.append(L".");
    report(line.c_str());
}

// A fault inside a noted call into another module ends the process at once,
// before a debugger or any handler further up can swallow the report.
win32::LONG ZV_WINAPI on_exception_in_call(win32::exception_pointers* exception) {
    const win32::exception_record* record = exception != nullptr ? exception->record : nullptr;
    constexpr win32::DWORD severity_error = 0xC0000000UL;
    // Both top bits of the code must be set. 0xC0000005 passes, while a breakpoint, 0x80000003,
    // leaves only 0x80000000 after the mask and goes on to the other handlers.
    if (noted_operation == nullptr || record == nullptr || (record->code & severity_error) != severity_error)
        return win32::exception_continue_search;
    report_exception(exception);
    // Unlike ExitProcess, this runs no DLL detach code, so the module that faulted is not entered
    // again.
    TerminateProcess(GetCurrentProcess(), record->code);
    return win32::exception_continue_search;
}

win32::LONG ZV_WINAPI on_unhandled_exception(win32::exception_pointers* exception) {
    report_exception(exception);
    if (previous_filter != nullptr) return previous_filter(exception);
    return win32::exception_execute_handler;
}

} // namespace

size_t length(const wchar_t* text) noexcept {
    size_t count = 0;
    if (text != nullptr)
        while (text[count] != L'\0') ++count;
    return count;
}

bool equal(const wchar_t* a, const wchar_t* b) noexcept {
    // Two null pointers are equal, and null differs from any text, even an empty one.
    if (a == nullptr || b == nullptr) return a == b;
    for (;; ++a, ++b) {
        if (*a != *b) return false;
        if (*a == L'\0') return true;
    }
}

void* allocate(size_t size) noexcept {
    // A request for zero bytes still gets a block of its own, as operator new must provide.
    void* memory = HeapAlloc(GetProcessHeap(), 0, size != 0 ? size : 1);
    if (memory == nullptr) {
        report(L"out of memory.");
        ExitProcess(win32::error_not_enough_memory);
    }
    return memory;
}

void release(void* memory) noexcept {
    if (memory != nullptr) HeapFree(GetProcessHeap(), 0, memory);
}

// A null part has length 0 and so adds nothing.
text& text::append(const wchar_t* part) noexcept { return append(part, length(part)); }

text& text::append(const wchar_t* part, size_t count) noexcept {
    // The extra 1 is room for the NUL. Adding 70 characters to an empty text needs 71, so the
    // capacity starts at 64 and doubles to 128.
    if (size_ + count + 1 > capacity_) {
        size_t capacity = capacity_ != 0 ? capacity_ : 64;
        while (size_ + count + 1 > capacity) capacity *= 2;
        wchar_t* grown = static_cast<wchar_t*>(allocate(capacity * sizeof(wchar_t)));
        for (size_t i = 0; i < size_; ++i) grown[i] = data_[i];
        // The old buffer goes before part is read, so part must not point into this same text.
        release(data_);
        data_ = grown;
        capacity_ = capacity;
    }
    for (size_t i = 0; i < count; ++i) data_[size_ + i] = part[i];
    size_ += count;
    data_[size_] = L'\0';
    return *this;
}

text& text::append_decimal(uint64_t value) noexcept {
    // The largest 64-bit value has 20 decimal digits, so 24 places are enough. They fill from the
    // end: 203 is stored as 3, 0, 2 in places 23, 22 and 21, and appended from place 21.
    wchar_t digits[24];
    size_t at = 24;
    do {
        digits[--at] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    return append(digits + at, 24 - at);
}

text& text::append_hex(uint64_t value, unsigned digits) noexcept {
    wchar_t buffer[18];
    size_t at = 18;
    unsigned written = 0;
    do {
        buffer[--at] = L"0123456789ABCDEF"[value & 0xF];
        value >>= 4;
        ++written;
    } while ((value != 0 || written < digits) && at > 2);
    buffer[--at] = L'x';
    buffer[--at] = L'0';
    return append(buffer + at, 18 - at);
}

text& text::append_quoted(const wchar_t* part) noexcept {
    if (part == nullptr) return append(L"null");
    return append(L"'").append(part).append(L"'");
}

void report(const wchar_t* message) noexcept {
    text line(name);
    line.append(L": ").append(message).append(L"\n");
    // The line is built whole first, so that it goes out in a single write.
    write_utf8(GetStdHandle(win32::std_error), line.c_str(), line.size());
}

void contract_violation(const wchar_t* message) noexcept {
    text line(L"contract violation: ");
    line.append(message);
    report(line.c_str());
    ExitProcess(exit_contract_violation);
}

void note_call(const wchar_t* operation, const wchar_t* detail) noexcept {
    // Only the pointers are kept. The caller must clear the note with null once the call returns,
    // or a later fault is blamed on that call.
    noted_operation = operation;
    noted_detail = detail;
}

void install_crash_report() noexcept {
    // A second installation would get on_unhandled_exception back as the previous filter, and the
    // chain would then call itself without end.
    if (crash_report_installed) return;
    crash_report_installed = true;
    // A nonzero first argument puts the handler at the head of the list. Vectored handlers run
    // before frame-based ones, so it sees a fault before the called module's own handlers do.
    AddVectoredExceptionHandler(1, &on_exception_in_call);
    previous_filter = SetUnhandledExceptionFilter(&on_unhandled_exception);
}

void environment_variable(const wchar_t* variable, text& value) noexcept {
    wchar_t buffer[512];
    const win32::DWORD size = GetEnvironmentVariableW(variable, buffer, 512);
    // Zero covers both an unset and an empty variable. The text is appended to, not replaced, so
    // the caller passes an empty one.
    if (size == 0) return;
    if (size < 512) {
        value.append(buffer, size);
        return;
    }
    // Longer values: ask again with a buffer of the size the first call named.
    wchar_t* large = static_cast<wchar_t*>(allocate(size * sizeof(wchar_t)));
    const win32::DWORD got = GetEnvironmentVariableW(variable, large, size);
    // If the variable grew between the two calls, got is the newly needed size, at least `size`,
    // and nothing is appended.
    if (got > 0 && got < size) value.append(large, got);
    release(large);
}

void module_folder(win32::HMODULE module, text& folder) noexcept {
    for (win32::DWORD capacity = 260; capacity <= 32768; capacity *= 2) {
        wchar_t* path = static_cast<wchar_t*>(allocate(capacity * sizeof(wchar_t)));
        const win32::DWORD size = GetModuleFileNameW(module, path, capacity);
        // A path that was cut short returns the full capacity, so the loop tries again with twice
        // the room: 260, 520, 1040 and so on.
        if (size > 0 && size < capacity) {
            size_t end = size;
            while (end > 0 && path[end - 1] != L'\\' && path[end - 1] != L'/') --end;
            // For C:\bin\a.dll the scan stops with end at 7, just past the last separator, and the
            // first 6 characters, C:\bin, are kept. A path without a separator adds nothing.
            folder.append(path, end > 0 ? end - 1 : 0);
            release(path);
            return;
        }
        release(path);
        // Zero is a failure that a larger buffer would not cure.
        if (size == 0) return;
    }
}

} // namespace peer
