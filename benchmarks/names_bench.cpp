// Threat names chosen to collide in std::hash against ordinary names: run_ of
// m_ioc_scan_ran on a report of 100,000 results whose names all have one and
// the same std::hash<std::wstring_view> value, against a report of as many
// results with ordinary names of the same length. The de-duplication of the
// "threats_found" names must not care what the names hash to: the ratio is
// about 1.0 then, and it grows with the number of names when colliding names
// make it quadratic. Prints times and the ratio; judges nothing.
//
// libstdc++ hashes a wide string with a murmur-style function over its bytes
// and a fixed seed. Its per-block mixing is invertible, so the last block of
// a name can be solved for: given the first blocks, there is exactly one last
// block that brings the state to a chosen value. The program builds the names
// that way and then checks them against std::hash itself, before and after
// the report has been read back by the module's reader.
//
// Usage: zvzph_names_bench.exe [names] [rounds]   (defaults 100000 and 3)
#include "bench_support.h"
#include "common/scan_reports.h"
#include "common/text_utils.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

BENCH_HOST_EXPORTS

namespace {

static_assert(sizeof(std::size_t) == 8 && sizeof(wchar_t) == 2, "the solver models the 64-bit hash of UTF-16 text");

// The constants of libstdc++'s 64-bit _Hash_bytes and of std::hash's seed.
constexpr std::uint64_t mul = (std::uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
constexpr std::uint64_t seed = 0xc70f6907;

constexpr std::uint64_t shift_mix(std::uint64_t v) noexcept { return v ^ (v >> 47); }

// The multiplicative inverse of an odd number modulo 2^64 (Newton's method).
constexpr std::uint64_t inverse(std::uint64_t a) noexcept {
    std::uint64_t x = a; // correct to 3 bits for any odd a
    for (int i = 0; i < 5; ++i) x *= 2 - a * x;
    return x;
}
constexpr std::uint64_t mul_inverse = inverse(mul);
static_assert(mul * mul_inverse == 1);

// One 8-byte block (four UTF-16 units) as the hash loads it, little-endian.
std::uint64_t block_of(const wchar_t* units) noexcept {
    std::uint64_t block = 0;
    std::memcpy(&block, units, sizeof block);
    return block;
}

// The hash's state after each whole block: h = (h ^ mix(block)) * mul.
std::uint64_t mix(std::uint64_t block) noexcept { return shift_mix(block * mul) * mul; }
std::uint64_t unmix(std::uint64_t mixed) noexcept { return shift_mix(mixed * mul_inverse) * mul_inverse; }

// Names of four blocks: "Troj", "an.G", four letters that count, and the
// solved block. Ordinary names end in four fixed letters instead.
constexpr std::size_t name_length = 16;
constexpr wchar_t name_start[] = L"Trojan.G";
constexpr wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t letter_count = sizeof letters / sizeof letters[0] - 1;

std::wstring counted_name(std::size_t n) {
    std::wstring name(name_start);
    for (int i = 0; i < 4; ++i, n /= letter_count) name.push_back(letters[n % letter_count]);
    return name;
}

// A unit that JSON carries as plain UTF-8 text and the reader gives back
// unchanged: no control character, no quote or backslash, no surrogate, no
// non-character.
bool plain_unit(std::uint16_t c) noexcept {
    if (c < 0x20 || c == u'"' || c == u'\\' || (c >= 0x7f && c < 0xa0)) return false;
    if (c >= 0xd800 && c <= 0xdfff) return false;
    return !(c >= 0xfdd0 && c <= 0xfdef) && c < 0xfffe;
}

// `count` names of `name_length` units with one and the same hash.
std::vector<std::wstring> colliding_names(std::size_t count) {
    const std::uint64_t start = seed ^ (name_length * sizeof(wchar_t) * mul);
    const std::uint64_t target = 0x5eed5eed5eed5eedULL; // the state before the last block, for every name
    std::vector<std::wstring> names;
    names.reserve(count);
    for (std::size_t n = 0; names.size() < count; ++n) {
        std::wstring name = counted_name(n);
        std::uint64_t state = start;
        for (std::size_t b = 0; b < name.size(); b += 4) state = (state ^ mix(block_of(name.data() + b))) * mul;
        // (state ^ mix(last)) == target
        const std::uint64_t last = unmix(state ^ target);
        bool plain = true;
        for (int u = 0; u < 4; ++u) {
            const auto unit = static_cast<std::uint16_t>(last >> (16 * u));
            plain = plain && plain_unit(unit);
            name.push_back(static_cast<wchar_t>(unit));
        }
        if (plain) names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::wstring> ordinary_names(std::size_t count) {
    std::vector<std::wstring> names;
    names.reserve(count);
    // Four letters outside ASCII, as long in UTF-8 as most solved blocks.
    for (std::size_t n = 0; n < count; ++n) names.push_back(counted_name(n) + L"\u4e09\u5341\u4e03\u53f7");
    return names;
}

std::size_t distinct_hashes(const std::vector<std::wstring_view>& names) {
    std::unordered_set<std::size_t> hashes;
    for (const std::wstring_view name : names) hashes.insert(std::hash<std::wstring_view>{}(name));
    return hashes.size();
}

std::string report_of(const std::vector<std::wstring>& names) {
    std::string text = "{\n  \"ctc_version\": \"4.12.0.1187\",\n  \"Results\": [\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) text += ",\n";
        text += "    {\"ThreatName\": \"" + orvik::utf16_to_utf8(names[i]) +
                "\", \"Score\": 50, \"IOCs\": [{\"Value\": \"C:\\\\bench\\\\dropper-" + std::to_string(i) + ".exe\"}]}";
    }
    return text + "\n  ]\n}\n";
}

// The report's names as the module's reader gives them back, checked: as
// many as written, and how many hash values they have.
bool check_read_back(const bench::result_file& file, const char* label, std::size_t count) {
    orvik::ioc_report report;
    if (!orvik::read_ioc_report(report, file.path().c_str()) || report.results().size() != count) {
        std::printf("%s: the report does not read back whole\n", label);
        return false;
    }
    std::vector<std::wstring_view> names;
    for (const orvik::ioc_result& result : report.results()) names.push_back(result.threat_name);
    std::printf("  %-9s report: %zu names, %.1f MB, %zu distinct std::hash values as read back\n", label, names.size(),
                static_cast<double>(file.size()) / 1e6, distinct_hashes(names));
    return true;
}

std::size_t argument(int argc, char** argv, int index, std::size_t fallback) {
    return argc > index ? static_cast<std::size_t>(std::strtoull(argv[index], nullptr, 10)) : fallback;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t count = argument(argc, argv, 1, 100000);
    const int rounds = static_cast<int>(argument(argc, argv, 2, 3));
    try {
        const bench::private_machine_key machine;
        const bench::module_host host(bench::program_folder() + L"\\zvzph.dll");

        const bench::result_file colliding(L"bench-colliding-names.json", report_of(colliding_names(count)));
        const bench::result_file ordinary(L"bench-ordinary-names.json", report_of(ordinary_names(count)));
        std::printf("Threat names colliding in std::hash against ordinary names, %zu of each\n", count);
        if (!check_read_back(colliding, "colliding", count) || !check_read_back(ordinary, "ordinary", count)) return 1;

        const auto run_of = [&host](const char* name, const bench::result_file& file) {
            return bench::contender{name, [&host, &file] {
                                        return host.run(L"m_ioc_scan_ran", {L"--id=" + file.id()}) == 0;
                                    }};
        };
        const bool ok = bench::compare("run_ of m_ioc_scan_ran, " + std::to_string(count) + " names", rounds,
                                       run_of("colliding names", colliding), {run_of("ordinary names", ordinary)},
                                       {1.5});
        return ok ? 0 : 1;
    } catch (const std::exception& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
}
