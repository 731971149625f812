// Settings file reader and the configuration object's `get`.
#include "config_service.h"

#include "orvik/istring.h"
#include "common/text_utils.h"
#include "standin_text.h"
#include "orvik/win/win_resource.h"

#include <new>
#include <string>

namespace zvstandin {

namespace {

// Turns key=value text into a map and answers lookups from it. load_default picks the path,
// from_file reads the whole file into memory, and from_text splits it into lines and fills the
// map. Nothing here changes the map after that, so a pointer from find stays valid as long as the
// service lives. An unreadable file gives a null service, an empty one a service without settings.
constexpr std::string_view blanks = " \t\r\f\v";

std::string_view trim(std::string_view text) noexcept {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The whole content of a file, or nothing when it cannot be read.
bool read_whole_file(const std::wstring& path, std::string& content) {
    orvik::win::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    std::string bytes;
    char chunk[16384];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) return false;
        if (got == 0) break;
        bytes.append(chunk, got);
    }
    // Assigned only after the last chunk, so a read that fails midway leaves the caller's string
    // untouched.
    content = std::move(bytes);
    return true;
}

} // namespace

std::unique_ptr<config_service> config_service::from_text(std::string_view utf8) {
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<config_service> service(new config_service());
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (utf8.substr(0, bom.size()) == bom) utf8.remove_prefix(bom.size());
    while (!utf8.empty()) {
        const std::size_t end = utf8.find('\n');
        // Trimming also drops the "\r" of a CRLF ending. Without a final newline, end is npos and
        // substr takes the rest.
        const std::string_view line = trim(utf8.substr(0, end));
        utf8.remove_prefix(end == std::string_view::npos ? utf8.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        // Only the first "=" splits: "a = b=c" gives key "a" and value "b=c".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, equals));
        if (key.empty()) continue;
        service->settings_.insert_or_assign(orvik::utf8_to_utf16(key),
                                            orvik::utf8_to_utf16(trim(line.substr(equals + 1))));
    }
    return service;
}

std::unique_ptr<config_service> config_service::from_file(const std::wstring& path) {
    std::string content;
    if (!read_whole_file(path, content)) return nullptr;
    return from_text(content);
}

std::unique_ptr<config_service> config_service::load_default() { return from_file(default_path()); }

std::wstring config_service::default_path() {
    const std::optional<std::wstring> named = environment_variable(config_file_variable);
    if (named && !named->empty()) return *named;
    return orvik::directory_part(orvik::module_path(nullptr)) + L"\\" + config_file_name;
}

const std::wstring* config_service::find(std::wstring_view key) const noexcept {
    // The map's transparent std::less<> compares the view directly, so no temporary wstring is
    // built that could throw here.
    const auto found = settings_.find(key);
    return found != settings_.end() ? &found->second : nullptr;
}

bool config_service::get(orvik::istring* value, const wchar_t* key) noexcept {
    // Must precede find: building a wstring_view from a null pointer is undefined.
    if (value == nullptr || key == nullptr) return false;
    const std::wstring* text = find(key);
    if (text == nullptr) return false;
    // The receiving string may come from a module built by another compiler:
    // reach its `assign` through the slot number of its table of operations,
    // never through this compiler's idea of the class.
    using assign_slot = void (*)(void* self, const wchar_t* text);
    // The object's first pointer-sized field is read as the address of its function table.
    void* const* table = *reinterpret_cast<void* const* const*>(value);
    const auto assign = reinterpret_cast<assign_slot>(table[orvik::istring::slot_assign]);
    assign(value, text->c_str());
    return true;
}

} // namespace zvstandin
