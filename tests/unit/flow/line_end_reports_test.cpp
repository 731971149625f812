// Reports with CR LF line ends, larger than the C runtime's 4,096-byte stream
// buffer: the text is what the read delivered, so a report cut short is
// refused even when the raw bytes left behind the translated text would
// complete it, and a whole report reads as its LF twin does, through both
// readers and both scan handlers.
#include "collector_flow.h"

#include "zephal/zvzph.dll/ihandler.h"
#include "common/scan_helpers.h"
#include "common/scan_reports.h"
#include "test_files.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace zvtest {
namespace {

constexpr std::size_t stream_buffer = 4096;
constexpr std::uint32_t report_unreadable = static_cast<std::uint32_t>(-22);

enum class family { ioc, ior };

const char* list_key(family kind) { return kind == family::ioc ? "Results" : "routines"; }

std::string element(family kind, std::size_t i) {
    const std::string n = std::to_string(i);
    if (kind == family::ioc)
        return "{\"Score\": " + std::to_string(10 + i % 90) + ", \"ThreatName\": \"Threat" + n +
               "\", \"IOCs\": [{\"Value\": \"v" + n + "\"}]}";
    return "{\"routineId\": " + std::to_string(1 + i % 300) +
           ", \"status\": \"ok\", \"triggered\": true, "
           "\"category\": " +
           std::to_string(i % 5) + ", \"level\": " + std::to_string(i % 4) + "}";
}

// The opening of a report and `count` whole elements, each followed by a
// comma and a line end, so that a last element can follow.
std::string open_list(family kind, std::size_t count, const std::string& eol) {
    std::string text = "{" + eol + "  \"ctc_version\": \"4.12.0.1187\"," + eol + "  \"" + list_key(kind) + "\": [" +
                       eol;
    for (std::size_t i = 0; i < count; ++i) text += "    " + element(kind, i) + "," + eol;
    return text;
}

// A whole report of `count` elements; its last element holds the number
// 123456789, where a cut inside a number is made.
std::string whole_report(family kind, std::size_t count, const std::string& eol) {
    const std::string last =
        kind == family::ioc ? "{\"ThreatName\": \"Last\", \"Score\": 123456789}"
                            : "{\"routineId\": 310, \"status\": \"ok\", \"triggered\": true, \"level\": 123456789}";
    return open_list(kind, count, eol) + "    " + last + eol + "  ]" + eol + "}" + eol;
}

// Elements enough for a CR LF report of at least `size` bytes.
std::size_t elements_for(family kind, std::size_t size) {
    std::size_t count = 1;
    while (whole_report(kind, count, "\r\n").size() < size) count += 1 + count / 8;
    return count;
}

std::size_t line_ends(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A CR LF report cut inside a string whose tail, taken again as raw bytes
// after the translated text, would finish it: the file is `head`, filler, a
// backslash and `closers` plus filler, sized so that the raw bytes behind the
// translated text begin with `closers`. Read whole, the backslash escapes
// the quote that opens `closers`; read with the raw tail behind it, the tail's
// quote ends the string and `closers` close the document.
std::string cut_in_string_with_closing_tail(const std::string& head, const std::string& closers, std::size_t over) {
    const std::size_t crlfs = line_ends(head);
    const std::size_t least = std::max(head.size() + 16 + 1 + crlfs, over + 1);
    // Eight bytes past a multiple of the stream buffer: the raw tail behind
    // the translated text then holds all but the last eight bytes of the file.
    const std::size_t size = (least - 8 + stream_buffer - 1) / stream_buffer * stream_buffer + 8;
    // The tail after the backslash is as long as the file has line ends.
    const std::size_t filler = size - head.size() - 1 - crlfs;
    return head + std::string(filler, 'a') + "\\" + closers + std::string(crlfs - closers.size(), 'x');
}

enum class cut { in_string, in_number, between_members, adds_element };

struct cut_case {
    const char* name;
    family kind;
    std::size_t size; // at least this many bytes
    cut where;
};

void PrintTo(const cut_case& c, std::ostream* os) { *os << c.name; }

std::string cut_report(const cut_case& c) {
    const bool crafted = c.where == cut::in_string || c.where == cut::adds_element;
    const std::size_t count = elements_for(c.kind, crafted && c.size < 2 * stream_buffer ? c.size / 2 : c.size);
    const std::string eol = "\r\n";
    switch (c.where) {
    case cut::in_string: {
        std::string head = open_list(c.kind, count, eol);
        head.resize(head.size() - 3); // the last element's comma and line end
        head += eol + "  ]," + eol + "  \"note\": \"";
        return cut_in_string_with_closing_tail(head, "\"}", c.size);
    }
    case cut::adds_element: {
        const std::string partial =
            c.kind == family::ioc ? "    {\"Score\": 9, \"ThreatName\": \"Leftover"
                                  : "    {\"routineId\": 77, \"status\": \"ok\", \"triggered\": true, \"note\": \"";
        return cut_in_string_with_closing_tail(open_list(c.kind, count, eol) + partial, "\"}]}", c.size);
    }
    case cut::in_number: {
        const std::string whole = whole_report(c.kind, count, eol);
        return whole.substr(0, whole.rfind("123456789") + 4);
    }
    case cut::between_members: {
        const std::string whole = whole_report(c.kind, count, eol);
        return whole.substr(0, whole.rfind("," + eol) + 1);
    }
    }
    return {};
}

bool read_report(family kind, const std::wstring& path) {
    if (kind == family::ioc) {
        orvik::ioc_report report;
        return orvik::read_ioc_report(report, path.c_str());
    }
    orvik::ior_report report;
    return orvik::read_ior_report(report, path.c_str());
}

const ihandler& handler_of(family kind) {
    const wchar_t* name = kind == family::ioc ? L"m_ioc_scan_ran" : L"m_ior_scan_ran";
    const ihandler* handler = find_handler(name);
    if (handler == nullptr) throw std::logic_error("no handler");
    return *handler;
}

// A report in the scan results folder, under an identifier of its own.
class ResultFile {
public:
    ResultFile(const std::string& bytes, const wchar_t* name)
        : id_(L"line-ends-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + name + L".json") {
        if (!scan::ScanGetResultFileName(path_, id_)) throw std::runtime_error("no results folder");
        write_file_bytes(path_, bytes);
    }
    ~ResultFile() { ::DeleteFileW(path_.c_str()); }
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;
    const std::wstring& path() const noexcept { return path_; }
    option_list options() const { return {L"--id=" + id_}; }

private:
    std::wstring id_;
    std::wstring path_;
};

class CutShortCrLfReport : public CollectorFlow, public ::testing::WithParamInterface<cut_case> {};

TEST_P(CutShortCrLfReport, IsRefusedByTheReaderAndTheHandler) {
    const cut_case& c = GetParam();
    const std::string bytes = cut_report(c);
    ASSERT_GT(bytes.size(), c.size);
    ASSERT_GT(line_ends(bytes), 10u);
    const ResultFile file(bytes, L"cut");

    EXPECT_FALSE(read_report(c.kind, file.path()));
    EXPECT_EQ(handler_of(c.kind).run(file.options()), report_unreadable);
    // Nothing reached the collector: not the event, not the element that the
    // raw tail would have finished.
    EXPECT_EQ(collector_.journal(), std::vector<std::string>{});
}

constexpr std::size_t just_over = stream_buffer + 1;
constexpr std::size_t far_over = std::size_t{300} * 1024;

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutShortCrLfReport,
    ::testing::Values(cut_case{"ioc_just_over_in_string", family::ioc, just_over, cut::in_string},
                      cut_case{"ioc_just_over_in_number", family::ioc, just_over, cut::in_number},
                      cut_case{"ioc_just_over_between_members", family::ioc, just_over, cut::between_members},
                      cut_case{"ioc_just_over_adds_result", family::ioc, just_over, cut::adds_element},
                      cut_case{"ioc_far_over_in_string", family::ioc, far_over, cut::in_string},
                      cut_case{"ioc_far_over_in_number", family::ioc, far_over, cut::in_number},
                      cut_case{"ioc_far_over_between_members", family::ioc, far_over, cut::between_members},
                      cut_case{"ioc_far_over_adds_result", family::ioc, far_over, cut::adds_element},
                      cut_case{"ior_just_over_in_string", family::ior, just_over, cut::in_string},
                      cut_case{"ior_just_over_in_number", family::ior, just_over, cut::in_number},
                      cut_case{"ior_just_over_between_members", family::ior, just_over, cut::between_members},
                      cut_case{"ior_just_over_adds_routine", family::ior, just_over, cut::adds_element},
                      cut_case{"ior_far_over_in_string", family::ior, far_over, cut::in_string},
                      cut_case{"ior_far_over_in_number", family::ior, far_over, cut::in_number},
                      cut_case{"ior_far_over_between_members", family::ior, far_over, cut::between_members},
                      cut_case{"ior_far_over_adds_routine", family::ior, far_over, cut::adds_element}),
    [](const ::testing::TestParamInfo<cut_case>& test) { return zvtest::case_name(test.param.name); });

// ---------------------------------------------------------------------------
// Whole reports: CR LF reads as LF does.

struct twin_case {
    const char* name;
    family kind;
    std::size_t size;
};

void PrintTo(const twin_case& c, std::ostream* os) { *os << c.name; }

class WholeCrLfReport : public CollectorFlow, public ::testing::WithParamInterface<twin_case> {};

TEST_P(WholeCrLfReport, ReadsAsItsLfTwin) {
    const twin_case& c = GetParam();
    const std::size_t count = elements_for(c.kind, c.size);
    const std::string lf = whole_report(c.kind, count, "\n");
    const std::string crlf = whole_report(c.kind, count, "\r\n");
    ASSERT_GT(crlf.size(), c.size);
    const ResultFile lf_file(lf, L"lf");
    const std::wstring& lf_path = lf_file.path();
    const ResultFile crlf_file(crlf, L"crlf");

    if (c.kind == family::ioc) {
        orvik::ioc_report from_lf;
        orvik::ioc_report from_crlf;
        ASSERT_TRUE(orvik::read_ioc_report(from_lf, lf_path.c_str()));
        ASSERT_TRUE(orvik::read_ioc_report(from_crlf, crlf_file.path().c_str()));
        ASSERT_EQ(from_lf.results().size(), count + 1);
        EXPECT_EQ(from_lf.results().back().threat_name, L"Last");
        ASSERT_EQ(from_crlf.results().size(), from_lf.results().size());
        EXPECT_EQ(from_crlf.ctc_version, from_lf.ctc_version);
        for (std::size_t i = 0; i < from_lf.results().size(); ++i) {
            EXPECT_EQ(from_crlf.results()[i].threat_name, from_lf.results()[i].threat_name);
            EXPECT_EQ(from_crlf.results()[i].score, from_lf.results()[i].score);
            ASSERT_EQ(from_crlf.results()[i].iocs.size(), from_lf.results()[i].iocs.size());
            for (std::size_t j = 0; j < from_lf.results()[i].iocs.size(); ++j)
                EXPECT_EQ(from_crlf.results()[i].iocs[j].value, from_lf.results()[i].iocs[j].value);
        }
    } else {
        orvik::ior_report from_lf;
        orvik::ior_report from_crlf;
        ASSERT_TRUE(orvik::read_ior_report(from_lf, lf_path.c_str()));
        ASSERT_TRUE(orvik::read_ior_report(from_crlf, crlf_file.path().c_str()));
        ASSERT_EQ(from_lf.routines.size(), count + 1);
        EXPECT_EQ(from_lf.routines.back().level, 123456789);
        ASSERT_EQ(from_crlf.routines.size(), from_lf.routines.size());
        for (std::size_t i = 0; i < from_lf.routines.size(); ++i) {
            EXPECT_EQ(from_crlf.routines[i].routine_id, from_lf.routines[i].routine_id);
            EXPECT_EQ(from_crlf.routines[i].category, from_lf.routines[i].category);
            EXPECT_EQ(from_crlf.routines[i].level, from_lf.routines[i].level);
        }
    }
}

TEST_P(WholeCrLfReport, SendsWhatItsLfTwinSends) {
    const twin_case& c = GetParam();
    const std::size_t count = elements_for(c.kind, c.size);
    const ResultFile lf(whole_report(c.kind, count, "\n"), L"lf");
    const std::uint32_t lf_result = handler_of(c.kind).run(lf.options());
    const std::vector<std::string> lf_journal = collector_.journal();
    const ResultFile crlf(whole_report(c.kind, count, "\r\n"), L"crlf");
    const std::uint32_t crlf_result = handler_of(c.kind).run(crlf.options());
    const std::vector<std::string> both = collector_.journal();

    EXPECT_EQ(lf_result, 0u);
    EXPECT_EQ(crlf_result, 0u);
    EXPECT_EQ(collector_.count("SubmitEvent"), 2u);
    // Handles are numbered on from the first run; the second run's lines
    // equal the first's once the numbers are taken out.
    ASSERT_EQ(both.size(), 2 * lf_journal.size());
    const auto without_handles = [](std::string line) {
        std::string out;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '#') {
                out += '#';
                while (i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9') ++i;
            } else {
                out += line[i];
            }
        }
        return out;
    };
    for (std::size_t i = 0; i < lf_journal.size(); ++i)
        EXPECT_EQ(without_handles(both[lf_journal.size() + i]), without_handles(lf_journal[i])) << "line " << i;
    const std::string last = c.kind == family::ioc ? "threat_name, Last)" : "routine_id, 310)";
    EXPECT_NE(std::find_if(lf_journal.begin(), lf_journal.end(),
                           [&](const std::string& line) { return line.find(last) != std::string::npos; }),
              lf_journal.end());
}

INSTANTIATE_TEST_SUITE_P(Sizes, WholeCrLfReport,
                         ::testing::Values(twin_case{"ioc_just_over", family::ioc, just_over},
                                           twin_case{"ioc_far_over", family::ioc, far_over},
                                           twin_case{"ior_just_over", family::ior, just_over},
                                           twin_case{"ior_far_over", family::ior, far_over}),
                         [](const ::testing::TestParamInfo<twin_case>& test) {
                             return zvtest::case_name(test.param.name);
                         });

} // namespace
} // namespace zvtest
