// The least one m_feature_opened event can do, written as plainly as the
// calls allow: the floor that the event's benchmarks compare run_ with.
#include "bench_support.h"

#include "qelvo/entry_points.h"

namespace bench {

namespace {

bool read_dword(const wchar_t* subkey, const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    return ::RegGetValueW(HKEY_LOCAL_MACHINE, subkey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS;
}

bool read_text(const wchar_t* name, wchar_t (&buffer)[256]) {
    DWORD size = sizeof buffer;
    return ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zentravo Tavrin", name, RRF_RT_REG_SZ, nullptr, buffer,
                          &size) == ERROR_SUCCESS;
}

struct collector_calls {
// NOLINTNEXTLINE(bugprone-macro-parentheses): a declaration from a name, a type and a parameter list
#define BENCH_FIELD(name, result, parameters) result(*name) parameters = nullptr;
    QELVO_ENTRY_POINTS(BENCH_FIELD)
#undef BENCH_FIELD
};

} // namespace

bool obliged_feature_event(const std::wstring& collector) {
    constexpr wchar_t prefs[] = L"SOFTWARE\\Zentravo Tavrin\\prefs";
    if (!read_dword(prefs, L"eula") || !read_dword(prefs, L"product_reports") ||
        !read_dword(prefs, L"personalized_security_tips"))
        return false;
    // Logging's configuration: the sibling library, when loaded.
    if (::GetModuleHandleW(L"zvorvik.dll") != nullptr) return false;

    // The collector's own imports only from its folder and System32, as any
    // safe load of it must look them up.
    const HMODULE module = ::LoadLibraryExW(collector.c_str(), nullptr,
                                            LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return false;
    collector_calls calls;
    int missing = 0;
// NOLINTBEGIN(bugprone-macro-parentheses): a cast to a function type from a type and a parameter list
#define BENCH_RESOLVE(name, result, parameters)                                                                    \
    calls.name = reinterpret_cast<result(*) parameters>(reinterpret_cast<void*>(::GetProcAddress(module, #name))); \
    missing += calls.name == nullptr;
    QELVO_ENTRY_POINTS(BENCH_RESOLVE)
#undef BENCH_RESOLVE
    // NOLINTEND(bugprone-macro-parentheses)
    bool ok = missing == 0 && calls.Init() == 0;
    if (ok) {
        const qelvo::event_descriptor descriptor{sizeof(qelvo::event_descriptor), L"1.0", L"m_feature_opened", 0};
        const qelvo::handle event = calls.CreateEcEventW(&descriptor);
        ok = event != nullptr;
        if (ok) {
            wchar_t sensor[256];
            wchar_t anon[256];
            wchar_t version[256];
            ok = read_text(L"sensor_name", sensor) && read_text(L"anon_id", anon) &&
                 read_text(L"product_version", version);
            calls.AddKeyValueEventW(event, L"feature", L"vulnerability");
            calls.AddKeyValueEventW(event, L"source", L"orvik");
            calls.AddKeyValueEventW(event, L"subfeature", L"ioc");
            calls.AddKeyValueEventW(event, L"sensor_name", sensor);
            calls.AddKeyValueEventW(event, L"anon_id", anon);
            calls.AddKeyValueEventW(event, L"zv_display_name", L"Zentravo Tavrin");
            calls.AddKeyValueEventW(event, L"zv_product_version", version);
            ok = calls.SubmitEvent(event, qelvo::submit_flags, qelvo::submit_reserved) == 0 && ok;
            calls.DestroyEvent(event);
        }
        calls.Uninit();
    }
    ::FreeLibrary(module);
    return ok;
}

} // namespace bench
