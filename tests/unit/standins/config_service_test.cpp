// The stand-in configuration service: the settings file's rules, and `get`
// filling the module's own orvik::istring through its table of operations.
#include "config_service.h"
#include "orvik/istring.h"
#include "common/text_utils.h"
#include "test_processes.h"
#include "test_files.h"
#include "test_slots.h"

#include <gtest/gtest.h>

namespace {

using zvstandin::config_service;

// One text carries a case on each line, and the expected table below lists what has to survive.
// Looking up the wanted keys would not notice a stray extra entry, so the size check at the end is
// what catches a comment, blank or keyless line that was kept.
TEST(ConfigServiceText, ReadsKeyValueLinesByTheFileRules) {
    // The literal is cut after \x9F because a hex escape takes in as many hex digits as follow:
    // the next letter, e, is one and would be read as part of the escape.
    const std::string text = "\xEF\xBB\xBF" // byte-order mark
                             "# a comment\r\n"
                             "\r\n"
                             "   \t\n"
                             "orvik/logging.folder = C:\\ProgramData\\Zentravo Tavrin\\logs \r\n"
                             "  # an indented comment=with equals\n"
                             "orvik/logging.info=7\n"
                             "\torvik/logging.error\t=\t3\n"
                             "orvik/logging.info=2\n" // a later line replaces an earlier one
                             "zvzph.dll/logging.info=0\n"
                             "no equals sign here\n"
                             " = value without key\n"
                             "empty.value=\n"
                             "with.equals=a=b\n"
                             "caf\xC3\xA9/name=Gr\xC3\xBC\xC3\x9F"
                             "e \xE6\x97\xA5\xE6\x9C\xAC\n"
                             "last.line=no newline";
    const auto service = config_service::from_text(text);
    ASSERT_NE(service, nullptr);

    // Nine lines of the text hold a key and a value, but orvik/logging.info occurs twice, first as
    // 7 and then as 2, so eight entries remain. Blanks around key and value are gone, and
    // with.equals shows that only the first equals sign splits the line.
    const std::pair<const wchar_t*, const wchar_t*> expected[] = {
        {L"orvik/logging.folder", L"C:\\ProgramData\\Zentravo Tavrin\\logs"},
        {L"orvik/logging.info", L"2"},
        {L"orvik/logging.error", L"3"},
        {L"zvzph.dll/logging.info", L"0"},
        {L"empty.value", L""},
        {L"with.equals", L"a=b"},
        {L"caf\u00e9/name", L"Gr\u00fc\u00dfe \u65e5\u672c"},
        {L"last.line", L"no newline"},
    };
    for (const auto& [key, value] : expected) {
        const std::wstring* found = service->find(key);
        // An assertion rather than an expectation, since the next line dereferences the pointer.
        ASSERT_NE(found, nullptr) << orvik::utf16_to_utf8(key);
        EXPECT_EQ(*found, value) << orvik::utf16_to_utf8(key);
    }
    EXPECT_EQ(service->size(), std::size(expected));
    EXPECT_EQ(service->find(L"no equals sign here"), nullptr);
    EXPECT_EQ(service->find(L"# a comment"), nullptr);
    EXPECT_EQ(service->find(L"ORVIK/logging.info"), nullptr) << "keys are case-sensitive";
}

TEST(ConfigServiceGet, FillsTheModulesIstringThroughItsAssignSlot) {
    const auto service = config_service::from_text("orvik/logging.folder=C:\\logs\nkey=caf\xC3\xA9\n");
    orvik::iconfig* config = service.get();

    // As the module calls it: the third operation of the object's table.
    orvik::istring folder;
    ASSERT_TRUE(config->get(&folder, L"orvik/logging.folder"));
    EXPECT_STREQ(folder.c_str(), L"C:\\logs");

    // As a peer of another compiler calls it: slot 2 by number.
    using get_slot = bool (*)(void* self, orvik::istring* value, const wchar_t* key);
    // Through a plain function pointer the object is passed by hand as the first argument. This
    // breaks if an operation is added or moved ahead of `get` in the interface, which the call by
    // name above would not notice.
    const auto get = zvtest::slot_of<get_slot>(config, 2);
    orvik::istring value;
    // The string starts out filled so that the call has to replace the old text, not append to it.
    value.assign(L"previous text");
    ASSERT_TRUE(get(config, &value, L"key"));
    EXPECT_STREQ(value.c_str(), L"caf\u00e9");
    EXPECT_FALSE(value.empty());
}

TEST(ConfigServiceGet, AnswersFalseAndLeavesTheStringForMissingKeysAndNullArguments) {
    const auto service = config_service::from_text("present=1\n");
    orvik::iconfig* config = service.get();
    orvik::istring value;
    // One known text serves all the refused calls: if one of them cleared or assigned the string,
    // the final comparison would fail.
    value.assign(L"untouched");
    EXPECT_FALSE(config->get(&value, L"absent"));
    EXPECT_FALSE(config->get(&value, L"Present"));
    // The file reader trims keys but the lookup does not, so a key asked for with a trailing blank
    // is a different key.
    EXPECT_FALSE(config->get(&value, L"present "));
    EXPECT_FALSE(config->get(&value, nullptr));
    EXPECT_FALSE(config->get(nullptr, L"present"));
    EXPECT_STREQ(value.c_str(), L"untouched");
}

class ConfigServiceFile : public ::testing::Test {
protected:
    zvtest::scratch_folder scratch_;
};

// Null means that the file could not be read, while an object of size 0 means that it was read and
// held no settings. Callers can tell the two apart only by the pointer.
TEST_F(ConfigServiceFile, MissingFileGivesNoObjectAndAnEmptyFileAnEmptyOne) {
    EXPECT_EQ(config_service::from_file(scratch_.file(L"missing.ini")), nullptr);
    zvtest::write_file_bytes(scratch_.file(L"empty.ini"), "");
    const auto empty = config_service::from_file(scratch_.file(L"empty.ini"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size(), 0U);
}

TEST_F(ConfigServiceFile, DefaultFileIsTheVariablesElseTheOneBesideTheExecutable) {
    {
        // nullopt stands for a variable that is not set and the empty string below for one set to
        // nothing; both must lead to the file beside the executable. Each override has a block of
        // its own so that it ends before the next begins.
        zvtest::scoped_environment unset(L"ZV_CONFIG_FILE", std::nullopt);
        EXPECT_EQ(config_service::default_path(), zvtest::program_folder() + L"\\zvconfig.ini");
    }
    {
        zvtest::scoped_environment empty(L"ZV_CONFIG_FILE", std::wstring());
        EXPECT_EQ(config_service::default_path(), zvtest::program_folder() + L"\\zvconfig.ini");
    }
    const std::wstring path = scratch_.file(L"settings with blanks.ini");
    zvtest::scoped_environment named(L"ZV_CONFIG_FILE", path);
    EXPECT_EQ(config_service::default_path(), path);
    // The path is already chosen although nothing exists there. The same call succeeds once the
    // file is written below, so an earlier failure must not be remembered.
    EXPECT_EQ(config_service::load_default(), nullptr) << "no file yet";

    zvtest::write_file_bytes(path, "orvik/logging.info=5\n");
    const auto loaded = config_service::load_default();
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->find(L"orvik/logging.info"), nullptr);
    EXPECT_EQ(*loaded->find(L"orvik/logging.info"), L"5");
}

} // namespace
