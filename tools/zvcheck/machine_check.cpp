// The machine's consent and product values, results folder, collector and
// logging settings, each read through the module's own code.
#include "machine_check.h"

#include "check_output.h"
#include "pe_exports.h"

#include "common/checked_files.h"
#include "common/scan_helpers.h"
#include "common/text_utils.h"
#include "orvik/host_contract.h"
#include "orvik/istring.h"
#include "orvik/logging/logging.h"
#include "orvik/win/win_resource.h"
#include "qelvo/entry_points.h"
#include "zephal/zvzph.dll/event_envelope.h"
#include "zephal/zvzph.dll/qelvo_api.h"
#include "zephal/zvzph.dll/registry_values.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace zvcheck {

namespace {

// The module's file name, the second prefix of its logging keys.
constexpr wchar_t module_file_name[] = L"zvzph.dll";
// The longest process identifier, for the longest log file name.
constexpr unsigned long longest_process_id = 4294967295UL;

std::wstring quoted(std::wstring_view text) { return L"\"" + printable(text) + L"\""; }

std::wstring type_name(DWORD type) {
    switch (type) {
    case REG_NONE: return L"REG_NONE";
    case REG_SZ: return L"REG_SZ";
    case REG_EXPAND_SZ: return L"REG_EXPAND_SZ";
    case REG_BINARY: return L"REG_BINARY";
    case REG_DWORD: return L"REG_DWORD";
    case REG_DWORD_BIG_ENDIAN: return L"REG_DWORD_BIG_ENDIAN";
    case REG_LINK: return L"REG_LINK";
    case REG_MULTI_SZ: return L"REG_MULTI_SZ";
    case REG_QWORD: return L"REG_QWORD";
    default: return L"type " + std::to_wstring(type);
    }
}

// The stored type of a value the module's read refused for its type.
std::wstring stored_type(const wchar_t* subkey, const wchar_t* name) {
    // Null data and size pointers ask for the type alone. RRF_NOEXPAND keeps a REG_EXPAND_SZ value
    // from being reported as REG_SZ, the type its expanded text would have.
    DWORD type = REG_NONE;
    const LSTATUS status = ::RegGetValueW(HKEY_LOCAL_MACHINE, subkey, name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr,
                                          nullptr);
    // This is a second read, made after the module's own one failed; if the value has gone
    // meanwhile, a general phrase takes the place of its type.
    return status == ERROR_SUCCESS ? type_name(type) : L"another type";
}

// Why a registry read failed, in a few words: "missing", "of type REG_SZ,
// not REG_DWORD", "unreadable (error 5)".
std::wstring read_failure(const std::error_code& error, const wchar_t* subkey, const wchar_t* name,
                          const wchar_t* wanted) {
    // The error is taken as a Win32 code. A missing key gives the same word as a missing value,
    // and the registry is asked again just for a wrong type: "eula" stored as a string becomes "of
    // type REG_SZ, not REG_DWORD".
    const auto code = static_cast<DWORD>(error.value());
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return L"missing";
    if (code == ERROR_UNSUPPORTED_TYPE) return L"of type " + stored_type(subkey, name) + L", not " + wanted;
    return L"unreadable (error " + std::to_wstring(code) + L")";
}

std::wstring value_subject(const wchar_t* what, const wchar_t* subkey, const wchar_t* name) {
    return std::wstring(what) + L" " + quoted(name) + L" (HKLM\\" + subkey + L")";
}

// Two sources meet here: prefs holds the module's verdict on each value, and the read below finds
// out what is stored, to explain that verdict. The verdict is not worked out again, so a default
// the module applies to a missing value shows up as it is.
void check_consent(findings& out, const consent_preferences& prefs) {
    // needs is the set of events that cannot be sent without this consent. An empty set, as for
    // personalized_security_tips, turns a refusal into a note.
    const struct {
        const wchar_t* name;
        bool consent; // as the module reads it
        event_set needs;
    } values[] = {
        {L"eula", prefs.eula, all_events},
        {L"product_reports", prefs.product_reports, feature_opened | scan_events},
        {L"personalized_security_tips", prefs.personalized_security_tips, no_events},
    };
    for (const auto& value : values) {
        DWORD stored = 0;
        const std::error_code error = read_reg_dword(HKEY_LOCAL_MACHINE, prefs_key, value.name, stored);
        std::wstring text = value_subject(L"consent", prefs_key, value.name) + L": ";
        text += error ? read_failure(error, prefs_key, value.name, L"REG_DWORD")
                      : L"= " + std::to_wstring(stored) + L" (REG_DWORD)";
        text += value.consent ? L", read as consent" : L", read as no consent";
        // The order of the branches matters: a missing "eula" is both an error and no consent, and
        // has to end as FAIL, while a missing "product_reports" still counts as consent and is a
        // note.
        if (!value.consent && value.needs != no_events)
            out.fail(text, value.needs);
        else if (error || !value.consent)
            out.note(text);
        else
            out.ok(text);
    }
}

// What add_common_fields adds to an event, recorded instead of sent.
std::map<std::wstring, std::wstring> common_fields(bool personalized_security_tips) {
    std::map<std::wstring, std::wstring> added;
    qelvo_api api;
    // The map itself is passed as the event handle. The lambda can have no captures, because it
    // has to convert to a plain function pointer, so it reaches the map by casting the handle
    // back. Of the api's functions just this one is set here, so add_common_fields must not come
    // to rely on another.
    api.AddKeyValueEventW = [](qelvo::handle event, const wchar_t* key, const wchar_t* value) -> std::uint32_t {
        (*static_cast<std::map<std::wstring, std::wstring>*>(event))[key] = value;
        return 0;
    };
    add_common_fields(api, &added, event_fields(), true, personalized_security_tips);
    return added;
}

// Each value is looked at twice: read directly, to show what is stored, and through common_fields,
// to show what an event would carry. A default is therefore the one the module's code fills in,
// not a copy kept here. These findings block no event.
void check_product_values(findings& out, const consent_preferences& prefs) {
    const std::map<std::wstring, std::wstring> fields = common_fields(prefs.personalized_security_tips);
    const struct {
        const wchar_t* name;  // the registry value
        const wchar_t* field; // the event field it gives
        const wchar_t* carried_by;
    } values[] = {
        {L"sensor_name", L"sensor_name", L"events"},
        {L"anon_id", L"anon_id", L"events"},
        {L"product_version", L"zv_product_version", L"events"},
        {L"s_products", L"cproducts", L"scan events"},
    };
    for (const auto& value : values) {
        std::error_code error;
        const std::wstring stored = read_reg_string(HKEY_LOCAL_MACHINE, product_key, value.name, error);
        std::wstring text = value_subject(L"product value", product_key, value.name) + L": ";
        if (error)
            text += read_failure(error, product_key, value.name, L"REG_SZ or REG_EXPAND_SZ");
        else
            text += stored.empty() ? std::wstring(L"empty") : L"= " + quoted(stored);
        const auto field = fields.find(value.field);
        text += L"; " + std::wstring(value.carried_by) + L" carry ";
        text += field != fields.end() ? quoted(value.field) + L" = " + quoted(field->second)
                                      : L"no " + quoted(value.field);
        if (error || stored.empty())
            out.note(text);
        else
            out.ok(text);
    }
}

// One folder of the result file's path: missing is fine (the first scan
// event creates it); false when the folder is missing, so that the caller
// stops there.
bool check_result_folder(findings& out, const wchar_t* what, const std::wstring& path) {
    // True means the folder exists, even when the rules refuse it, so the caller goes on to the
    // next folder. A path that is missing, unreadable or not a folder gives false.
    const std::wstring subject = std::wstring(what) + L" " + printable(path) + L": ";
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            out.note(subject + L"missing; the first scan event creates it");
            return false;
        }
        out.fail(subject + L"unreadable (error " + std::to_wstring(error) + L")", scan_events);
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        out.fail(subject + L"exists and is not a folder", scan_events);
        return false;
    }
    const orvik::win::path_check check = orvik::win::check_folder(path.c_str());
    if (check == orvik::win::path_check::passed)
        out.ok(subject + L"a folder that passes the rules (no reparse point, an allowed owner)");
    else
        out.fail(subject + L"refused: " + orvik::win::rule_text(check), scan_events);
    return true;
}

void check_result_folders(findings& out) {
    std::wstring product;
    std::wstring results;
    if (!scan::ScanResultFolders(product, results)) {
        out.fail(L"results folder: the machine's ProgramData folder cannot be found", scan_events);
        return;
    }
    // If the product folder is missing, the results folder is not looked at, so one missing folder
    // does not give two notes.
    if (check_result_folder(out, L"product folder", product)) check_result_folder(out, L"results folder", results);
}

void check_collector(findings& out, const std::wstring& host) {
    const std::wstring path = qelvo_library_path(host);
    const std::wstring subject = L"collector " + printable(path) + L": ";
    const pe_exports image = read_pe_exports(path);
    // Each case but ok prints a failure and returns, so the export names below are compared just
    // for an image that passed as an x64 DLL.
    switch (image.status) {
    case pe_status::ok: break;
    case pe_status::cannot_open:
        out.fail(subject + (image.error == ERROR_FILE_NOT_FOUND || image.error == ERROR_PATH_NOT_FOUND
                                ? std::wstring(L"missing")
                                : L"unreadable (error " + std::to_wstring(image.error) + L")"),
                 all_events);
        return;
    case pe_status::too_large: out.fail(subject + L"too large to be a collector", all_events); return;
    case pe_status::not_an_image: out.fail(subject + L"not a valid 64-bit image", all_events); return;
    case pe_status::not_x64: out.fail(subject + L"built for another machine than x64", all_events); return;
    case pe_status::not_a_dll: out.fail(subject + L"an executable, not a DLL", all_events); return;
    }

    // The names come from QELVO_ENTRY_POINTS, each turned into a string by #name, so the list and
    // the number in the findings follow that macro when entry points are added.
    static constexpr const char* entry_points[] = {
#define ZVCHECK_ENTRY_POINT_NAME(name, result, parameters) #name,
        QELVO_ENTRY_POINTS(ZVCHECK_ENTRY_POINT_NAME)
#undef ZVCHECK_ENTRY_POINT_NAME
    };
    std::wstring missing;
    std::size_t missing_count = 0;
    for (const char* name : entry_points) {
        if (std::find(image.names.begin(), image.names.end(), name) != image.names.end()) continue;
        if (missing_count++ != 0) missing += L", ";
        missing += orvik::utf8_to_utf16(name);
    }
    const std::wstring count = std::to_wstring(std::size(entry_points));
    if (missing_count == 0)
        out.ok(subject + L"exports all " + count + L" entry points");
    else
        out.fail(subject + L"lacks " + std::to_wstring(missing_count) + L" of the " + count + L" entry points: " +
                     missing,
                 all_events);
}

// The switch word of each level and the log folder, as the module would read
// them from zvorvik.dll beside the host. Logging stops no event.
void check_logging(findings& out, const std::wstring& host) {
    const std::wstring path = orvik::directory_part(host) + L"\\" + orvik::zvorvik_module_name;
    const std::wstring subject = L"logging through " + printable(path) + L": ";
    // Asking for the file first separates a missing library from one that is there but does not
    // load, which is reported with its error code.
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        out.note(subject + L"missing; only a host that hands out its own configuration sets logging");
        return;
    }
    // sibling holds the library until the function returns. config comes from it and is used
    // almost down to the last finding, so the library must not be released earlier.
    const orvik::win::unique_hmodule sibling(::LoadLibraryExW(path.c_str(), nullptr, peer_load_flags));
    if (!sibling) {
        out.note(subject + L"does not load (error " + std::to_wstring(::GetLastError()) + L")");
        return;
    }
    orvik::iconfig* const config = orvik::logging::sibling_configuration(sibling.get());
    if (config == nullptr) {
        out.note(subject + L"offers no configuration; nothing is logged unless the host hands out its own");
        return;
    }

    const std::wstring prefixes[] = {orvik::logging::product_prefix, module_file_name};
    for (int level = 0; level < orvik::logging::level_count; ++level) {
        std::uint32_t word = 0;
        std::wstring keys;
        // Both prefixes count for a level: their numbers are combined with |, so 5 under one and 2
        // under the other give 5 | 2 = 7. A key that is not set adds nothing to the word or the
        // text.
        for (const std::wstring& prefix : prefixes) {
            const std::wstring key = prefix + L"/" + orvik::logging::level_key_suffixes[level];
            orvik::istring text;
            if (!config->get(&text, key.c_str())) continue;
            const int number = orvik::logging::read_config_int(config, key.c_str());
            word |= static_cast<std::uint32_t>(number);
            // leading_int decides on the wording alone. For "2 words" the text is "reads as 2";
            // for "on" it is "is no number, reads as 0".
            keys += L"; " + key + L" = " + quoted(text.c_str()) +
                    (orvik::leading_int(text.c_str()) ? L" reads as " : L" is no number, reads as ") +
                    std::to_wstring(number);
        }
        // Bits outside the sinks are dropped from the word, while keys shows each number as it was
        // read.
        word &= orvik::logging::sink_mask;
        std::wstring sinks;
        for (const auto& [bit, name] :
             {std::pair{orvik::logging::sink_console, L"console"},
              std::pair{orvik::logging::sink_debugger, L"debugger"}, std::pair{orvik::logging::sink_file, L"file"}}) {
            if ((word & bit) == 0) continue;
            sinks += sinks.empty() ? L" (" : L", ";
            sinks += name;
        }
        if (!sinks.empty()) sinks += L")";
        std::wstring text = subject;
        text.append(orvik::logging::level_key_suffixes[level]).append(L" switch word ").append(std::to_wstring(word));
        text.append(sinks).append(keys.empty() ? std::wstring(L"; no key set") : keys);
        out.note(text);
    }

    orvik::istring folder;
    if (!config->get(&folder, orvik::logging::folder_key) || *folder.c_str() == L'\0') {
        out.note(subject + L"no " + orvik::logging::folder_key + L", so no log file");
        return;
    }
    // The path is tried with the largest process number, whose ten digits need the most room. If
    // that fits, the path fits for any process, so the finding does not depend on which number the
    // host gets.
    const std::wstring longest = orvik::logging::log_file_path(folder.c_str(), orvik::base_name(host), module_file_name,
                                                               longest_process_id);
    if (longest.empty()) {
        out.note(subject + L"log folder " + quoted(folder.c_str()) +
                 L" leaves no room for the log file's name in 259 characters, so no log file");
        return;
    }
    // The name of process 0, its number then shown as a placeholder.
    std::wstring name = orvik::logging::log_file_path(folder.c_str(), orvik::base_name(host), module_file_name, 0);
    // The number stands between two groups of three hyphens, so it is the character at pid + 3.
    // The search runs from the end because the folder or host name in front could hold the same
    // text.
    const std::size_t pid = name.rfind(L"---0---");
    if (pid != std::wstring::npos) name.replace(pid + 3, 1, L"<process id>");
    out.note(subject + L"log files " + printable(name));
}

} // namespace

// prefs is read once and shared by the consent and product checks. The checks come before the
// event lines, because several of them can add to blocked(). Notes do not change the result, and
// without a host the collector is not looked at, so "nothing found" then speaks for the other
// checks alone.
bool check_machine(const machine_options& options) {
    findings out;
    const consent_preferences prefs = read_consent_preferences();
    check_consent(out, prefs);
    check_product_values(out, prefs);
    check_result_folders(out);
    if (options.host) {
        check_collector(out, *options.host);
        check_logging(out, *options.host);
    } else {
        out.note(L"collector and logging: not checked (name the host executable with --host PATH)");
    }

    for (const event each : {feature_opened, product_updated, ioc_scan_ran, ior_scan_ran}) {
        const bool stopped = (out.blocked() & each) != 0;
        print_line(L"event " + event_names(each) + (stopped ? L": would fail" : L": nothing found that stops it"));
    }
    return out.blocked() == no_events;
}

} // namespace zvcheck
