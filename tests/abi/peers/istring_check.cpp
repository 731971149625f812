// istring_check.exe: the module's orvik::istring as a program built for the
// Microsoft ABI sees it: every operation called through that compiler's idea
// of the class, on strings that istring_probe.dll makes with the module's code.
//
// Prints one line for each check that fails and exits with the number of
// failed checks (0: all passed); a broken probe gives 100.
#include "peer_runtime.h"
#include <orvik/istring.h>

const wchar_t peer::name[] = L"istring_check";

namespace {

struct probe_api {
    orvik::istring* (*new_istring)();
    orvik::istring* (*place_istring)(void* storage);
    size_t (*istring_size)();
    size_t (*live_blocks)();
    size_t (*foreign_deletes)();
};

unsigned failures = 0;

void fail(const wchar_t* check, const peer::text& detail) {
    ++failures;
    peer::text line(L"FAILED: ");
    peer::report(line.append(check).append(L": ").append(detail.c_str()).c_str());
}

void expect_text(const wchar_t* check, orvik::istring& text, const wchar_t* expected) {
    peer::note_call(L"istring::c_str", check);
    const wchar_t* const held = text.c_str();
    if (!peer::equal(held, expected)) {
        peer::text detail(L"c_str() is ");
        fail(check, detail.append_quoted(held).append(L", expected ").append_quoted(expected));
        peer::note_call(nullptr, nullptr);
        return;
    }
    peer::note_call(L"istring::empty", check);
    const bool is_empty = text.empty();
    peer::note_call(nullptr, nullptr);
    if (is_empty != (*expected == L'\0')) {
        peer::text detail(L"empty() is ");
        fail(check, detail.append(is_empty ? L"true" : L"false").append(L" for ").append_quoted(expected));
    }
}

void expect_count(const wchar_t* check, const wchar_t* what, size_t actual, size_t expected) {
    if (actual == expected) return;
    peer::text detail(what);
    fail(check, detail.append(L" is ").append_decimal(actual).append(L", expected ").append_decimal(expected));
}

void assign(orvik::istring& text, const wchar_t* value, const wchar_t* check) {
    peer::note_call(L"istring::assign", check);
    text.assign(value);
    peer::note_call(nullptr, nullptr);
}

bool bind(probe_api& api) {
    peer::text path;
    peer::module_folder(nullptr, path);
    path.append(L"\\istring_probe.dll");
    const win32::HMODULE probe = LoadLibraryW(path.c_str());
    if (probe == nullptr) return false;
    api.new_istring = reinterpret_cast<orvik::istring* (*)()>(GetProcAddress(probe, "zv_probe_new_istring"));
    api.place_istring = reinterpret_cast<orvik::istring* (*)(void*)>(GetProcAddress(probe, "zv_probe_place_istring"));
    api.istring_size = reinterpret_cast<size_t (*)()>(GetProcAddress(probe, "zv_probe_istring_size"));
    api.live_blocks = reinterpret_cast<size_t (*)()>(GetProcAddress(probe, "zv_probe_live_blocks"));
    api.foreign_deletes = reinterpret_cast<size_t (*)()>(GetProcAddress(probe, "zv_probe_foreign_deletes"));
    return api.new_istring != nullptr && api.place_istring != nullptr && api.istring_size != nullptr &&
           api.live_blocks != nullptr && api.foreign_deletes != nullptr;
}

// Longer than any short-string buffer, so that the text lives on the heap.
void long_text(peer::text& text) {
    for (int i = 0; i < 40; ++i) text.append(L"C:\\ProgramData\\");
}

void run_checks(const probe_api& api) {
    const size_t blocks_at_start = api.live_blocks();

    // A string on the module's heap: its operations, then slot 0 with the
    // request to free the object, as its owner destroys it.
    orvik::istring* const owned = api.new_istring();
    if (owned == nullptr) {
        fail(L"new string", peer::text(L"the probe made none"));
        return;
    }
    expect_text(L"a new string is empty", *owned, L"");
    assign(*owned, L"C:\\ProgramData\\Zentravo Tavrin\\logs", L"assign");
    expect_text(L"assign", *owned, L"C:\\ProgramData\\Zentravo Tavrin\\logs");
    assign(*owned, L"caf\u00e9 \u4e2d\u6587", L"assign of text beyond ASCII");
    expect_text(L"assign of text beyond ASCII", *owned, L"caf\u00e9 \u4e2d\u6587");
    peer::text long_value;
    long_text(long_value);
    assign(*owned, long_value.c_str(), L"assign of a long text");
    expect_text(L"assign of a long text", *owned, long_value.c_str());
    assign(*owned, L"", L"assign of an empty text");
    expect_text(L"assign of an empty text", *owned, L"");
    assign(*owned, L"x", L"assign of one character");
    assign(*owned, nullptr, L"assign of null");
    expect_text(L"assign of null", *owned, L"");
    assign(*owned, long_value.c_str(), L"assign of a long text");
    peer::note_call(L"istring::destroy (free)", nullptr);
    owned->destroy(1);
    peer::note_call(nullptr, nullptr);
    expect_count(L"destroy(1) frees the text and the object", L"live blocks", api.live_blocks(), blocks_at_start);

    // A string in this program's storage: slot 0 without the request to
    // free, so only the text goes.
    void* const storage = peer::allocate(api.istring_size());
    orvik::istring* const placed = api.place_istring(storage);
    assign(*placed, long_value.c_str(), L"assign in the caller's storage");
    expect_text(L"assign in the caller's storage", *placed, long_value.c_str());
    expect_count(L"assign of a long text allocates it", L"live blocks", api.live_blocks(), blocks_at_start + 1);
    peer::note_call(L"istring::destroy (keep the storage)", nullptr);
    placed->destroy(0);
    peer::note_call(nullptr, nullptr);
    expect_count(L"destroy(0) frees the text", L"live blocks", api.live_blocks(), blocks_at_start);
    expect_count(L"destroy(0) leaves the object's storage alone", L"deletes of foreign blocks", api.foreign_deletes(),
                 0);
    peer::release(storage);
}

} // namespace

extern "C" void istring_check_start() {
    peer::install_crash_report();
    probe_api api{};
    if (!bind(api)) {
        peer::report(L"cannot load istring_probe.dll beside this program, or it lacks an export.");
        ExitProcess(100);
    }
    run_checks(api);
    peer::text summary(failures == 0 ? L"all checks passed." : L"checks failed: ");
    if (failures != 0) summary.append_decimal(failures).append(L".");
    peer::report(summary.c_str());
    ExitProcess(failures);
}
