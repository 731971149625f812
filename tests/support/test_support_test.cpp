// The test-support library's promise that tests lean on without seeing it:
// a change of the environment, for the test or for a child, is undone.
#include "test_processes.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Checks that environment changes made through scoped_environment and run_process are gone once
// the scope or the call ends. The first test reads the variables both inside the scope and after
// it, the second lets a child process echo them and then reads the parent's own. The reader used
// for this answers nullopt for an unset variable and an empty string for one set to nothing, since
// restoring must not confuse the two.
std::optional<std::wstring> variable(const wchar_t* name) {
    wchar_t buffer[256];
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, 256);
    // A length of 0 fits an unset and an empty variable alike; the error code, cleared before the
    // call, tells them apart.
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring(buffer, length);
}

TEST(ScopedEnvironment, RestoresASetAnEmptyAndAnUnsetVariable) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"ZVTEST_SET", L"before"));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"ZVTEST_EMPTY", L""));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"ZVTEST_UNSET", nullptr));
    {
        const zvtest::scoped_environment set(L"ZVTEST_SET", std::nullopt);
        const zvtest::scoped_environment empty(L"ZVTEST_EMPTY", std::wstring(L"during"));
        const zvtest::scoped_environment unset(L"ZVTEST_UNSET", std::wstring(L"during"));
        EXPECT_EQ(variable(L"ZVTEST_SET"), std::nullopt);
        EXPECT_EQ(variable(L"ZVTEST_EMPTY"), std::optional<std::wstring>(L"during"));
        EXPECT_EQ(variable(L"ZVTEST_UNSET"), std::optional<std::wstring>(L"during"));
    }
    EXPECT_EQ(variable(L"ZVTEST_SET"), std::optional<std::wstring>(L"before"));
    EXPECT_EQ(variable(L"ZVTEST_EMPTY"), std::optional<std::wstring>(L""));
    EXPECT_EQ(variable(L"ZVTEST_UNSET"), std::nullopt);
    ::SetEnvironmentVariableW(L"ZVTEST_SET", nullptr);
    ::SetEnvironmentVariableW(L"ZVTEST_EMPTY", nullptr);
}

TEST(RunProcess, ChildSeesTheGivenEnvironmentAndTheParentKeepsItsOwn) {
    // The parent has one variable and lacks the other, so "child-new" proves an override and an
    // addition at once.
    const zvtest::scoped_environment kept(L"ZVTEST_KEPT", std::wstring(L"parent"));
    const zvtest::scoped_environment added(L"ZVTEST_ADDED", std::nullopt);
    const zvtest::process_result result =
        zvtest::run_process(L"C:\\windows\\system32\\cmd.exe /c echo %ZVTEST_KEPT%-%ZVTEST_ADDED%",
                            {{L"ZVTEST_KEPT", L"child"}, {L"ZVTEST_ADDED", L"new"}});
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(zvtest::split_lines(result.output), std::vector<std::string>{"child-new"}) << result.output;
    EXPECT_EQ(variable(L"ZVTEST_KEPT"), std::optional<std::wstring>(L"parent"));
    EXPECT_EQ(variable(L"ZVTEST_ADDED"), std::nullopt);
}

} // namespace
