// The stand-in zvorvik.dll, loaded and called the way the module does.
#include "orvik/host_contract.h"
#include "orvik/istring.h"
#include "common/text_utils.h"
#include "test_processes.h"
#include "test_files.h"
#include "test_pe.h"
#include "orvik/win/win_resource.h"

#include <gtest/gtest.h>

namespace {

using query_service_slot = void* (*)(void* self, const wchar_t* name, std::uint64_t key, void* reserved);
using get_slot = bool (*)(void* self, orvik::istring* value, const wchar_t* key);

// Loads the library from the program folder and calls it through raw table slots as well as
// through the declared interfaces, so that a change in the table order shows up as a failure. The
// fixture names a settings file in an environment variable, and load() writes that file before
// loading the library and looking up its one export. From there a test goes from the export to the
// root object, and from the root to the configuration.
void* slot(void* object, std::size_t index) { return (*reinterpret_cast<void* const* const*>(object))[index]; }

class ZvorvikDll : public ::testing::Test {
protected:
    // The settings file must be named before the first query: the library
    // reads it once per process.
    void load(const std::optional<std::string>& settings) {
        if (settings) zvtest::write_file_bytes(config_path_, *settings);
        module_.reset(::LoadLibraryW((zvtest::program_folder() + L"\\zvorvik.dll").c_str()));
        ASSERT_NE(module_, nullptr) << ::GetLastError();
        orvik_ = orvik::win::get_function<orvik::zvorvik_root_fn>(module_.get(), orvik::zvorvik_export_name);
        ASSERT_NE(orvik_, nullptr);
    }

    // Slot 7, counted from zero, is the eighth operation. The object itself goes in as the first
    // argument, where the x64 calling convention expects `this`.
    void* environment(void* root, const wchar_t* name, std::uint64_t key) {
        const auto query = reinterpret_cast<query_service_slot>(slot(root, 7));
        return query(root, name, key, nullptr);
    }

    // Member order matters: the path is built from the folder and the variable from the path.
    // Destruction runs backwards, so module_ goes before the variable is restored and the folder
    // object ends.
    zvtest::scratch_folder scratch_;
    std::wstring config_path_ = scratch_.file(L"zvconfig.ini");
    zvtest::scoped_environment config_variable_{L"ZV_CONFIG_FILE", config_path_};
    orvik::win::unique_hmodule module_;
    orvik::zvorvik_root_fn orvik_ = nullptr;
};

TEST_F(ZvorvikDll, ExportsOnlyOrvik) {
    EXPECT_EQ(zvtest::read_pe_exports(zvtest::program_folder() + L"\\zvorvik.dll").names,
              std::vector<std::string>{"orvik"});
}

TEST_F(ZvorvikDll, RootKeyGivesTheRootWhoseEighthOperationGivesTheConfiguration) {
    load("orvik/logging.folder=C:\\logs\norvik/logging.info=6\n");
    // The configuration key is valid only in the root's query; the export itself answers null to
    // it.
    EXPECT_EQ(orvik_(orvik::host_keys::configuration), nullptr);
    EXPECT_EQ(orvik_(0), nullptr);
    void* root = orvik_(orvik::host_keys::zvorvik_root);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(orvik_(orvik::host_keys::zvorvik_root), root);

    void* config = environment(root, L"environment", orvik::host_keys::configuration);
    ASSERT_NE(config, nullptr);
    // Through the module's view of the root object, the same answer.
    EXPECT_EQ(static_cast<orvik::iroot*>(root)->query_service(L"environment", orvik::host_keys::configuration, nullptr),
              config);

    const auto get = reinterpret_cast<get_slot>(slot(config, 2));
    orvik::istring value;
    ASSERT_TRUE(get(config, &value, L"orvik/logging.folder"));
    EXPECT_STREQ(value.c_str(), L"C:\\logs");
    ASSERT_TRUE(static_cast<orvik::iconfig*>(config)->get(&value, L"orvik/logging.info"));
    EXPECT_STREQ(value.c_str(), L"6");
    // The key is not in the settings text, so get reports false.
    EXPECT_FALSE(get(config, &value, L"orvik/logging.error"));
}

TEST_F(ZvorvikDll, OtherServiceNamesOrKeysGiveNull) {
    // Settings must exist here: without them even the right pair gives null, and the refusals
    // below would prove nothing.
    load("orvik/logging.info=1\n");
    void* root = orvik_(orvik::host_keys::zvorvik_root);
    ASSERT_NE(root, nullptr);
    // Name and key must both match exactly: a capital, a trailing space or a missing letter is
    // enough to be refused.
    const std::pair<const wchar_t*, std::uint64_t> refused[] = {
        {L"Environment", orvik::host_keys::configuration},
        {L"environment ", orvik::host_keys::configuration},
        {L"environmen", orvik::host_keys::configuration},
        {L"", orvik::host_keys::configuration},
        {nullptr, orvik::host_keys::configuration},
        {L"environment", orvik::host_keys::zvorvik_root},
        {L"environment", 0},
    };
    for (const auto& [name, key] : refused)
        EXPECT_EQ(environment(root, name, key), nullptr) << (name ? orvik::utf16_to_utf8(name) : "null") << " " << key;
    // The right pair still answers after the refusals, so the nulls above came from the names and
    // keys.
    EXPECT_NE(environment(root, L"environment", orvik::host_keys::configuration), nullptr);
}

TEST_F(ZvorvikDll, NoSettingsFileGivesNoConfiguration) {
    // The variable still names a file, but nothing has written it. The root is available all the
    // same; only the configuration is null.
    load(std::nullopt);
    void* root = orvik_(orvik::host_keys::zvorvik_root);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(environment(root, L"environment", orvik::host_keys::configuration), nullptr);
}

} // namespace
