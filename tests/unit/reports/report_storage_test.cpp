// The storage an IoC report keeps its texts in: what a report hands out stays
// valid and unchanged while the report grows and when it is moved.
#include "common/report_storage.h"
#include "common/scan_reports.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(ReportStorage, RoomIsAlignedAndNeverOverlaps) {
    orvik::report_storage storage;
    struct piece {
        const char* begin;
        std::size_t size;
    };
    std::vector<piece> pieces;
    // Odd sizes between aligned requests, past several blocks, and one
    // request larger than any block.
    for (std::size_t i = 0; i < 4000; ++i) {
        const std::size_t size = i == 2000 ? std::size_t{3} * 1024 * 1024 : i % 37 + 1;
        char* text = storage.allocate<char>(size);
        std::memset(text, static_cast<int>(i % 251), size);
        pieces.push_back({text, size});
        auto* number = storage.allocate<std::uint64_t>(1);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(number) % alignof(std::uint64_t), 0u);
        *number = i;
        pieces.push_back({reinterpret_cast<const char*>(number), sizeof *number});
    }
    for (std::size_t i = 0; i < pieces.size(); i += 2) {
        const std::size_t n = i / 2;
        ASSERT_EQ(pieces[i].begin[0], static_cast<char>(n % 251)) << n;
        ASSERT_EQ(pieces[i].begin[pieces[i].size - 1], static_cast<char>(n % 251)) << n;
        std::uint64_t number = 0;
        std::memcpy(&number, pieces[i + 1].begin, sizeof number);
        ASSERT_EQ(number, n);
    }
}

TEST(ReportStorage, MovedFromStorageStartsAfresh) {
    orvik::report_storage first;
    char* kept = first.allocate<char>(5);
    std::memcpy(kept, "kept", 5);
    orvik::report_storage second(std::move(first));
    // The moved-from storage must not hand out room of the block it gave away.
    char* more = first.allocate<char>(4000); // NOLINT(bugprone-use-after-move): the moved-from state is under test
    std::memset(more, 'x', 4000);
    EXPECT_STREQ(kept, "kept");
    orvik::report_storage third;
    third = std::move(second);
    std::memset(second.allocate<char>(4000), 'y', 4000); // NOLINT(bugprone-use-after-move): as above
    EXPECT_STREQ(kept, "kept");
}

TEST(ReportStorage, CountBeyondMemoryIsAnAllocationFailure) {
    orvik::report_storage storage;
    EXPECT_THROW((void)storage.allocate<wchar_t>(static_cast<std::size_t>(-1) / 2), std::bad_alloc);
}

TEST(IocReport, ResultsOwnTheirTextsAcrossGrowthAndMoves) {
    orvik::ioc_report report;
    std::wstring name = L"Trojan.Generic.Stored";
    std::string value = "C:\\Users\\Public\\dropper.exe";
    report.add_result(name, 7, {value, "", std::string_view("nul\0inside", 10)});
    // The caller's texts change and many results follow: the first stays.
    name.assign(name.size(), L'?');
    value.assign(value.size(), '?');
    for (int i = 0; i < 20000; ++i) report.add_result(L"T" + std::to_wstring(i), i, {std::to_string(i)});

    orvik::ioc_report moved(std::move(report));
    orvik::ioc_report assigned;
    assigned = std::move(moved);
    const orvik::ioc_result& first = assigned.results().front();
    EXPECT_EQ(first.threat_name, L"Trojan.Generic.Stored");
    EXPECT_EQ(first.threat_name.data()[first.threat_name.size()], L'\0');
    EXPECT_EQ(first.score, 7);
    ASSERT_EQ(first.iocs.size(), 3u);
    EXPECT_EQ(first.iocs[0].value, "C:\\Users\\Public\\dropper.exe");
    EXPECT_TRUE(first.iocs[1].value.empty());
    EXPECT_EQ(first.iocs[2].value, std::string_view("nul\0inside", 10));
    ASSERT_EQ(assigned.results().size(), 20001u);
    const orvik::ioc_result& last = assigned.results().back();
    EXPECT_EQ(last.threat_name, L"T19999");
    EXPECT_EQ(last.threat_name.data()[last.threat_name.size()], L'\0');
    ASSERT_EQ(last.iocs.size(), 1u);
    EXPECT_EQ(last.iocs[0].value, "19999");
}

} // namespace
