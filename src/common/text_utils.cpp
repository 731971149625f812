// Module paths, path pieces and UTF-8 conversion.
#include "common/text_utils.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <functional>
#include <memory>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace orvik {

namespace {

// The last separator of `path` ("\\", "/" or ":"): the position after it (0
// when there is none), whether there is one, and whether it is the colon.
struct last_separator {
    std::size_t after = 0;
    bool found = false;
    bool is_colon = false;
};

last_separator find_last_separator(std::wstring_view path) noexcept {
    last_separator result;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const wchar_t c = path[i];
        if (c == L'\\' || c == L'/' || c == L':') {
            result.after = i + 1;
            result.found = true;
            result.is_colon = c == L':';
        }
    }
    return result;
}

// Decodes well-formed UTF-8 into `out`, which holds room for text.size()
// units, up to the end or to a NUL, and fits `out` to what was decoded. False
// at the first sequence that is not well formed (an overlong form, a
// surrogate, beyond U+10FFFF, cut short), leaving `out` undefined.
bool decode_utf8(std::string_view text, std::wstring& out) noexcept {
    const char* const in = text.data();
    const std::size_t size = text.size();
    wchar_t* const to = out.data();
    std::size_t i = 0;
    // Plain ASCII, the common case, sixteen and then eight bytes at a time
    // while none of them is NUL or above 0x7F.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // A byte above 0x7F has its sign bit set, and so has the match of a NUL.
        if (_mm_movemask_epi8(_mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, zero))) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    constexpr std::uint64_t low_bits = 0x0101010101010101u;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, in + i, sizeof word);
        if ((word & high_bits) != 0 || ((word - low_bits) & ~word & high_bits) != 0) break;
        for (std::size_t k = 0; k < 8; ++k) to[i + k] = static_cast<wchar_t>(in[i + k]);
    }
    std::size_t o = i;
    while (i < size) {
        const unsigned lead = static_cast<unsigned char>(in[i]);
        if (lead < 0x80) {
            if (lead == 0) break; // a NUL ends the text
            to[o++] = static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (size - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned trail = static_cast<unsigned char>(in[i + k]);
            if ((trail & 0xC0) != 0x80) return false;
            code = (code << 6) | (trail & 0x3F);
        }
        if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return false;
        if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return false;
        if (code >= 0x10000) {
            code -= 0x10000;
            to[o++] = static_cast<wchar_t>(0xD800 + (code >> 10));
            to[o++] = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            to[o++] = static_cast<wchar_t>(code);
        }
        i += length;
    }
    out.resize(o);
    return true;
}

} // namespace

std::wstring module_path(HMODULE module) {
    DWORD size = MAX_PATH;
    for (int attempt = 0; attempt < 7; ++attempt, size *= 2) {
        std::unique_ptr<wchar_t[]> buffer(new wchar_t[size]);
        // Success is not promised to reset the last-error value: clear it so the
        // value read below is the one this call set.
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetModuleFileNameW(module, buffer.get(), size);
        const DWORD error = ::GetLastError();
        if (length == 0 || length > size) return {};
        if (error == ERROR_SUCCESS) return std::wstring(buffer.get(), length);
        if (error != ERROR_INSUFFICIENT_BUFFER) return {};
    }
    return {};
}

HMODULE this_module() noexcept { return reinterpret_cast<HMODULE>(&__ImageBase); }

std::wstring base_name(std::wstring_view path) { return std::wstring(path.substr(find_last_separator(path).after)); }

std::wstring directory_part(std::wstring_view path) {
    const last_separator last = find_last_separator(path);
    if (!last.found) return {};
    // A colon stays with the directory ("C:" of "C:host.exe"); a slash does not.
    return std::wstring(path.substr(0, last.is_colon ? last.after : last.after - 1));
}

void utf8_to_utf16(std::string_view text, std::wstring& out) {
    // UTF-16 never needs more code units than UTF-8 has bytes.
    out.resize(text.size());
    if (decode_utf8(text, out)) return;
    // Not well formed: the platform replaces what is wrong.
    out.clear();
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return;
    out.resize(text.size());
    const int converted = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                                static_cast<int>(text.size()));
    if (converted <= 0) {
        out.clear();
        return;
    }
    out.resize(static_cast<std::size_t>(converted));
    const std::size_t nul = out.find(L'\0');
    if (nul != std::wstring::npos) out.resize(nul);
}

std::wstring utf8_to_utf16(std::string_view text) {
    std::wstring result;
    utf8_to_utf16(text, result);
    return result;
}

std::string utf16_to_utf8(std::wstring_view text) {
    if (text.empty()) return {};
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int length = static_cast<int>(text.size());
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string result(static_cast<std::size_t>(bytes), '\0');
    const int converted = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), bytes, nullptr,
                                                nullptr);
    if (converted <= 0) return {};
    result.resize(static_cast<std::size_t>(converted));
    return result;
}

std::vector<std::size_t> first_occurrences(const std::vector<std::wstring_view>& texts) {
    // Sorted by hash, and by position where hashes are equal: equal texts
    // then lie in one run, their first occurrence first, and different texts
    // almost never share a run. A run of one text costs a comparison per
    // element, and none when the views share their text (a report stores a
    // repeated name once). Only a run that holds different texts is sorted by
    // its code units, so that however many texts share a hash value (and
    // whoever chose them) the whole stays O(n log n) comparisons.
    struct entry {
        std::size_t hash;
        std::wstring_view text;
        std::size_t index;
    };
    std::vector<entry> sorted;
    sorted.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        sorted.push_back({std::hash<std::wstring_view>{}(texts[i]), texts[i], i});
    std::sort(sorted.begin(), sorted.end(),
              [](const entry& a, const entry& b) { return a.hash != b.hash ? a.hash < b.hash : a.index < b.index; });
    const auto same = [](std::wstring_view a, std::wstring_view b) noexcept {
        return (a.data() == b.data() && a.size() == b.size()) || a == b;
    };
    std::vector<std::size_t> first;
    for (auto run = sorted.begin(); run != sorted.end();) {
        const auto run_end = std::find_if(run, sorted.end(), [&](const entry& e) { return e.hash != run->hash; });
        const bool one_text = std::all_of(run + 1, run_end, [&](const entry& e) { return same(e.text, run->text); });
        if (!one_text) {
            // Equal texts side by side, each group's first occurrence first.
            std::sort(run, run_end, [](const entry& a, const entry& b) {
                const int compared = a.text.compare(b.text);
                return compared < 0 || (compared == 0 && a.index < b.index);
            });
        }
        for (auto e = run; e != run_end; ++e)
            if (e == run || !same(e->text, (e - 1)->text)) first.push_back(e->index);
        run = run_end;
    }
    std::sort(first.begin(), first.end());
    return first;
}

std::optional<int> leading_int(std::wstring_view text) noexcept {
    std::size_t at = 0;
    while (at < text.size() && std::iswspace(static_cast<std::wint_t>(text[at])) != 0) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) {
        negative = text[at] == L'-';
        ++at;
    }
    // Accumulated as a magnitude, so that INT_MIN, one more than INT_MAX, fits.
    constexpr std::uint32_t positive_limit = 2147483647U;
    const std::uint32_t limit = negative ? positive_limit + 1U : positive_limit;
    std::uint32_t magnitude = 0;
    const std::size_t first_digit = at;
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
        const auto digit = static_cast<std::uint32_t>(text[at] - L'0');
        if (magnitude > (limit - digit) / 10U) return std::nullopt;
        magnitude = magnitude * 10U + digit;
    }
    if (at == first_digit) return std::nullopt;
    if (!negative) return static_cast<int>(magnitude);
    return magnitude == positive_limit + 1U ? INT_MIN : -static_cast<int>(magnitude);
}

} // namespace orvik
