// The readers on hostile input: documents that once broke a reader (some
// found by the report fuzzer of tests/fuzz), replayed from the corpus folder,
// a fixed-seed mutation run over the sample reports, and the sample reports
// that ship with the demo.
#include "common/scan_reports.h"

#include "common/text_utils.h"
#include "test_files.h"
#include "test_parts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace {

std::wstring data_folder(const wchar_t* name) { return zvtest::program_folder() + L"\\" + name; }

std::string read_data(const wchar_t* folder, const std::wstring& file) {
    std::string bytes = zvtest::read_file_bytes(data_folder(folder) + L"\\" + file);
    if (bytes.empty()) ADD_FAILURE() << "missing test data " << orvik::utf16_to_utf8(file);
    return bytes;
}

// Invariants of every report that a reader has finished with true.
void expect_finished(const orvik::ioc_report& report) {
    for (const orvik::ioc_result& result : report.results()) {
        EXPECT_FALSE(result.threat_name.empty());
        EXPECT_GE(result.score, 0);
    }
}
void expect_finished(const orvik::ior_report& report) {
    for (const orvik::ior_routine& routine : report.routines) {
        EXPECT_GE(routine.routine_id, 1);
        EXPECT_LE(routine.routine_id, 310);
        EXPECT_FALSE(routine.routine_name.empty());
        EXPECT_EQ(routine.routine_name, orvik::routine_name(routine.routine_id));
    }
}

// ---------------------------------------------------------------------------
// Corpus: inputs that once crashed a reader, read a number as undefined
// arithmetic, let an exception escape, or were accepted though cut short.

struct corpus_entry {
    bool ioc_read;
    bool ior_read;
};

const std::map<std::wstring, corpus_entry> corpus = {
    // Nesting deep enough to exhaust the stack of the recursive parser.
    {L"deep-object-nesting.json", {false, false}},
    // The parser throws for a number beyond the range of a double.
    {L"number-beyond-double.json", {false, false}},
    {L"negative-beyond-double-nested.json", {false, false}},
    // Numbers that a plain conversion would wrap into small, valid values.
    {L"numbers-outside-int32.json", {true, true}},
    {L"byte-order-mark.json", {false, false}},
    // CR LF reports cut short, larger than the stream buffer: the raw bytes
    // that text mode leaves behind the delivered text once completed them.
    // Found by the report fuzzer (seed 3, iterations 2349, 7184, 10634).
    {L"crlf-cut-in-string-fuzz-3-2349.json", {false, false}},
    {L"crlf-cut-between-members-fuzz-3-7184.json", {false, false}},
    {L"crlf-cut-in-number-fuzz-3-10634.json", {false, false}},
};

TEST(ReportCorpus, EveryFileReplays) {
    zvtest::scratch_folder scratch;
    const std::wstring copy = scratch.file(L"report.json");
    for (const auto& [name, expected] : corpus) {
        SCOPED_TRACE(orvik::utf16_to_utf8(name));
        zvtest::write_file_bytes(copy, read_data(L"reports_corpus", name));
        orvik::ioc_report ioc;
        ASSERT_EQ(orvik::read_ioc_report(ioc, copy.c_str()), expected.ioc_read);
        expect_finished(ioc);
        EXPECT_TRUE(ioc.results().empty());
        orvik::ior_report ior;
        ASSERT_EQ(orvik::read_ior_report(ior, copy.c_str()), expected.ior_read);
        expect_finished(ior);
        EXPECT_TRUE(ior.routines.empty());
    }
}

TEST(ReportCorpus, EveryFileIsListed) {
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW((data_folder(L"reports_corpus") + L"\\*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::size_t files = 0;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        ++files;
        EXPECT_EQ(corpus.count(data.cFileName), 1u) << orvik::utf16_to_utf8(data.cFileName) << " has no expectation";
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    EXPECT_EQ(files, corpus.size());
}

// ---------------------------------------------------------------------------
// Mutations of valid reports: whatever the bytes, the readers return, and a
// report read with true keeps its invariants.

class mutator {
public:
    explicit mutator(std::uint32_t seed) : random_(seed) {}

    std::string mutate(std::string text) {
        const std::size_t steps = 1 + pick(4);
        for (std::size_t i = 0; i < steps && !text.empty(); ++i) {
            const std::size_t at = pick(text.size());
            switch (pick(6)) {
            case 0: // replace a byte with any byte
                text[at] = static_cast<char>(pick(256));
                break;
            case 1: // insert a byte that matters to JSON
                text.insert(at, 1, significant[pick(sizeof significant - 1)]);
                break;
            case 2: // delete a short run
                text.erase(at, 1 + pick(8));
                break;
            case 3: { // repeat a span elsewhere
                const std::string span = text.substr(at, 1 + pick(40));
                text.insert(pick(text.size()), span);
                break;
            }
            case 4: // cut the document short
                text.resize(at);
                break;
            default: { // put a number of another shape in place of a digit
                const std::size_t digit = text.find_first_of("0123456789", at);
                if (digit != std::string::npos) text.replace(digit, 1, numbers[pick(sizeof numbers / sizeof *numbers)]);
                break;
            }
            }
        }
        return text;
    }

private:
    // A number below `bound` (which is not 0).
    std::size_t pick(std::size_t bound) { return random_() % bound; }

    static constexpr char significant[] = "{}[]\":,\\-.eE0123456789 \n\x01\x7f";
    static constexpr const char* numbers[] = {"-1",   "-0.5", "3.9",        "1e400",       "2147483648",
                                              "1e19", "-0",   "4294967301", "9e999999999", "\"5\"",
                                              "true", "null", "0.0000001",  "311"};
    std::mt19937 random_;
};

// The mutants of one run: 2500 from one seed, drawn in order, cut into parts
// that run side by side.
constexpr std::uint64_t mutants_per_run = 2500;
constexpr unsigned mutation_parts = 5;

template <typename Report, typename Reader>
void run_mutations(const std::wstring& sample, Reader read, std::uint32_t seed, const zvtest::run_part& part) {
    const std::string original = read_data(L"reports_samples", sample);
    ASSERT_FALSE(original.empty());
    zvtest::scratch_folder scratch;
    const std::wstring path = scratch.file(L"mutant.json");
    mutator mutate(seed);
    std::uint64_t read_true = 0;
    std::uint64_t read_false = 0;
    for (std::uint64_t i = 0; i < mutants_per_run; ++i) {
        // Each mutant follows from the one before: a part draws those of the
        // other parts too, and reads only its own.
        const std::string mutant = mutate.mutate(original);
        if (!part.takes(i)) continue;
        zvtest::write_file_bytes(path, mutant);
        Report report;
        if (read(report, path.c_str())) {
            ++read_true;
            expect_finished(report);
        } else {
            ++read_false;
        }
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "mutant " << i << ": " << mutant;
            return;
        }
    }
    std::printf("%s, %s of %llu mutants: %llu read, %llu refused\n", orvik::utf16_to_utf8(sample).c_str(),
                part.name().c_str(), static_cast<unsigned long long>(mutants_per_run),
                static_cast<unsigned long long>(read_true), static_cast<unsigned long long>(read_false));
    // Both outcomes occur, over 4 % of the mutants each (100 of the run's
    // 2500) in every part, so the run covers the refusals and the skip rules.
    const std::uint64_t least = (read_true + read_false) / 25;
    EXPECT_GT(read_true, least);
    EXPECT_GT(read_false, least);
}

class ReportMutations : public testing::TestWithParam<zvtest::run_part> {};

TEST_P(ReportMutations, IocReaderHoldsItsInvariants) {
    run_mutations<orvik::ioc_report>(L"ioc-sample.json", orvik::read_ioc_report, 20240318u, GetParam());
}

TEST_P(ReportMutations, IorReaderHoldsItsInvariants) {
    run_mutations<orvik::ior_report>(L"ior-sample.json", orvik::read_ior_report, 20240319u, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Parts, ReportMutations, testing::ValuesIn(zvtest::run_parts(mutation_parts)),
                         testing::PrintToStringParamName());

// ---------------------------------------------------------------------------
// The sample reports shipped with the demo.

TEST(SampleReports, IocSample) {
    orvik::ioc_report report;
    ASSERT_TRUE(orvik::read_ioc_report(report, (data_folder(L"reports_samples") + L"\\ioc-sample.json").c_str()));
    EXPECT_EQ(report.ctc_version, L"4.12.0.1187");
    ASSERT_EQ(report.results().size(), 3u);
    EXPECT_EQ(report.results()[0].threat_name, L"Alpha");
    EXPECT_EQ(report.results()[0].score, 85);
    ASSERT_EQ(report.results()[0].iocs.size(), 3u);
    EXPECT_EQ(report.results()[0].iocs[0].value, "C:\\Users\\Public\\svchost32.exe");
    EXPECT_EQ(report.results()[0].iocs[2].value,
              "C:\\Users\\J\xC3\xB6rg\\AppData\\Roaming\\\xC3\xBCpdate\\\xE4\xB8\x8B\xE8\xBD\xBD.dll");
    EXPECT_EQ(report.results()[1].threat_name, L"Beta");
    EXPECT_EQ(report.results()[1].score, 40);
    EXPECT_TRUE(report.results()[1].iocs.empty());
    EXPECT_EQ(report.results()[2].threat_name, L"Alpha");
    EXPECT_EQ(report.results()[2].score, 70);
    ASSERT_EQ(report.results()[2].iocs.size(), 1u);
    EXPECT_EQ(report.results()[2].iocs[0].value, "185.220.101.7");
}

TEST(SampleReports, IorSample) {
    orvik::ior_report report;
    ASSERT_TRUE(orvik::read_ior_report(report, (data_folder(L"reports_samples") + L"\\ior-sample.json").c_str()));
    EXPECT_EQ(report.ctc_version, L"4.12.0.1187");
    ASSERT_EQ(report.routines.size(), 4u);
    const std::int32_t ids[] = {6, 9, 198, 306};
    const std::int32_t categories[] = {1, 2, -1, -1};
    const std::int32_t levels[] = {3, 2, 3, 4};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(report.routines[i].routine_id, ids[i]);
        EXPECT_EQ(report.routines[i].category, categories[i]);
        EXPECT_EQ(report.routines[i].level, levels[i]);
    }
    EXPECT_EQ(report.routines[0].routine_name, L"uac.disabled");
    EXPECT_EQ(report.routines[3].routine_name, L"log4j.rce");
}

} // namespace
