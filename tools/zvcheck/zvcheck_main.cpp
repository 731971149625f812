// zvcheck.exe: checks a scan report, or a machine, by the module's own rules,
// and says why an event would fail before the module is asked to send it.
//
//   zvcheck machine [--host PATH]
//   zvcheck report --kind=ioc|ior FILE
//
// Exit status: 0 when nothing stops the events, 1 when something would (the
// report would give -22, or a finding stops an event), 2 for a command line
// it cannot run. The test-only option --hklm KEY reads HKEY_LOCAL_MACHINE
// from HKEY_CURRENT_USER\KEY instead, as the tests run the module.
#include "check_output.h"
#include "machine_check.h"
#include "report_check.h"

#include "common/text_utils.h"
#include "scoped_hklm_override.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int exit_passed = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

constexpr wchar_t usage_text[] =
    L"usage: zvcheck machine [--host PATH]\n"
    L"       zvcheck report --kind=ioc|ior FILE\n"
    L"machine: the consent and product values, the results folder and, with --host (the host\n"
    L"         executable), the collector qelvo.dll and the logging settings of zvorvik.dll beside it\n"
    L"report:  the scan report FILE read as the module reads it\n"
    L"exit status: 0 nothing stops an event, 1 something would, 2 a command line zvcheck cannot run";

int usage_error(std::wstring_view message) {
    zvcheck::print_line(L"zvcheck: " + std::wstring(message));
    zvcheck::print_line(usage_text);
    return exit_usage;
}

// The value of an option given as "--name=value" or as "--name value".
bool option_value(const std::vector<std::wstring>& args, std::size_t& i, std::wstring_view name,
                  std::optional<std::wstring>& value) {
    const std::wstring& arg = args[i];
    if (arg == name && i + 1 < args.size()) {
        value = args[++i];
        return true;
    }
    if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == L'=') {
        value = arg.substr(name.size() + 1);
        return true;
    }
    return false;
}

int run(const std::vector<std::wstring>& args) {
    if (args.empty()) return usage_error(L"no command");
    if (args[0] == L"--help" || args[0] == L"-h" || args[0] == L"/?") {
        zvcheck::print_line(usage_text);
        return exit_passed;
    }
    const std::wstring& command = args[0];
    std::optional<std::wstring> hklm;
    std::optional<std::wstring> kind;
    zvcheck::machine_options machine;
    std::vector<std::wstring> operands;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (option_value(args, i, L"--hklm", hklm)) continue;
        if (command == L"machine" && option_value(args, i, L"--host", machine.host)) continue;
        if (command == L"report" && option_value(args, i, L"--kind", kind)) continue;
        if (args[i].compare(0, 2, L"--") == 0) return usage_error(L"unknown option " + zvcheck::printable(args[i]));
        operands.push_back(args[i]);
    }

    std::optional<zvstandin::scoped_hklm_override> stand_in;
    if (hklm) stand_in.emplace(*hklm);

    if (command == L"machine") {
        if (!operands.empty()) return usage_error(L"machine takes no operand");
        if (machine.host && machine.host->empty()) return usage_error(L"--host needs the host executable's path");
        return zvcheck::check_machine(machine) ? exit_passed : exit_failed;
    }
    if (command == L"report") {
        if (!kind || (*kind != L"ioc" && *kind != L"ior")) return usage_error(L"report needs --kind=ioc or --kind=ior");
        if (operands.size() != 1) return usage_error(L"report takes one file");
        const zvcheck::report_kind which = *kind == L"ioc" ? zvcheck::report_kind::ioc : zvcheck::report_kind::ior;
        return zvcheck::check_report(which, operands[0]) ? exit_passed : exit_failed;
    }
    return usage_error(L"unknown command " + zvcheck::printable(command));
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        return run(std::vector<std::wstring>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        zvcheck::print_line(L"zvcheck: " + orvik::utf8_to_utf16(error.what()));
        return exit_usage;
    }
}
