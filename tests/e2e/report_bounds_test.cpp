// Reports whose apparent size is large: sparse files made from the Linux side
// with nothing written in them. Under the 1 GiB cap the read stops at the
// first NUL, so a fresh host's peak working set stays small; over it the
// report is refused by its size before it is read, with its own line.
#include "e2e_support.h"
#include "file_links.h"
#include "test_processes.h"
#include "test_registry.h"

#include "common/text_utils.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using e2e::host_result;

constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;

class LargeReports : public e2e::HostRun {
protected:
    // The IoC event on a sparse report of `size` bytes, in a fresh host that
    // reports its peak working set.
    host_result run_sparse(std::uint64_t size) {
        console_config();
        zvtest::give_consent();
        zvtest::make_sparse_file(report_.path(), size);
        const zvtest::scoped_environment peak(L"ZVHOST_REPORT_PEAK", L"1");
        return run_host(L"--type=zph --name=m_ioc_scan_ran --id=" + report_.id());
    }

    static std::uint64_t peak_of(const host_result& result) {
        const std::string marker = "zvhost: peak working set ";
        const std::size_t at = result.output.find(marker);
        if (at == std::string::npos) return 0;
        return std::stoull(result.output.substr(at + marker.size()));
    }

    std::vector<std::string> refusals(const host_result& result) const {
        std::vector<std::string> found;
        for (const std::string& message : e2e::messages(result.lines))
            if (message.find(" refused: ") != std::string::npos) found.push_back(message);
        return found;
    }

    e2e::scoped_result_file report_{""};
};

TEST_F(LargeReports, SparseReportUnderTheCapGivesMinus22InLittleMemory) {
    const host_result result = run_sparse(900 * mebibyte);
    EXPECT_EQ(result.exit_code, 0xFFFFFFEA) << e2e::describe(result);
    EXPECT_EQ(refusals(result), std::vector<std::string>{}) << e2e::describe(result);
    const std::uint64_t peak = peak_of(result);
    std::printf("peak working set of the host, 900 MiB sparse report: %.1f MiB\n",
                static_cast<double>(peak) / static_cast<double>(mebibyte));
    EXPECT_GT(peak, 0U) << e2e::describe(result);
    EXPECT_LT(peak, 64 * mebibyte);
}

TEST_F(LargeReports, ReportOverOneGibibyteIsRefusedBeforeItIsRead) {
    const host_result result = run_sparse(1536 * mebibyte);
    EXPECT_EQ(result.exit_code, 0xFFFFFFEA) << e2e::describe(result);
    EXPECT_EQ(refusals(result), std::vector<std::string>{orvik::utf16_to_utf8(report_.path()) +
                                                         " refused: the report is larger than 1 GiB"})
        << e2e::describe(result);
    EXPECT_LT(peak_of(result), 64 * mebibyte);
}

} // namespace
