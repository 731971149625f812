// Builds one random report text from a seeded engine.
#include "report_generator.h"

#include <random>

namespace report_generator {

namespace {

// JSON spellings around the limits that readers must respect. 2147483647.9 truncates into int32
// while 2147483648 does not fit, and 9223372036854775808 is one past int64. 4294967301 and
// -4294967291 would both become 5 if cut to 32 bits, so a reader that wraps would take them for a
// valid small number.
constexpr const char* numbers[] = {"0",
                                   "1",
                                   "5",
                                   "-1",
                                   "-0",
                                   "-0.5",
                                   "3.9",
                                   "7.9",
                                   "1e2",
                                   "2.81e2",
                                   "310",
                                   "311",
                                   "290",
                                   "2147483647",
                                   "2147483647.9",
                                   "2147483648",
                                   "-2147483648",
                                   "-2147483649",
                                   "3000000000",
                                   "4294967301",
                                   "1e19",
                                   "-1e19",
                                   "1e300",
                                   "-1e300",
                                   "9223372036854775807",
                                   "-9223372036854775808",
                                   "9223372036854775808",
                                   "99999999999999999999",
                                   "0.0000001",
                                   "1E+2",
                                   "1e-400",
                                   "1e308",
                                   "-4294967291"};
// Each is too large for a double, the last by rounding up past the largest finite value. One of
// them inside the root makes parse_document refuse the whole text, so they are drawn seldom.
constexpr const char* rare_numbers[] = {"1e400", "-1e400", "9e999999999", "1.7976931348623159e308"};

constexpr const char* strings[] = {"",
                                   "ok",
                                   "OK",
                                   "ok ",
                                   " ok",
                                   "a",
                                   "Alpha",
                                   "\\u00e9\\u4e2d",
                                   "J\\u00f6rg \\ud83d\\ude00",
                                   "\\u0000x",
                                   "ok\\u0000",
                                   "x\\u0000",
                                   "\\\"[{",
                                   "]}",
                                   "C:\\\\Users\\\\Public\\\\a.exe",
                                   "\\n\\t\\/",
                                   "\xC3\xA9",
                                   "\xFF\xFE",
                                   "\xE4\xB8",
                                   "Results",
                                   "routines",
                                   "true",
                                   "5"};
// A lone high surrogate, a lone low one, an unknown escape, a raw control character and a bad hex
// digit. Each is a syntax error that costs the whole report, hence a table apart from `strings`.
constexpr const char* rare_strings[] = {"\\ud800", "\\udc00x", "\\x", "\x01", "\\u12g4"};

// Besides the real keys these hold near misses, such as "threatname" in lower case and "Score"
// with an escaped NUL behind it, which an exact key comparison must not accept.
constexpr const char* ioc_keys[] = {"Score", "ThreatName", "IOCs",       "Value",        "IOCType", "IOCValue",
                                    "Type",  "score",      "threatname", "Score\\u0000", "x"};
constexpr const char* ior_keys[] = {"routineId", "status",  "triggered", "category",  "level",
                                    "score",     "fixable", "RoutineId", "routineid", "x"};
constexpr const char* root_keys[] = {"ctc_version", "Results", "routines", "scan_started", "x", "Ctc_version"};

// Taking the array by reference keeps its length in the type, so a table can grow without a count
// to update.
template <typename T, std::size_t N>
constexpr std::size_t count_of(const T (&)[N]) noexcept {
    return N;
}

// Writes the text front to back into text_, with every choice drawn from the one engine. Adding,
// removing or reordering a draw therefore changes all that follows it, and a known seed and
// iteration then give another report.
class builder {
public:
    // A report is made from its seed and iteration alone, on purpose.
    // NOLINTNEXTLINE(cert-msc51-cpp): random_ is seeded below, from them
    builder(std::uint64_t seed, std::uint64_t iteration, shape kind) : kind_(kind) {
        // seed_seq keeps 32 bits of each value, so both numbers are passed in halves; without the
        // upper halves, seeds that differ only there would give the same report.
        std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                               static_cast<std::uint32_t>(iteration), static_cast<std::uint32_t>(iteration >> 32)};
        random_.seed(sequence);
    }

    // Moves text_ out at the end, so a builder serves for one report.
    std::string build() {
        if (chance(2)) space();
        if (chance(40)) {
            any_value(0); // a root of another kind
        } else {
            root();
        }
        // Text behind the root, which readers must ignore: both the nesting scan and the parser
        // stop where a container root closes.
        if (chance(10)) text_ += chance(2) ? " {\"Results\":[]}" : " trailing ]]";
        return std::move(text_);
    }

private:
    // Gives 0 to bound - 1; `bound` must not be zero.
    std::size_t pick(std::size_t bound) { return static_cast<std::size_t>(random_() % bound); }
    bool chance(std::size_t one_in) { return pick(one_in) == 0; }

    void space() {
        static constexpr const char* spaces[] = {" ", "\n", "\r\n", "\t", "  "};
        text_ += spaces[pick(count_of(spaces))];
    }
    // Called only between tokens, where JSON allows white space.
    void sep() {
        if (chance(6)) space();
    }

    void number() {
        if (chance(200)) {
            text_ += rare_numbers[pick(count_of(rare_numbers))];
        } else if (chance(3)) {
            // Gives -10 to 409. The cast comes before the subtraction because an unsigned 3 - 10
            // would wrap instead of giving -7. One in four then gets a fraction, such as 57.8.
            text_ += std::to_string(static_cast<int>(pick(420)) - 10);
            if (chance(4)) text_ += "." + std::to_string(pick(100));
        } else {
            text_ += numbers[pick(count_of(numbers))];
        }
    }
    void string() {
        text_ += '"';
        if (chance(150))
            text_ += rare_strings[pick(count_of(rare_strings))];
        else if (chance(30))
            text_ += std::string(1 + pick(40), static_cast<char>('a' + pick(26)));
        else
            text_ += strings[pick(count_of(strings))];
        text_ += '"';
    }
    // The name is not escaped, so an escape spelled in a key table reaches the report as an
    // escape.
    void key(const char* name) {
        text_ += '"';
        text_ += name;
        text_ += "\":";
        sep();
    }

    // A value of any kind; containers nest up to the bound and, rarely, past it.
    void any_value(std::size_t depth) {
        // Past depth 6 only picks 0 to 4 remain, which are all scalars, and so the recursion ends.
        // Strings hold two of the cases and are twice as likely as any other kind.
        switch (pick(depth > 6 ? 5 : 7)) {
        case 0: text_ += "null"; break;
        case 1: text_ += chance(2) ? "true" : "false"; break;
        case 2: number(); break;
        case 3:
        case 4: string(); break;
        case 5: array_of_any(depth + 1); break;
        default: object_of_any(depth + 1); break;
        }
    }
    // `depth` already counts this array, as any_value adds one before the call; object_of_any
    // follows the same rule.
    void array_of_any(std::size_t depth) {
        text_ += '[';
        const std::size_t n = pick(4);
        for (std::size_t i = 0; i < n; ++i) {
            if (i) text_ += ',';
            sep();
            any_value(depth);
        }
        text_ += ']';
    }
    void object_of_any(std::size_t depth) {
        text_ += '{';
        const std::size_t n = pick(4);
        for (std::size_t i = 0; i < n; ++i) {
            if (i) text_ += ',';
            sep();
            // Keys of both formats are mixed, and since each is drawn anew the same one may occur
            // twice in an object.
            key(chance(2) ? ioc_keys[pick(count_of(ioc_keys))] : ior_keys[pick(count_of(ior_keys))]);
            any_value(depth);
        }
        text_ += '}';
    }
    // Nesting just inside or past the bound of 100 levels, at `depth` already.
    void deep_value(std::size_t depth) {
        // With `depth` containers already open, the total comes to 95 to 104 levels. From the
        // list's elements `depth` is 3, so a pick of 5 adds 97 and reaches exactly 100, which
        // passes, while a pick of 6 reaches 101 and is refused.
        const std::size_t levels = 95 + pick(10) - depth;
        // Closers are gathered in opening order and appended reversed: `[{"x":` gathers `]}` and
        // the text ends `1}]`.
        std::string closers;
        for (std::size_t i = 0; i < levels; ++i) {
            const bool array = chance(2);
            text_ += array ? "[" : "{\"x\":";
            closers += array ? ']' : '}';
        }
        text_ += '1';
        text_.append(closers.rbegin(), closers.rend());
    }

    // A member value that is mostly of the kind the key wants.
    void member_value(const char* key, std::size_t depth) {
        // Copied into a std::string so that the comparisons below are of text, not of pointers.
        const std::string name = key;
        // One value in eight ignores the key, which exercises the readers' checks on kind.
        if (chance(8)) return any_value(depth);
        if (name == "Score" || name == "routineId" || name == "category" || name == "level" || name == "IOCType" ||
            name == "Type" || name == "score")
            return number();
        if (name == "triggered" || name == "fixable") {
            text_ += chance(4) ? "false" : "true";
            return;
        }
        if (name == "status") {
            // Two in three are "ok" outright, because read_routine drops any other status and the
            // rules after it would seldom be reached.
            if (chance(3)) return string();
            text_ += "\"ok\"";
            return;
        }
        if (name == "IOCs") return indicators(depth + 1);
        return string();
    }

    // `wanted` holds the keys a reader needs and `keys` the wider table for extras. `depth` is the
    // number of containers open around the element, not counting its own brace.
    void element(std::size_t depth, const char* const* keys, std::size_t key_count, const char* const* wanted,
                 std::size_t wanted_count) {
        if (chance(15)) return any_value(depth);
        text_ += '{';
        std::size_t members = 0;
        // Counts in `members`, which the "deep" member below shares, so a comma stands before
        // every member but the first, whichever were left out.
        auto add = [&](const char* k) {
            if (members++) text_ += ',';
            sep();
            key(k);
            member_value(k, depth);
        };
        // Mostly the wanted keys, in a random order, some missing, some twice.
        for (std::size_t i = 0; i < wanted_count; ++i) {
            // The offset is drawn anew each round, so this is no shuffle: with three keys, i = 2
            // and a pick of 2 give index 4 % 3 = 1, which an earlier round may have used already.
            const char* k = wanted[(i + pick(wanted_count)) % wanted_count];
            if (!chance(6)) add(k);
            // Repeats the key with a fresh value; picojson's document keeps the last one, and a
            // one-pass reader must agree.
            if (chance(12)) add(k);
        }
        const std::size_t extra = pick(3);
        for (std::size_t i = 0; i < extra; ++i) add(keys[pick(key_count)]);
        // No reader looks for "deep", but its nesting counts all the same: past the bound, this
        // one member has the whole report refused.
        if (chance(60)) {
            if (members++) text_ += ',';
            key("deep");
            deep_value(depth + 1);
        }
        sep();
        text_ += '}';
    }

    // Writes up to four indicators. "Value" is drawn like the other keys, so some elements lack it
    // and others carry it twice.
    void indicators(std::size_t depth) {
        if (chance(10)) return any_value(depth);
        text_ += '[';
        const std::size_t n = pick(5);
        static constexpr const char* wanted[] = {"Value", "IOCType", "IOCValue", "Type"};
        for (std::size_t i = 0; i < n; ++i) {
            if (i) text_ += ',';
            element(depth + 1, ioc_keys, count_of(ioc_keys), wanted, count_of(wanted));
        }
        text_ += ']';
    }

    // `ioc` picks the key tables for up to eleven elements. One call in twelve gives any value
    // instead, so the key may hold something that is no array, which load_report refuses.
    void list(std::size_t depth, bool ioc) {
        if (chance(12)) return any_value(depth);
        text_ += '[';
        const std::size_t n = pick(12);
        static constexpr const char* ioc_wanted[] = {"Score", "ThreatName", "IOCs"};
        static constexpr const char* ior_wanted[] = {"routineId", "status", "triggered", "category", "level"};
        for (std::size_t i = 0; i < n; ++i) {
            if (i) text_ += ',';
            sep();
            if (ioc)
                element(depth + 1, ioc_keys, count_of(ioc_keys), ioc_wanted, count_of(ioc_wanted));
            else
                element(depth + 1, ior_keys, count_of(ior_keys), ior_wanted, count_of(ior_wanted));
        }
        text_ += ']';
    }

    void root() {
        text_ += '{';
        std::size_t members = 0;
        auto next = [&] {
            if (members++) text_ += ',';
            sep();
        };
        // Settled once per root, so in a mixed report the main list keeps one format and the
        // branch for 5 below adds the other.
        const bool ioc = kind_ == shape::ioc || (kind_ == shape::mixed && chance(2));
        const std::size_t n = 1 + pick(4);
        for (std::size_t i = 0; i < n; ++i) {
            // Of eight picks, three write the main list and two the version. 5 writes the other
            // format's list in mixed reports and otherwise joins 6 and 7 in drawing any root key.
            // A root of up to four members can thus have no list at all, or the same list twice.
            const std::size_t which = pick(8);
            if (which < 3) {
                next();
                key(ioc ? "Results" : "routines");
                list(1, ioc);
            } else if (which < 5) {
                next();
                key("ctc_version");
                // One version in five may be of any kind; when it is no string, load_report leaves
                // the version as it was and reads on.
                if (chance(5))
                    any_value(1);
                else
                    string();
            } else if (which == 5 && kind_ == shape::mixed) {
                next();
                key(ioc ? "routines" : "Results");
                list(1, !ioc);
            } else {
                next();
                // The table includes "Results" and "routines", so a list key may also turn up here
                // with a value of any kind, and may replace a good list before it.
                key(root_keys[pick(count_of(root_keys))]);
                any_value(1);
            }
        }
        sep();
        text_ += '}';
    }

    shape kind_;
    std::mt19937_64 random_;
    std::string text_;
};

} // namespace

// A new builder for each call carries nothing over, so one iteration can be made again without
// running those before it.
std::string generate(std::uint64_t seed, std::uint64_t iteration, shape kind) {
    return builder(seed, iteration, kind).build();
}

} // namespace report_generator
