// The IoC report's own methods: the threats it holds and the storage their
// texts live in. The parser fills a report through them; nothing here reads
// a file.
#include "common/scan_reports.h"

#include <memory>
#include <new>
#include <string>
#include <utility>

namespace orvik {

void ioc_report::add_result(std::wstring_view threat_name, std::int32_t score, const std::string_view* values,
                            std::size_t count) {
    // Should an allocation fail, the results stay as they were; what was
    // stored so far is unused room of the storage.
    ioc_indicator* iocs = count != 0 ? storage_.allocate<ioc_indicator>(count) : nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        char* value = storage_.allocate<char>(values[i].size());
        values[i].copy(value, values[i].size());
        new (iocs + i) ioc_indicator{std::string_view(value, values[i].size())};
    }
    push_result(threat_name, score, iocs, count);
}

void ioc_report::add_result_viewing(std::wstring_view threat_name, std::int32_t score, const std::string_view* values,
                                    std::size_t count) {
    push_result(threat_name, score, viewing_indicators(values, count), count);
}

void ioc_report::add_result_named_as(std::size_t named, std::int32_t score, const std::string_view* values,
                                     std::size_t count) {
    const ioc_indicator* iocs = viewing_indicators(values, count);
    results_.push_back({results_[named].threat_name, score, ioc_indicators(iocs, count)});
}

const ioc_indicator* ioc_report::viewing_indicators(const std::string_view* values, std::size_t count) {
    ioc_indicator* iocs = count != 0 ? storage_.allocate<ioc_indicator>(count) : nullptr;
    for (std::size_t i = 0; i < count; ++i) new (iocs + i) ioc_indicator{values[i]};
    return iocs;
}

void ioc_report::push_result(std::wstring_view threat_name, std::int32_t score, const ioc_indicator* iocs,
                             std::size_t count) {
    wchar_t* name = storage_.allocate<wchar_t>(threat_name.size() + 1);
    threat_name.copy(name, threat_name.size());
    name[threat_name.size()] = L'\0';
    results_.push_back({std::wstring_view(name, threat_name.size()), score, ioc_indicators(iocs, count)});
}

void ioc_report::keep_text(std::unique_ptr<std::string> text) { text_ = std::move(text); }

} // namespace orvik
