// The product's configuration service ("environment") as the stand-in host
// and the stand-in zvorvik.dll serve it: settings read from a small UTF-8 text
// file of key=value lines.
#pragma once

#include "orvik/host_contract.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace zvstandin {

// The environment variable that names the settings file, and the file looked
// for beside the host executable when the variable is not set.
inline constexpr wchar_t config_file_variable[] = L"ZV_CONFIG_FILE";
inline constexpr wchar_t config_file_name[] = L"zvconfig.ini";

// Settings as key/value text. Lines are "key=value"; blank lines and lines
// whose first non-blank character is "#" are ignored, as are lines without
// "=" or with an empty key; key and value lose their surrounding blanks; a
// later line replaces an earlier one with the same key.
class config_service final : public orvik::iconfig {
public:
    ~config_service() = default;
    config_service(const config_service&) = delete;
    config_service& operator=(const config_service&) = delete;

    // Settings parsed from UTF-8 text (a leading byte-order mark is skipped).
    [[nodiscard]] static std::unique_ptr<config_service> from_text(std::string_view utf8);
    // Settings of the file; null when the file cannot be read.
    [[nodiscard]] static std::unique_ptr<config_service> from_file(const std::wstring& path);
    // Settings of default_path(); null when there is no such file.
    [[nodiscard]] static std::unique_ptr<config_service> load_default();
    // The file named by ZV_CONFIG_FILE when it is set and not empty, else
    // zvconfig.ini in the folder of the process's executable.
    [[nodiscard]] static std::wstring default_path();

    // Third operation: stores the value of `key` into `value` through the
    // istring's own `assign` slot and answers true; false when the key does
    // not exist or an argument is null. Never throws.
    bool get(orvik::istring* value, const wchar_t* key) noexcept override;

    // The value of `key`, or null when it does not exist.
    [[nodiscard]] const std::wstring* find(std::wstring_view key) const noexcept;
    [[nodiscard]] std::size_t size() const noexcept { return settings_.size(); }

private:
    config_service() = default;
    void reserved_slot_0() noexcept override {}
    void reserved_slot_1() noexcept override {}

    std::map<std::wstring, std::wstring, std::less<>> settings_;
};

} // namespace zvstandin
