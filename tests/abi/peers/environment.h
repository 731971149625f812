// The configuration service "environment" of the MSVC-ABI peers, an
// orvik::iconfig of the SDK: settings from a small UTF-8 file of key=value
// lines, handed to the module through its own orvik::istring.
#pragma once

#include "peer_runtime.h"
#include <orvik/config.h>

namespace peer {

// Lines are "key=value"; blank lines and lines whose first non-blank
// character is "#" are ignored, as are lines without "=" or with an empty key;
// key and value lose their surrounding blanks; a later line replaces an
// earlier one with the same key.
class file_environment final : public orvik::iconfig {
public:
    // The settings of the file named by ZV_CONFIG_FILE, or of zvconfig.ini
    // beside the executable when that is unset; null when the file cannot be
    // read.
    static file_environment* load_default() noexcept;

    ~file_environment();
    file_environment(const file_environment&) = delete;
    file_environment& operator=(const file_environment&) = delete;

    // Assigns the setting to `value` and reads it back through `c_str` and
    // `empty`; a string that does not hold what was assigned is a broken
    // contract and ends the process (see contract_violation).
    bool get(orvik::istring* value, const wchar_t* key) override;

private:
    struct setting {
        const wchar_t* key;
        const wchar_t* value;
    };

    file_environment(wchar_t* content, setting* settings, size_t count) noexcept
        : content_(content), settings_(settings), count_(count) {}
    const wchar_t* find(const wchar_t* key) const noexcept;

    wchar_t* content_;  // the file as UTF-16, keys and values terminated in place
    setting* settings_; // in file order
    size_t count_;
};

} // namespace peer
