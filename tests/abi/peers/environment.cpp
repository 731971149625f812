// The settings file and the configuration object's `get`.
#include "environment.h"

namespace peer {

namespace {

// Loads a settings file in one pass and answers lookups from memory. The loader reads the bytes,
// converts them to UTF-16 and cuts that one buffer into keys and values in place, so each setting
// is a pair of pointers into it. The resulting object owns the buffer and the array of pairs. Both
// public lookups go through the same search, and `get` also writes the value into the caller's
// string and reads it back.
bool is_blank(wchar_t c) noexcept { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\f' || c == L'\v'; }

// Trims [first, last) in place and terminates it; returns its start.
wchar_t* trimmed(wchar_t* first, wchar_t* last) noexcept {
    while (first < last && is_blank(*first)) ++first;
    while (last > first && is_blank(last[-1])) --last;
    *last = L'\0';
    return first;
}

// The file's bytes, or null when it cannot be read.
char* read_file(const wchar_t* path, size_t& size) noexcept {
    const win32::HANDLE file = CreateFileW(path, win32::generic_read, win32::file_share_read | win32::file_share_write,
                                           nullptr, win32::open_existing, win32::file_attribute_normal, nullptr);
    if (file == win32::invalid_handle) return nullptr;
    int64_t file_size = 0;
    char* bytes = nullptr;
    // The limit of 16,777,216 bytes keeps the later casts to DWORD and int lossless; a larger file
    // gives null, like an unreadable one.
    if (GetFileSizeEx(file, &file_size) && file_size >= 0 && file_size < (1 << 24)) {
        bytes = static_cast<char*>(allocate(static_cast<size_t>(file_size) + 1));
        size = 0;
        for (;;) {
            win32::DWORD got = 0;
            const win32::DWORD want = static_cast<win32::DWORD>(file_size) - static_cast<win32::DWORD>(size);
            if (want == 0) break;
            if (!ReadFile(file, bytes + size, want, &got, nullptr)) {
                release(bytes);
                bytes = nullptr;
                break;
            }
            // The file got shorter since its size was taken; `size` then counts only the bytes
            // really read.
            if (got == 0) break;
            size += got;
        }
    }
    CloseHandle(file);
    return bytes;
}

} // namespace

file_environment* file_environment::load_default() noexcept {
    text path;
    environment_variable(L"ZV_CONFIG_FILE", path);
    if (path.size() == 0) {
        module_folder(nullptr, path);
        path.append(L"\\zvconfig.ini");
    }
    size_t size = 0;
    char* bytes = read_file(path.c_str(), size);
    // An empty file is not a failure: it gives an object without settings.
    if (bytes == nullptr) return nullptr;

    const char* utf8 = bytes;
    // A UTF-8 byte order mark would otherwise become part of the first key. `bytes` keeps the
    // original pointer for the release.
    if (size >= 3 && static_cast<unsigned char>(utf8[0]) == 0xEF && static_cast<unsigned char>(utf8[1]) == 0xBB &&
        static_cast<unsigned char>(utf8[2]) == 0xBF) {
        utf8 += 3;
        size -= 3;
    }
    // MultiByteToWideChar rejects a length of zero, so empty input skips it. With an explicit
    // length it writes no terminator, hence the extra element.
    const int wide_size = size == 0 ? 0
                                    : MultiByteToWideChar(win32::cp_utf8, 0, utf8, static_cast<int>(size), nullptr, 0);
    wchar_t* content = static_cast<wchar_t*>(allocate((static_cast<size_t>(wide_size) + 1) * sizeof(wchar_t)));
    if (wide_size > 0) MultiByteToWideChar(win32::cp_utf8, 0, utf8, static_cast<int>(size), content, wide_size);
    content[wide_size] = L'\0';
    release(bytes);

    // An upper bound on the settings, which lets the loop below store without a bounds check:
    // "a=1\nb=2" has one newline and gets two slots.
    size_t lines = 1;
    for (int i = 0; i < wide_size; ++i)
        if (content[i] == L'\n') ++lines;
    setting* settings = static_cast<setting*>(allocate(lines * sizeof(setting)));
    size_t count = 0;
    wchar_t* const end = content + wide_size;
    for (wchar_t* line = content; line < end;) {
        wchar_t* line_end = line;
        while (line_end < end && *line_end != L'\n') ++line_end;
        // Taken before trimming, which may overwrite the newline with a terminator.
        wchar_t* const next = line_end < end ? line_end + 1 : end;
        wchar_t* equals = line;
        while (equals < line_end && *equals != L'=') ++equals;
        wchar_t* first = line;
        while (first < line_end && is_blank(*first)) ++first;
        if (first < line_end && *first != L'#' && equals < line_end) {
            // The terminator lands on the "=" or on a blank before it, so no copy is needed. Only
            // the first "=" splits: " a = b=c" gives "a" and "b=c".
            wchar_t* const key = trimmed(line, equals);
            wchar_t* const value = trimmed(equals + 1, line_end);
            if (*key != L'\0') settings[count++] = setting{key, value};
        }
        line = next;
    }
    return new file_environment(content, settings, count);
}

// Pointers returned by `find` end with the object.
file_environment::~file_environment() {
    release(settings_);
    release(content_);
}

const wchar_t* file_environment::find(const wchar_t* key) const noexcept {
    if (key == nullptr) return nullptr;
    // Searching backwards makes the later line win: after a=1 and a=2, "a" gives "2".
    for (size_t i = count_; i > 0; --i)
        if (equal(settings_[i - 1].key, key)) return settings_[i - 1].value;
    return nullptr;
}

bool file_environment::get(orvik::istring* value, const wchar_t* key) {
    const wchar_t* const setting = find(key);
    // On false the caller's string is left untouched.
    if (value == nullptr || setting == nullptr) return false;

    // Each answer is checked before the next call, so that a string whose
    // table is laid out differently is reported at its first wrong answer,
    // before further calls through that table can do harm.
    note_call(L"istring::assign", key);
    value->assign(setting);
    note_call(L"istring::c_str", key);
    const wchar_t* const stored = value->c_str();
    // Catches a string whose assign keeps nothing, unless the setting is itself empty.
    if (!equal(stored, setting)) {
        note_call(nullptr, nullptr);
        text message(L"the module's istring holds ");
        message.append_quoted(stored).append(L" after assign(").append_quoted(setting).append(L") for ");
        message.append_quoted(key).append(L".");
        contract_violation(message.c_str());
    }
    note_call(L"istring::empty", key);
    const bool is_empty = value->empty();
    note_call(nullptr, nullptr);
    // The text already matched, so only the answer of `empty` can be wrong here: true for "on", or
    // false for "".
    if (is_empty != (*setting == L'\0')) {
        text message(L"the module's istring answers empty() ");
        message.append(is_empty ? L"true" : L"false").append(L" after assign(").append_quoted(setting);
        message.append(L") for ").append_quoted(key).append(L".");
        contract_violation(message.c_str());
    }
    return true;
}

} // namespace peer
