// The IoC report reader: threats found by an indicator-of-compromise scan, each
// with its score and indicators, read from the scan's JSON result file. Also
// the loader of result files that both report readers use.
#include "common/scan_reports.h"

#include "common/report_json.h"
#include "common/text_utils.h"
#include "common/win_resource.h"

#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace orvik {

namespace {

using win::unique_file;

struct free_closer {
    void operator()(void* memory) const noexcept { std::free(memory); }
};

// One element of "Results" as a threat, or false when the element is skipped.
bool read_result(const picojson::value& element, ioc_result& result) {
    const picojson::object* fields = report_json::find_object(element);
    if (fields == nullptr) return false;

    std::int32_t score = 0;
    if (!report_json::find_int32(*fields, "Score", score) || score < 0) return false;

    const std::string* threat_name = report_json::find_string(*fields, "ThreatName");
    if (threat_name == nullptr) return false;

    result.threat_name = utf8_to_utf16(*threat_name);
    result.score = score;
    if (const picojson::array* iocs = report_json::find_array(*fields, "IOCs")) {
        for (const picojson::value& ioc : *iocs) {
            const picojson::object* ioc_fields = report_json::find_object(ioc);
            if (ioc_fields == nullptr) continue;
            ioc_indicator& indicator = result.iocs.emplace_back();
            if (const std::string* value = report_json::find_string(*ioc_fields, "Value")) indicator.value = *value;
        }
    }
    return true;
}

} // namespace

bool read_text_file(const wchar_t* path, std::string& content) {
    if (path == nullptr || *path == L'\0') return false;

    // C runtime text mode: CR LF arrives as LF.
    unique_file file(::_wfopen(path, L"rt"));
    if (!file) return false;

    const __int64 length = ::_filelengthi64(::_fileno(file.get()));
    if (length < 1) return false;
    if (static_cast<unsigned __int64>(length) >= std::numeric_limits<std::size_t>::max()) return false;
    const std::size_t size = static_cast<std::size_t>(length);

    std::unique_ptr<char, free_closer> buffer(static_cast<char*>(std::malloc(size)));
    if (!buffer) return false;
    // Text mode may deliver fewer bytes than the file holds: it squeezes each
    // CR LF to LF in place, and a Ctrl-Z ends the read. Only the delivered
    // bytes are text; raw bytes of the file stay behind them in the buffer.
    const std::size_t got = std::fread(buffer.get(), 1, size, file.get());
    if (got == 0) return false;

    // A NUL among the delivered bytes ends the text.
    const char* text = buffer.get();
    const void* nul = std::memchr(text, '\0', got);
    content.assign(text, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : got);
    return true;
}

bool read_ioc_report(ioc_report& report, const wchar_t* path) {
    picojson::value document;
    const picojson::array* results = report_json::load_report(path, "Results", document, report.ctc_version);
    if (results == nullptr) return false;

    for (const picojson::value& element : *results) {
        ioc_result result;
        if (read_result(element, result)) report.results.push_back(std::move(result));
    }

    // A finished report holds only named threats with a score of 0 or more.
    report.results.erase(std::remove_if(report.results.begin(), report.results.end(),
                                        [](const ioc_result& result) {
                                            return result.threat_name.empty() || result.score < 0;
                                        }),
                         report.results.end());
    return true;
}

} // namespace orvik
