// The argument scan of the run entry.
#include "run_arguments.h"

#include "common/text_utils.h"
#include "orvik/logging/logging.h"

namespace {

// The scan is a step of the run entry run_, whose lines carry the unit of the DLL entry.
constexpr wchar_t log_source[] = L"src/zephal/zvzph.dll/dllmain";

constexpr std::wstring_view type_prefix = L"--type=";
constexpr std::wstring_view name_prefix = L"--name=";

} // namespace

run_arguments scan_run_arguments(int argc, const wchar_t* const* argv, const std::wstring& host_base_name) {
    if (argv == nullptr) argc = 0;

    // Argument 0 is the program name when it names the host's own file.
    int first = 0;
    if (!host_base_name.empty() && argc >= 1 && argv[0] != nullptr &&
        orvik::same_text(orvik::base_name(argv[0]), host_base_name))
        first = 1;

    run_arguments result;
    for (int i = first; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        const std::wstring_view argument = argv[i];
        if (orvik::starts_with(argument, type_prefix)) {
            ORVIK_LOG_INFO(L"run_", L"{type=%s}", argv[i] + type_prefix.size());
        } else if (orvik::starts_with(argument, name_prefix)) {
            result.name.assign(argument.substr(name_prefix.size()));
            ORVIK_LOG_INFO(L"run_", L"{name=%s}", result.name.c_str());
        } else {
            result.options.emplace_back(argument);
            ORVIK_LOG_INFO(L"run_", L"{%s}", argv[i]);
        }
    }
    return result;
}
