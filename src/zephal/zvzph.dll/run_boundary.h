// Where exceptions stop: the run entry's boundary towards the host, which
// calls through a plain function pointer and cannot unwind C++ exceptions.
#pragma once

#include <cstdint>

// The body of one run, called while the run's application object lives.
using run_body = std::uint32_t (*)(int argc, const wchar_t* const* argv);

// Runs one at a time: a call waits while another thread's run is in
// progress. A call from inside a run on the same thread (re-entry) returns 170
// at once, after the failure line "run_ failed.", and runs nothing.
// Constructs the run's application object and returns `body(argc, argv)`.
// An exception that leaves the body or the application object becomes a
// code, after the failure line "run_ failed.": running out of memory
// (std::bad_alloc, std::length_error) gives 8, any other exception 1359.
[[nodiscard]] std::uint32_t run_within_boundary(run_body body, int argc, const wchar_t* const* argv) noexcept;
