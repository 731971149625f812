// The loading of a report's file: its answers, the read through a handle the
// caller opened (text mode as the runtime gives it, the handle given up only
// to the descriptor), and the cap on the file's size and on what its read
// delivers.
#include "common/report_file.h"

#include "file_links.h"
#include "test_files.h"

#include "orvik/win/win_resource.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using orvik::report_read;
using orvik::win::unique_hfile;

const char* name_of(report_read answer) {
    switch (answer) {
    case report_read::read: return "read";
    case report_read::missing: return "missing";
    case report_read::refused: return "refused";
    case report_read::too_large: return "too_large";
    case report_read::empty: return "empty";
    case report_read::unreadable: return "unreadable";
    }
    return "?";
}

class ReportFileRead : public ::testing::Test {
protected:
    const std::wstring& write(const std::string& bytes) {
        zvtest::write_file_bytes(path_, bytes);
        return path_;
    }
    // The file opened by handle as a caller that checked it would hold it.
    unique_hfile open() const {
        return unique_hfile(::CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    // Makes the file `size` bytes long without writing them (a sparse file).
    void extend_to(std::uint64_t size) const {
        const unique_hfile file(
            ::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(size);
        ASSERT_TRUE(::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(::SetEndOfFile(file.get()));
    }

    zvtest::scratch_folder folder_;
    std::wstring path_ = folder_.file(L"report.json");
};

// Through a handle: the runtime's text mode as a stream opened by name gives
// it, and the handle belongs to the descriptor from the moment it is made
// (the caller's guard is then empty); an empty file is answered before that.
TEST_F(ReportFileRead, ThroughAHandleInTextMode) {
    struct handle_case {
        const char* name;
        std::string file;
        report_read answer;
        std::string text;
        bool handle_given_up;
    };
    std::string crlf_lines;
    std::string lf_lines;
    for (int i = 0; i < 3000; ++i) {
        crlf_lines += "line\r\n";
        lf_lines += "line\n";
    }
    const handle_case cases[] = {
        {"CR LF becomes LF", "a\r\nb\r\n", report_read::read, "a\nb\n", true},
        {"lone CR kept", "a\rb\r\r\nc\r", report_read::read, "a\rb\r\nc\r", true},
        {"Ctrl-Z ends the text",
         std::string("ab\x1a"
                     "cd"),
         report_read::read, "ab", true},
        {"Ctrl-Z past the stream buffer",
         crlf_lines + "\x1a"
                      "tail",
         report_read::read, lf_lines, true},
        {"CR LF text past the stream buffer", crlf_lines + "end", report_read::read, lf_lines + "end", true},
        {"NUL ends the text", std::string("ab\0cd", 5), report_read::read, "ab", true},
        {"NUL first: empty text", std::string("\0z", 2), report_read::read, "", true},
        {"only Ctrl-Z: no bytes", "\x1a", report_read::empty, "unchanged", true},
        {"empty file", "", report_read::empty, "unchanged", false},
    };
    for (const handle_case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.file);
        unique_hfile file = open();
        ASSERT_TRUE(file);
        std::string content = "unchanged";
        EXPECT_STREQ(name_of(orvik::read_text_handle(file, content)), name_of(c.answer));
        EXPECT_EQ(content, c.text);
        EXPECT_EQ(!file, c.handle_given_up);
    }
}

// A handle that is no file's keeps its guard: nothing is made of it.
TEST_F(ReportFileRead, HandleThatCannotBeSizedStaysWithItsGuard) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
    unique_hfile pipe(read_end);
    const unique_hfile writer(write_end);
    std::string content = "unchanged";
    const report_read answer = orvik::read_text_handle(pipe, content);
    EXPECT_NE(answer, report_read::read);
    EXPECT_TRUE(pipe);
    EXPECT_EQ(content, "unchanged");
}

// The cap: a file over it is refused by its size before any read (the guard
// keeps its handle); one at it is read. The bytes a read delivers are bounded
// too, for a file that grew after its size was taken: the stream of a file
// larger than its expected size.
TEST_F(ReportFileRead, CapBoundsTheSizeAndTheTextDelivered) {
    const std::string hundred(100, 'a');
    write(hundred);
    {
        unique_hfile file = open();
        std::string content = "unchanged";
        EXPECT_STREQ(name_of(orvik::read_text_handle(file, content, 99)), "too_large");
        EXPECT_TRUE(file);
        EXPECT_EQ(content, "unchanged");
    }
    {
        unique_hfile file = open();
        std::string content;
        EXPECT_STREQ(name_of(orvik::read_text_handle(file, content, 100)), "read");
        EXPECT_EQ(content, hundred);
    }
    struct stream_case {
        const char* name;
        std::string file;
        std::uint64_t expected;
        std::uint64_t cap;
        report_read answer;
    };
    std::string crlf40;
    for (int i = 0; i < 20; ++i) crlf40 += "a\r\n";
    const stream_case cases[] = {
        {"grew past the cap", hundred, 10, 50, report_read::too_large},
        {"grew up to the cap", hundred, 10, 100, report_read::read},
        {"the cap counts the text, not the CR LF", crlf40, 60, 40, report_read::read},
        {"one past the cap", hundred, 100, 99, report_read::too_large},
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.file);
        const orvik::win::unique_file stream(::_wfopen(path_.c_str(), L"rt"));
        ASSERT_TRUE(stream);
        std::string content = "unchanged";
        EXPECT_STREQ(name_of(orvik::read_text_stream(stream.get(), c.expected, content, c.cap)), name_of(c.answer));
        if (c.answer != report_read::read) {
            EXPECT_EQ(content, "unchanged");
        }
    }
}

// Text larger than the first buffer, with a size hint too small and one too
// large (the file shrank or grew meanwhile): the text is whole either way.
TEST_F(ReportFileRead, TextLargerThanItsFirstBufferArrivesWhole) {
    std::string text;
    for (int i = 0; text.size() < 3 * 1024 * 1024 + 17; ++i) text += "row " + std::to_string(i) + "\n";
    for (const std::uint64_t expected : {std::uint64_t{1}, std::uint64_t{text.size()}, std::uint64_t{64} << 20}) {
        SCOPED_TRACE(expected);
        write(text);
        const orvik::win::unique_file stream(::_wfopen(path_.c_str(), L"rt"));
        ASSERT_TRUE(stream);
        std::string content;
        ASSERT_EQ(orvik::read_text_stream(stream.get(), expected, content), report_read::read);
        EXPECT_EQ(content, text);
    }
}

// A sparse file of exactly 1 GiB is read (its first NUL ends it at once); one
// byte more is refused by its size, and so is 1.5 GiB: nothing of them is read.
TEST_F(ReportFileRead, SizeCapIsOneGibibyte) {
    struct size_case {
        std::uint64_t size;
        report_read answer;
    };
    const size_case cases[] = {
        {orvik::report_size_cap, report_read::read},
        {orvik::report_size_cap + 1, report_read::too_large},
        {orvik::report_size_cap + orvik::report_size_cap / 2, report_read::too_large},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.size);
        extend_to(c.size);
        std::string content = "unchanged";
        EXPECT_STREQ(name_of(orvik::read_report_file(path_.c_str(), content)), name_of(c.answer));
        EXPECT_EQ(content, c.answer == report_read::read ? "" : "unchanged");
    }
}

TEST_F(ReportFileRead, AnswersByPath) {
    std::string content = "unchanged";
    EXPECT_EQ(orvik::read_report_file(nullptr, content), report_read::missing);
    EXPECT_EQ(orvik::read_report_file(L"", content), report_read::missing);
    EXPECT_EQ(orvik::read_report_file((path_ + L".missing").c_str(), content), report_read::missing);
    EXPECT_EQ(orvik::read_report_file(write("").c_str(), content), report_read::empty);
    EXPECT_EQ(content, "unchanged");
    EXPECT_EQ(orvik::read_report_file(write("{}\r\n").c_str(), content), report_read::read);
    EXPECT_EQ(content, "{}\n");
    // A second name of the file is refused by its checks.
    const std::wstring second = folder_.file(L"second.json");
    zvtest::make_hard_link(second, path_);
    content = "unchanged";
    EXPECT_EQ(orvik::read_report_file(second.c_str(), content), report_read::refused);
    EXPECT_EQ(content, "unchanged");
}

} // namespace
