// Deterministic, structure-aware inputs for the scan-report readers.
//
// make_report_input(seed, iteration) builds one report file's bytes from the
// pair alone: the same pair gives the same bytes in every build and run (the
// generator has its own random source, uses no standard distribution, reads
// no clock and no address). A failure found with one pair is remade exactly
// by calling it again with that pair.
//
// Each input starts as an IoC report, an IoR report or a document holding
// both lists (the family), with realistic and borderline members, and is then
// changed by its kind:
//   valid      still a readable report: line ends (LF, CR LF), whitespace,
//              escaped keys, trailing text after the root, sizes around the
//              C runtime's 4,096-byte stream buffer and far beyond;
//   json       1 to 4 changes of the tree: members dropped, duplicated,
//              retyped, reordered or renamed, numbers and strings changed
//              (invalid UTF-8, escapes, control characters), deep nesting,
//              a byte-order mark, NUL or Ctrl-Z bytes;
//   truncated  a valid report cut short inside a string, inside a number,
//              between members, or at any byte;
//   bytes      byte-level changes (flipped bits, inserted, deleted and
//              repeated runs, CR, LF, NUL, Ctrl-Z) of a serialised report.
//
// Use:
//   #include "report_mutator.h"
//   const zvfuzz::report_input input = zvfuzz::make_report_input(seed, i);
//   write input.bytes to a file, read it, compare; on a failure print
//   seed, i and input.recipe.
// Link the CMake target zv_report_mutator (plain C++, no Windows calls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zvfuzz {

enum class report_family : std::uint8_t { ioc, ior, mixed };
inline constexpr std::size_t report_family_count = 3;

enum class input_kind : std::uint8_t { valid, json, truncated, bytes };
inline constexpr std::size_t input_kind_count = 4;

// The buffer size of a C runtime stream: sizes around its multiples matter.
inline constexpr std::size_t stream_buffer_size = 4096;

// Largest input the generator makes.
inline constexpr std::size_t max_input_size = std::size_t{512} * 1024;

struct report_input {
    std::string bytes; // the file's content
    report_family family = report_family::ioc;
    input_kind kind = input_kind::valid;
    std::string recipe; // what made it, for a failure message
};

// The input of (seed, iteration).
[[nodiscard]] report_input make_report_input(std::uint64_t seed, std::uint64_t iteration);

[[nodiscard]] const char* family_name(report_family family) noexcept;
[[nodiscard]] const char* kind_name(input_kind kind) noexcept;

} // namespace zvfuzz
