// The one-pass readers against the document-based readers: for every input,
// the same answer and, when read, the same report (version, threats and their
// indicators, routines). Inputs: the corpus and the sample reports, generated
// reports that sit at the readers' rules, and the fuzzer's structure-aware
// mutations of valid reports. The count per family is bounded for CI;
// ZV_DIFFERENTIAL_INPUTS=<count> (and ZV_DIFFERENTIAL_SEED=<seed>) run more by
// hand. An input on which the two differ is written beside the program, in
// differential-failures\, to be kept in the corpus.
#include "document_readers.h"
#include "report_generator.h"
#include "report_mutator.h"
#include "common/report_file.h"
#include "common/scan_reports.h"

#include "common/text_utils.h"
#include "test_files.h"
#include "test_parts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Inputs per family in CI: the mutations are larger (up to 1 MB), so fewer.
constexpr std::uint64_t ci_inputs = 20000;
constexpr std::uint64_t ci_mutations = 5000;
constexpr std::uint64_t default_seed = 20261223;

std::uint64_t environment_number(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name); // NOLINT(concurrency-mt-unsafe): the program starts no thread
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

std::uint64_t input_count(std::uint64_t ci_count) { return environment_number("ZV_DIFFERENTIAL_INPUTS", ci_count); }
std::uint64_t seed() { return environment_number("ZV_DIFFERENTIAL_SEED", default_seed); }

// What a reader answered, in one comparable text; empty reports of a false
// answer are not compared (the caller discards them).
std::string describe(bool read, const orvik::ioc_report& report) {
    std::ostringstream out;
    out << (read ? "read" : "refused");
    if (!read) return out.str();
    out << "\nctc_version=" << orvik::utf16_to_utf8(report.ctc_version);
    for (const orvik::ioc_result& result : report.results()) {
        out << "\nthreat " << orvik::utf16_to_utf8(result.threat_name) << " score=" << result.score;
        for (const orvik::ioc_indicator& ioc : result.iocs) out << "\n  ioc [" << ioc.value << "]";
    }
    return out.str();
}

std::string describe(bool read, const orvik::ior_report& report) {
    std::ostringstream out;
    out << (read ? "read" : "refused");
    if (!read) return out.str();
    out << "\nctc_version=" << orvik::utf16_to_utf8(report.ctc_version);
    for (const orvik::ior_routine& routine : report.routines)
        out << "\nroutine " << routine.routine_id << " " << orvik::utf16_to_utf8(routine.routine_name)
            << " category=" << routine.category << " level=" << routine.level;
    return out.str();
}

// Keeps an input on which the readers differ, and says where.
std::string keep_failure(const std::string& text, const std::string& name) {
    const std::wstring folder = zvtest::program_folder() + L"\\differential-failures";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"\\" + orvik::utf8_to_utf16(name) + L".json";
    zvtest::write_file_bytes(path, text);
    return orvik::utf16_to_utf8(path);
}

struct tally {
    std::uint64_t inputs = 0;
    std::uint64_t read = 0;
};

// Both readers of both formats on one text; false (with a failure added) when
// they differ.
bool same_answers(const std::string& text, const std::string& name, tally& counts) {
    ++counts.inputs;
    orvik::ioc_report ioc;
    orvik::ioc_report ioc_oracle;
    const bool ioc_read = orvik::parse_ioc_report(ioc, text);
    const std::string ioc_got = describe(ioc_read, ioc);
    const std::string ioc_want = describe(document_readers::read_ioc(ioc_oracle, text), ioc_oracle);
    orvik::ior_report ior;
    orvik::ior_report ior_oracle;
    const bool ior_read = orvik::parse_ior_report(ior, text);
    const std::string ior_got = describe(ior_read, ior);
    const std::string ior_want = describe(document_readers::read_ior(ior_oracle, text), ior_oracle);
    counts.read += static_cast<std::uint64_t>(ioc_read) + static_cast<std::uint64_t>(ior_read);
    if (ioc_got == ioc_want && ior_got == ior_want) {
        // A refusal leaves the report as it was.
        if (!ioc_read && (!ioc.ctc_version.empty() || !ioc.results().empty()))
            ADD_FAILURE() << name << ": IoC report written";
        if (!ior_read && (!ior.ctc_version.empty() || !ior.routines.empty()))
            ADD_FAILURE() << name << ": IoR report written";
        return true;
    }
    const std::string kept = keep_failure(text, name);
    EXPECT_EQ(ioc_got, ioc_want) << "IoC readers differ on " << kept;
    EXPECT_EQ(ior_got, ior_want) << "IoR readers differ on " << kept;
    return false;
}

std::vector<std::pair<std::string, std::string>> data_files(const wchar_t* folder) {
    std::vector<std::pair<std::string, std::string>> files;
    const std::wstring base = zvtest::program_folder() + L"\\" + folder;
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW((base + L"\\*.json").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        files.emplace_back(orvik::utf16_to_utf8(data.cFileName),
                           zvtest::read_file_bytes(base + L"\\" + data.cFileName));
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return files;
}

TEST(ReportDifferential, CorpusAndSamplesThroughFiles) {
    zvtest::scratch_folder scratch;
    const std::wstring path = scratch.file(L"report.json");
    std::size_t files = 0;
    for (const wchar_t* folder : {L"reports_corpus", L"reports_samples"}) {
        for (const auto& [name, bytes] : data_files(folder)) {
            SCOPED_TRACE(name);
            ++files;
            // Through the files, as the handlers read them, with LF and CR LF line ends.
            for (const bool crlf : {false, true}) {
                std::string text = bytes;
                if (crlf) {
                    text.clear();
                    for (const char c : bytes) {
                        if (c == '\n') text += '\r';
                        text += c;
                    }
                }
                zvtest::write_file_bytes(path, text);
                std::string loaded;
                const bool loaded_ok = orvik::read_text_file(path.c_str(), loaded);
                orvik::ioc_report ioc;
                orvik::ioc_report ioc_oracle;
                EXPECT_EQ(describe(orvik::read_ioc_report(ioc, path.c_str()), ioc),
                          describe(loaded_ok && document_readers::read_ioc(ioc_oracle, loaded), ioc_oracle));
                orvik::ior_report ior;
                orvik::ior_report ior_oracle;
                EXPECT_EQ(describe(orvik::read_ior_report(ior, path.c_str()), ior),
                          describe(loaded_ok && document_readers::read_ior(ior_oracle, loaded), ior_oracle));
            }
        }
    }
    EXPECT_GE(files, 7u) << "corpus or samples missing beside the program";
}

// `make(i)` gives input i of a family; the run stops at the first difference.
// A part of a run takes only its share of the family's inputs.
void run_family(const char* family, std::uint64_t ci_count, const std::function<std::string(std::uint64_t)>& make,
                const zvtest::run_part& part = {}) {
    const std::uint64_t count = input_count(ci_count);
    tally counts;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!part.takes(i)) continue;
        if (!same_answers(make(i), std::string(family) + "-" + std::to_string(seed()) + "-" + std::to_string(i),
                          counts))
            return;
    }
    std::printf("%s: %llu inputs of %llu, %llu reader answers of true, seed %llu\n", family,
                static_cast<unsigned long long>(counts.inputs), static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(counts.read), static_cast<unsigned long long>(seed()));
    // Both answers occur often, so the inputs reach the element rules.
    EXPECT_GT(counts.read, counts.inputs / 4);
    EXPECT_LT(counts.read, counts.inputs * 2 - counts.inputs / 8);
}

TEST(ReportDifferential, GeneratedIocReports) {
    run_family("generated-ioc", ci_inputs,
               [](std::uint64_t i) { return report_generator::generate(seed(), i, report_generator::shape::ioc); });
}

TEST(ReportDifferential, GeneratedIorReports) {
    run_family("generated-ior", ci_inputs,
               [](std::uint64_t i) { return report_generator::generate(seed(), i, report_generator::shape::ior); });
}

TEST(ReportDifferential, GeneratedMixedReports) {
    run_family("generated-mixed", ci_inputs,
               [](std::uint64_t i) { return report_generator::generate(seed(), i, report_generator::shape::mixed); });
}

// The mutations (up to 1 MB each) in parts that run side by side.
class ReportDifferentialOfMutations : public testing::TestWithParam<zvtest::run_part> {};

TEST_P(ReportDifferentialOfMutations, MutatedReports) {
    run_family(
        "mutated", ci_mutations, [](std::uint64_t i) { return zvfuzz::make_report_input(seed(), i).bytes; },
        GetParam());
}

INSTANTIATE_TEST_SUITE_P(Parts, ReportDifferentialOfMutations, testing::ValuesIn(zvtest::run_parts(4)),
                         testing::PrintToStringParamName());

} // namespace
