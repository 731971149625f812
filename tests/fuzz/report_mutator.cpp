// Deterministic, structure-aware inputs for the scan-report readers: a report
// is built as a small JSON tree, changed at the tree level, serialised with the
// chosen line ends and padding, and then cut short or changed byte by byte.
#include "report_mutator.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace zvfuzz {

namespace {

// splitmix64: small, fast, and the same on every platform.
class random_source {
public:
    // Seed and iteration are each mixed before they are combined, so neighbouring iterations start
    // from unrelated states. mix(0) is 0, and the two constants keep a plain seed 0 or iteration 0
    // from dropping out of the state.
    random_source(std::uint64_t seed, std::uint64_t iteration)
        : state_(mix(seed ^ 0x5a7e5eedULL) ^ mix(iteration + 0x9e3779b97f4a7c15ULL)) {}

    // All choices in this file come from this one stream, in order. Adding, removing or moving a
    // draw shifts everything drawn after it, so the same seed and iteration would then give a
    // different input.
    std::uint64_t next() noexcept {
        state_ += 0x9e3779b97f4a7c15ULL;
        return mix(state_);
    }
    // A value in [0, bound); 0 for a bound of 0.
    std::size_t below(std::size_t bound) noexcept { return bound == 0 ? 0 : static_cast<std::size_t>(next() % bound); }
    // A value in [low, high].
    std::size_t between(std::size_t low, std::size_t high) noexcept { return low + below(high - low + 1); }
    // A chance of 0 never succeeds and 100 always does. A draw is used up in either case, unlike
    // below(0), which returns without advancing the stream.
    bool percent(unsigned chance) noexcept { return below(100) < chance; }
    // N is deduced from the array itself, so a pool can grow without a separate count. The result
    // refers into the array and lives only as long as it does, which matters for pools that are
    // local to a function.
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) noexcept {
        return items[below(N)];
    }

private:
    // Each step can be undone (xor with a shifted copy, multiplication by an odd constant), so
    // different states give different outputs.
    static std::uint64_t mix(std::uint64_t z) noexcept {
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::uint64_t state_;
};

// ---------------------------------------------------------------------------
// The tree. Strings and keys hold their source text between the quotes, so a
// string can carry escapes, raw bytes of any kind or a broken escape. A raw
// node is written out verbatim (deep nesting, text that is no value at all).

struct member;

struct node {
    // The writer adds quotes to string and walks the members of array and object. The other kinds
    // are written as their text stands, so that text has to be filled in, even for null.
    enum class type : std::uint8_t { null, boolean, number, string, array, object, raw };
    type kind = type::null;
    std::string text;            // literal source, string body, or raw text
    std::vector<member> members; // object: key and value; array: value only

    static node literal(type kind, std::string text) {
        node made;
        made.kind = kind;
        made.text = std::move(text);
        return made;
    }
    static node string(std::string body) { return literal(type::string, std::move(body)); }
    static node number(std::string text) { return literal(type::number, std::move(text)); }
    // Leaves text empty, since the writer takes a container's content from members alone.
    static node container(type kind) {
        node made;
        made.kind = kind;
        return made;
    }
    // The returned reference points into members. Another add or push on the same node may
    // reallocate the vector and leave it dangling; adding to the returned child is fine.
    node& add(std::string key, node value);
    node& push(node value);
};

// An array uses the same type with an empty key, so the tree changes can move, copy and erase
// members without asking which kind of container they are in. The writer ignores the key for an
// array.
struct member {
    std::string key;
    node value;
};

// Defined out of class because building a member needs its complete type, which in turn holds a
// node by value.
node& node::add(std::string key, node value) {
    members.push_back(member{std::move(key), std::move(value)});
    return members.back().value;
}
node& node::push(node value) { return add(std::string(), std::move(value)); }

// ---------------------------------------------------------------------------
// Pools of values. "Valid" pools keep a document readable; the others may not.

constexpr const char* valid_numbers[] = {"0",
                                         "1",
                                         "-1",
                                         "5",
                                         "7.9",
                                         "3.9",
                                         "-0.5",
                                         "-0",
                                         "310",
                                         "311",
                                         "2147483647",
                                         "2147483648",
                                         "-2147483648",
                                         "-2147483649",
                                         "3000000000",
                                         "4294967301",
                                         "9223372036854775807",
                                         "9223372036854775808",
                                         "-9223372036854775809",
                                         "1e19",
                                         "1e300",
                                         "-1e300",
                                         "1e-400",
                                         "0.0000001",
                                         "1E2",
                                         "1e+2",
                                         "-1.5e1",
                                         "1.7976931348623157e308",
                                         "4.9e-324",
                                         "100",
                                         "42",
                                         "0.5",
                                         "-0.0",
                                         "12.75",
                                         "99.999"};
// The entries 1e400, -1e400 and 1.8e308 follow the JSON number grammar but lie beyond the largest
// double, about 1.797e308. The others break the grammar itself, for instance with a leading zero,
// a bare sign or an empty exponent.
constexpr const char* broken_numbers[] = {"1e400", "-1e400",   "1.8e308",   "-",  "1.",  "1e",  "+1",  ".5",    "0x10",
                                          "NaN",   "Infinity", "-Infinity", "01", "1-2", "--1", "1e+", "2.5.5", "1ee3"};

// "Valid" concerns quotes and escapes, not encoding: some entries, such as a lone 0x80 byte, are
// not well-formed UTF-8. A new entry must escape its own quotes and backslashes, as the writer
// only adds the outer quotes.
constexpr const char* valid_strings[] = {"Alpha",
                                         "Beta",
                                         "alpha",
                                         "",
                                         "caf\xc3\xa9",
                                         "caf\\u00e9",
                                         "\\ud83d\\ude00 smile",
                                         "\xf0\x9f\x98\x80",
                                         "C:\\\\Users\\\\Public\\\\svchost32.exe",
                                         "185.220.101.7",
                                         "tab\\there",
                                         "quote \\\" and \\\\ slash \\/",
                                         "line\\nbreak",
                                         "a, b",
                                         "\\u0000hidden",
                                         "x\\u0000y",
                                         "\xe4\xb8\x8b\xe8\xbd\xbd",
                                         "HKLM\\\\Software\\\\Run",
                                         "ok",
                                         "OK",
                                         "ok ",
                                         " ok",
                                         "4.12.0.1187",
                                         "7",
                                         "\xc3\x28",
                                         "\xff\xfe",
                                         "\xed\xa0\x80",
                                         "\xc0\x80",
                                         "\xe2\x82",
                                         "\xf4\x90\x80\x80",
                                         "\x80",
                                         "\xf0\x9f\x98",
                                         "a\xe9z"};
// ("raw\x01" "control") is one string: the hex escape must end before the "c".
constexpr const char* broken_strings[] = {"\\ud800",
                                          "\\udc00x",
                                          "\\ud800\\u0041",
                                          "\\x41",
                                          "\\u12",
                                          "\\u12G4",
                                          ("raw\x01"
                                           "control"),
                                          "raw\ttab",
                                          "raw\nnewline",
                                          "end\\",
                                          "\\"};

// These two pools serve renamed, which can put a known key in a place where it does not belong or
// make it collide with one already there.
constexpr const char* ioc_keys[] = {"ctc_version", "Results", "Score",    "ThreatName", "IOCs",
                                    "Value",       "IOCType", "IOCValue", "Type"};
constexpr const char* ior_keys[] = {"ctc_version", "routines", "routineId", "status", "triggered",
                                    "category",    "level",    "score",     "fixable"};

std::string valid_number(random_source& random) {
    // Gives -10 to 109. The cast to a signed type must come before the subtraction, or a draw
    // below 10 would wrap to a huge unsigned value.
    if (random.percent(60)) return std::to_string(static_cast<long long>(random.below(120)) - 10);
    // This pool sits on the edges of numeric types: 2147483648 is one past the 32-bit signed
    // maximum, and 4294967301 is 2^32 + 5, which a cut to 32 bits would turn into 5.
    return random.pick(valid_numbers);
}

std::string any_string(random_source& random, bool valid) {
    // Some of these damage more than their own value. A body that ends in a lone backslash escapes
    // the closing quote the writer adds, so the string runs on into the text that follows.
    if (!valid && random.percent(35)) return random.pick(broken_strings);
    // One long run of a single letter, 1000 to 6000 bytes, so that a single value can take up a
    // large part of the document.
    if (random.percent(3)) return std::string(random.between(1000, 6000), static_cast<char>('a' + random.below(26)));
    if (random.percent(40)) {
        std::string word;
        const std::size_t length = random.between(1, 12);
        for (std::size_t i = 0; i < length; ++i) word += static_cast<char>('a' + random.below(26));
        if (random.percent(30)) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        return word;
    }
    return random.pick(valid_strings);
}

// Draws mostly from a few names so that results in one report often share a name. "Alpha" and
// "alpha" differ only in case.
std::string threat_name(random_source& random) {
    constexpr const char* names[] = {"Alpha", "Beta", "Gamma", "alpha", "Trojan.Win32.Agent", "Emotet"};
    return random.percent(70) ? random.pick(names) : any_string(random, true);
}

// Declared ahead because any_value and small_container call each other. The default depth of 0
// must stay on this declaration alone.
node any_value(random_source& random, bool valid, int depth = 0);

node small_container(random_source& random, bool valid, int depth) {
    node made = node::container(random.percent(50) ? node::type::array : node::type::object);
    // Zero to three members, so empty containers occur. Keys are drawn independently and may
    // repeat within one object.
    const std::size_t count = random.below(4);
    for (std::size_t i = 0; i < count; ++i) {
        std::string key = made.kind == node::type::object ? any_string(random, valid) : std::string();
        made.add(std::move(key), any_value(random, valid, depth + 1));
    }
    return made;
}

node any_value(random_source& random, bool valid, int depth) {
    // Rolls 5 and 6 make a container, and they are ruled out once depth exceeds 2, which ends the
    // recursion. From depth 0 that allows three nested containers, with only scalars inside the
    // innermost.
    switch (random.below(depth > 2 ? 5 : 7)) {
    case 0: return node::literal(node::type::null, "null");
    case 1: return node::literal(node::type::boolean, random.percent(50) ? "true" : "false");
    case 2: return node::number(valid || random.percent(70) ? valid_number(random) : random.pick(broken_numbers));
    case 3:
    case 4: return node::string(any_string(random, valid));
    default: return small_container(random, valid, depth);
    }
}

// ---------------------------------------------------------------------------
// Reports of each family.

node ioc_result(random_source& random) {
    node result = node::container(node::type::object);
    // Fields are collected here first, so that they can be shuffled before they become the
    // object's members. Each one is optional, and an object with no fields at all is possible.
    std::vector<member> parts;
    if (random.percent(95)) {
        const std::string score = random.percent(85) ? std::to_string(random.below(101)) : valid_number(random);
        parts.push_back({"Score", node::number(score)});
    }
    if (random.percent(95)) parts.push_back({"ThreatName", node::string(threat_name(random))});
    if (random.percent(85)) {
        node iocs = node::container(node::type::array);
        const std::size_t count = random.below(5);
        for (std::size_t i = 0; i < count; ++i) {
            // A bare string among the objects, so a reader meets an element of the wrong type in
            // the middle of the list.
            if (random.percent(8)) {
                iocs.push(node::string("b"));
                continue;
            }
            node indicator = node::container(node::type::object);
            if (random.percent(90)) indicator.add("Value", node::string(any_string(random, true)));
            if (random.percent(50)) indicator.add("IOCType", node::number(std::to_string(random.below(9))));
            if (random.percent(40)) indicator.add("IOCValue", node::string(any_string(random, true)));
            if (random.percent(40)) indicator.add("Type", node::number(std::to_string(random.below(4))));
            iocs.push(std::move(indicator));
        }
        parts.push_back({"IOCs", std::move(iocs)});
    }
    if (random.percent(10)) parts.push_back({"Extra", any_value(random, true)});
    // Fisher-Yates shuffle: position i - 1 swaps with one of the first i entries, itself included,
    // so any order can come out. With fewer than two parts the loop does not run.
    for (std::size_t i = parts.size(); i > 1; --i) std::swap(parts[i - 1], parts[random.below(i)]);
    result.members = std::move(parts);
    return result;
}

node ior_routine(random_source& random) {
    node routine = node::container(node::type::object);
    std::vector<member> parts;
    if (random.percent(95)) {
        const std::string id = random.percent(85) ? std::to_string(random.between(1, 310)) : valid_number(random);
        parts.push_back({"routineId", node::number(id)});
    }
    if (random.percent(95)) {
        // Repeating "ok" weights the pick to 4 in 9. "OK" and "ok " are near misses that tell an
        // exact comparison from one that folds case or trims.
        constexpr const char* statuses[] = {"ok", "ok", "ok", "ok", "error", "OK", "ok ", "", "skipped"};
        parts.push_back({"status", node::string(random.pick(statuses))});
    }
    if (random.percent(95)) {
        // In 15 of 100 cases the field is present with the wrong type, the number 1 or the string
        // "true", instead of a boolean.
        if (random.percent(85))
            parts.push_back({"triggered", node::literal(node::type::boolean, random.percent(80) ? "true" : "false")});
        else
            parts.push_back({"triggered", random.percent(50) ? node::number("1") : node::string("true")});
    }
    if (random.percent(70))
        parts.push_back(
            {"category", node::number(random.percent(80) ? std::to_string(random.below(6)) : valid_number(random))});
    if (random.percent(70))
        parts.push_back(
            {"level", node::number(random.percent(80) ? std::to_string(random.below(6)) : valid_number(random))});
    if (random.percent(40)) parts.push_back({"score", node::number(valid_number(random))});
    if (random.percent(40))
        parts.push_back({"fixable", node::literal(node::type::boolean, random.percent(50) ? "true" : "false")});
    for (std::size_t i = parts.size(); i > 1; --i) std::swap(parts[i - 1], parts[random.below(i)]);
    routine.members = std::move(parts);
    return routine;
}

node list_element(random_source& random, bool ioc) {
    // Passing depth 2 limits the stray element to a scalar or to one container that holds only
    // scalars.
    if (random.percent(4)) return any_value(random, true, 2); // not an object: skipped
    return ioc ? ioc_result(random) : ior_routine(random);
}

node report(random_source& random, report_family family) {
    node root = node::container(node::type::object);
    if (random.percent(85)) {
        root.add("ctc_version", random.percent(90)
                                    ? node::string(random.percent(80) ? "4.12.0.1187" : any_string(random, true))
                                    : node::number("7"));
    }
    const auto add_list = [&](const char* key, bool ioc) {
        // The reference into root's members stays valid because the loop only pushes into the
        // list, never into root. Adding to root inside the loop could leave it dangling.
        node& list = root.add(key, node::container(node::type::array));
        const std::size_t count = random.percent(10) ? 0 : random.between(1, 6);
        for (std::size_t i = 0; i < count; ++i) list.push(list_element(random, ioc));
    };
    // A mixed report passes both tests and gets both lists; each of the other two families gets
    // just its own.
    if (family != report_family::ior) add_list("Results", true);
    if (family != report_family::ioc) add_list("routines", false);
    if (random.percent(20)) root.add("scan", any_value(random, true));
    // Half the reports come out back to front, so the version may follow the lists and a reader
    // cannot count on seeing it first.
    if (random.percent(50)) std::reverse(root.members.begin(), root.members.end());
    return root;
}

// ---------------------------------------------------------------------------
// Serialising, with the places where a cut means something.

struct layout {
    bool pretty = true;
    std::string eol = "\n";
    std::string root_padding; // written before the root's closing brace
};

// Offsets into the text the writer produced. They are recorded as the output grows, so each list
// is in ascending order, and pick_cut relies on that to find the tail.
struct cut_points {
    std::vector<std::size_t> in_string;
    std::vector<std::size_t> in_number;
    std::vector<std::size_t> between_members;
};

class writer {
public:
    writer(const layout& style, std::string& out, cut_points& cuts) : style_(style), out_(out), cuts_(cuts) {}

    void value(const node& item, std::size_t depth) {
        switch (item.kind) {
        case node::type::string: quoted(item.text); break;
        case node::type::number:
            // Records only positions strictly inside the literal. For 310 written at offset 40
            // these are 41 and 42, and a cut at 42 leaves 31, which still reads as a number. A
            // one-character number has no such place.
            for (std::size_t i = 1; i < item.text.size(); ++i) cuts_.in_number.push_back(out_.size() + i);
            out_ += item.text;
            break;
        case node::type::array:
        case node::type::object: container(item, depth); break;
        default: out_ += item.text; break;
        }
    }

private:
    void quoted(const std::string& body) {
        out_ += '"';
        // The step grows with the body, so a string adds at most eight places: 20 bytes give a
        // step of 3 and seven places, 6000 bytes a step of 751 and eight. The first lies right
        // after the opening quote; an empty body adds none. Keys pass through here too.
        for (std::size_t i = 0; i < body.size(); i += 1 + body.size() / 8) cuts_.in_string.push_back(out_.size() + i);
        out_ += body;
        out_ += '"';
    }
    void line(std::size_t depth) {
        // Beyond depth 6 everything stays on one line, so indentation does not swell deeply nested
        // values.
        if (!style_.pretty || depth > 6) return;
        out_ += style_.eol;
        out_.append(depth * 2, ' ');
    }
    void container(const node& item, std::size_t depth) {
        const bool object = item.kind == node::type::object;
        out_ += object ? '{' : '[';
        for (std::size_t i = 0; i < item.members.size(); ++i) {
            if (i > 0) {
                out_ += ',';
                // Both sides of a comma count as places, and so does the end of the last value.
                // For [1,2] starting at offset 0 the recorded offsets are 2, 3 and 4.
                cuts_.between_members.push_back(out_.size());
            }
            line(depth + 1);
            if (object) {
                quoted(item.members[i].key);
                out_ += style_.pretty ? ": " : ":";
            }
            value(item.members[i].value, depth + 1);
            cuts_.between_members.push_back(out_.size());
        }
        // Padding goes between the last member and the closing brace. It adds size without
        // changing the content, and the root is only complete once all of it has been read.
        if (depth == 0) out_ += style_.root_padding;
        if (!item.members.empty()) line(depth);
        out_ += object ? '}' : ']';
    }

    const layout& style_;
    std::string& out_;
    cut_points& cuts_;
};

// ---------------------------------------------------------------------------
// Changes of the tree.

// Every array and object of the tree, in document order.
void containers(node& item, std::vector<node*>& found) {
    if (item.kind != node::type::array && item.kind != node::type::object) return;
    found.push_back(&item);
    for (member& part : item.members) containers(part.value, found);
}

// Matches values only. Object keys are not nodes and are changed through renamed instead.
void leaves(node& item, node::type kind, std::vector<node*>& found) {
    if (item.kind == kind) found.push_back(&item);
    for (member& part : item.members) leaves(part.value, kind, found);
}

std::string renamed(random_source& random, const std::string& key) {
    std::string name = key;
    switch (random.below(8)) {
    case 0:
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        break;
    case 1:
        for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        break;
    case 2: name += ' '; break;
    case 3:
        if (!name.empty()) name.pop_back();
        break;
    case 4: { // the same key with its first letter escaped: still the same name
        if (!name.empty()) {
            static const char hex[] = "0123456789abcdef";
            const unsigned char first = static_cast<unsigned char>(name[0]);
            name = std::string("\\u00") + hex[first >> 4] + hex[first & 15] + name.substr(1);
        }
        break;
    }
    case 5: name = random.pick(ioc_keys); break;
    case 6: name = random.pick(ior_keys); break;
    default: name = "_" + name; break;
    }
    return name;
}

// Returned as flat text for a raw node, so a thousand levels cost the writer and the tree walks no
// recursion, and later changes cannot reach inside. The containers around it add to the total: 99
// levels placed directly in the root make 100.
std::string deep_nesting(random_source& random) {
    constexpr std::size_t depths[] = {2, 5, 98, 99, 100, 101, 102, 150, 1000};
    const std::size_t depth = random.pick(depths);
    const bool objects = random.percent(40);
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += objects ? "{\"k\":" : "[";
    text += random.percent(50) ? "1" : "\"x\"";
    for (std::size_t i = 0; i < depth; ++i) text += objects ? '}' : ']';
    return text;
}

// One change of the tree; its name goes into the recipe.
void change_tree(random_source& random, node& root, std::string& recipe) {
    std::vector<node*> found;
    containers(root, found);
    // The root is an object and no change replaces its kind, so found holds at least one entry.
    node& target = *found[random.below(found.size())];
    const std::size_t count = target.members.size();
    // For an empty container this is 0 and points at nothing, so each case that uses it checks
    // count first.
    const std::size_t at = random.below(count);
    switch (random.below(10)) {
    case 0:
        // A break, here and in the cases below, means the change does not fit. Control then
        // reaches the fallback after the switch, while a change that was made returns directly.
        if (count == 0) break;
        target.members.erase(target.members.begin() + static_cast<std::ptrdiff_t>(at));
        recipe += " drop";
        return;
    case 1: {
        if (count == 0) break;
        // A copy, not a reference, because the insert below may move the members. Half the time it
        // keeps its value; otherwise the same key appears twice with values drawn separately.
        member copy = target.members[at];
        if (random.percent(50)) copy.value = any_value(random, true);
        target.members.insert(target.members.begin() + static_cast<std::ptrdiff_t>(random.below(count + 1)),
                              std::move(copy));
        recipe += " duplicate";
        return;
    }
    case 2:
        if (count == 0) break;
        target.members[at].value = any_value(random, random.percent(70));
        recipe += " retype";
        return;
    case 3:
        for (std::size_t i = count; i > 1; --i) std::swap(target.members[i - 1], target.members[random.below(i)]);
        recipe += " reorder";
        return;
    case 4:
        if (count == 0 || target.kind != node::type::object) break;
        target.members[at].key = renamed(random, target.members[at].key);
        recipe += " rename";
        return;
    case 5: {
        std::vector<node*> numbers;
        leaves(root, node::type::number, numbers);
        if (numbers.empty()) break;
        numbers[random.below(numbers.size())]->text = random.percent(60) ? random.pick(valid_numbers)
                                                                         : random.pick(broken_numbers);
        recipe += " number";
        return;
    }
    case 6: {
        std::vector<node*> strings;
        leaves(root, node::type::string, strings);
        if (strings.empty()) break;
        strings[random.below(strings.size())]->text = any_string(random, random.percent(50));
        recipe += " string";
        return;
    }
    case 7:
        if (count == 0) break;
        target.members[at].value = node::literal(node::type::raw, deep_nesting(random));
        recipe += " nest";
        return;
    case 8:
        // The count + 1 positions include the end, which also lets an empty container gain its
        // first member.
        target.members.insert(target.members.begin() + static_cast<std::ptrdiff_t>(random.below(count + 1)),
                              member{target.kind == node::type::object ? any_string(random, true) : std::string(),
                                     any_value(random, true)});
        recipe += " insert";
        return;
    default: break;
    }
    // The change did not fit the chosen container: retype a member of the root.
    if (!root.members.empty()) root.members[random.below(root.members.size())].value = any_value(random, false);
    recipe += " retype-root";
}

// ---------------------------------------------------------------------------
// Sizes, line ends and the text around the root.

// Whitespace of exactly `size` bytes, most of it line ends.
std::string padding(const std::string& eol, std::size_t size) {
    std::string pad;
    pad.reserve(size);
    while (pad.size() + eol.size() + 2 <= size) pad += eol + "  ";
    pad.append(size - pad.size(), ' ');
    return pad;
}

std::size_t target_size(random_source& random, std::string& recipe) {
    std::size_t size = 0;
    const std::size_t roll = random.below(100);
    if (roll < 65) return 0; // natural size
    if (roll < 98) {
        // Lands within 48 bytes either side of one to four buffer lengths, so the end of the input
        // falls just before, on or just after a buffer boundary. The subtraction comes last to
        // keep the unsigned sum from wrapping.
        size = stream_buffer_size * random.between(1, 4) + random.between(0, 96) - 48;
    } else {
        size = random.between(std::size_t{16} * 1024,
                              random.percent(90) ? std::size_t{96} * 1024 : max_input_size - 4096);
    }
    recipe += " size=" + std::to_string(size);
    return size;
}

void grow_lists(random_source& random, node& root, report_family family, std::size_t goal, std::size_t current) {
    // A goal of up to twice the current size is left to padding alone.
    if (current == 0 || goal <= current * 2) return;
    for (member& part : root.members) {
        if (part.value.kind != node::type::array || part.value.members.empty()) continue;
        const bool ioc = part.key == "Results";
        // Lists are found by name, so one whose key was renamed does not grow, while a duplicated
        // one grows as well.
        if (!ioc && part.key != "routines") continue;
        const std::size_t share = family == report_family::mixed ? 2 : 1;
        const std::size_t per_element = std::max<std::size_t>(current / (part.value.members.size() + 1), 40);
        // Adds three quarters of the estimated need, since element sizes vary and padding can fill
        // a gap but not remove an excess. Goal 8000, current 1000 and 4 elements in a single
        // family: 1000 / 5 = 200 per element, 7000 / 200 = 35, and 35 * 3 / 4 = 26 new elements.
        const std::size_t wanted = (goal - current) / share / per_element * 3 / 4;
        for (std::size_t i = 0; i < wanted; ++i) part.value.push(list_element(random, ioc));
    }
}

std::string serialise(const node& root, const layout& style, cut_points& cuts) {
    std::string out;
    // Offsets belong to one particular text, so those of an earlier pass must go before the tree
    // is written again.
    cuts = cut_points{};
    writer(style, out, cuts).value(root, 0);
    return out;
}

std::size_t pick_cut(random_source& random, const std::vector<std::size_t>& places, std::size_t size) {
    // No recorded place, as when a cut anywhere is wanted or the report has no multi-digit number:
    // any offset below size will do.
    if (places.empty()) return random.below(size);
    // Half the cuts fall near the end, where a cut-short file has its tail.
    if (random.percent(50)) {
        // The last tenth of the places, but at least one. With 200 places the choice falls on
        // indexes 180 to 199.
        const std::size_t tail = std::max<std::size_t>(places.size() / 10, 1);
        return places[places.size() - 1 - random.below(tail)];
    }
    return places[random.below(places.size())];
}

void change_bytes(random_source& random, std::string& bytes, std::string& recipe) {
    constexpr char significant[] = "{}[]\":,\\-.eE0 \r\n\t\x1a\xff\xef\xbb\xbf";
    const std::size_t steps = random.between(1, 8);
    recipe += " bytes=" + std::to_string(steps);
    // A step may empty the input, and the loop then ends early because there is no offset left to
    // choose. The recipe still names the number of steps drawn.
    for (std::size_t step = 0; step < steps && !bytes.empty(); ++step) {
        const std::size_t at = random.below(bytes.size());
        switch (random.below(8)) {
        case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1 << random.below(8))); break;
        case 1: bytes[at] = static_cast<char>(random.below(256)); break;
        // The minus one leaves out the terminating NUL of the literal; NUL bytes come from a
        // separate case below.
        case 2: bytes.insert(at, 1, significant[random.below(sizeof significant - 1)]); break;
        case 3: bytes.erase(at, random.between(1, 16)); break;
        case 4: {
            // Copied out before the insert, which moves the bytes it came from. substr and erase
            // both stop at the end of the input, so the length needs no check.
            const std::string span = bytes.substr(at, random.between(1, 64));
            bytes.insert(random.below(bytes.size() + 1), span);
            break;
        }
        case 5: bytes.insert(at, random.percent(50) ? "\r\n" : "\r"); break;
        case 6: bytes.insert(at, 1, random.percent(50) ? '\0' : '\x1a'); break;
        default: bytes.resize(at); break;
        }
    }
}

} // namespace

// Builds the tree, changes it, settles the layout and size, serialises, and only then touches
// bytes. The recipe collects the names of most of these choices along the way, so a failing input
// can be described without its bytes.
report_input make_report_input(std::uint64_t seed, std::uint64_t iteration) {
    random_source random(seed, iteration);
    report_input input;
    // The cast yields a named family only while the enumerators run from 0 to report_family_count
    // - 1 without gaps.
    input.family = static_cast<report_family>(random.below(report_family_count));
    const std::size_t kind_roll = random.below(100);
    input.kind = kind_roll < 25   ? input_kind::valid
                 : kind_roll < 55 ? input_kind::json
                 : kind_roll < 80 ? input_kind::truncated
                                  : input_kind::bytes;
    std::string& recipe = input.recipe;
    recipe = std::string(family_name(input.family)) + " " + kind_name(input.kind);

    node root = report(random, input.family);

    // The second chance is drawn for the bytes kind alone. Valid and truncated inputs keep the
    // tree as report built it.
    if (input.kind == input_kind::json || (input.kind == input_kind::bytes && random.percent(30))) {
        const std::size_t changes = random.between(1, 4);
        for (std::size_t i = 0; i < changes; ++i) change_tree(random, root, recipe);
    }

    layout style;
    style.pretty = random.percent(75);
    const std::size_t eol_roll = random.below(100);
    // Out of 100: 45 LF, 45 CRLF, 5 CR alone and 5 CR CR LF. Compact output has no line breaks of
    // its own, but padding still uses the chosen line end.
    style.eol = eol_roll < 45 ? "\n" : eol_roll < 90 ? "\r\n" : eol_roll < 95 ? "\r" : "\r\r\n";
    recipe += style.eol == "\n" ? " lf" : style.eol == "\r\n" ? " crlf" : style.eol == "\r" ? " cr" : " crcrlf";
    if (!style.pretty) recipe += " compact";

    std::string prefix;
    if (random.percent(10)) prefix = padding(style.eol, random.between(1, 6));
    std::string suffix;
    if (random.percent(15)) {
        // The entry that starts with NUL needs its explicit length, because a string_view made
        // from a plain literal would stop at the NUL and be empty. Trailers apply to every kind,
        // so even a valid input can have text after the root.
        constexpr std::string_view trailers[] = {
            " garbage", "\n{\"Results\":[]}", "]]}}", "\x1a", std::string_view("\0tail", 5), ",",
            "\n",       "\r\n\r\n",           "null"};
        suffix = std::string(random.pick(trailers));
        recipe += " trailer";
    }

    const std::size_t goal = target_size(random, recipe);
    cut_points cuts;
    // The first pass measures the natural size, which grow_lists needs for its estimate.
    std::string text = serialise(root, style, cuts);
    if (goal > 0) {
        grow_lists(random, root, input.family, goal, text.size());
        text = serialise(root, style, cuts);
        // Prefix and suffix count towards the goal. With goal 8000, text 6200 and 11 bytes around
        // it, the padding is 1789 bytes and the total exactly 8000. A text already past the goal
        // is left as it is.
        const std::size_t fixed = prefix.size() + suffix.size();
        if (text.size() + fixed < goal) {
            style.root_padding = padding(style.eol, goal - text.size() - fixed);
            // Written once more rather than patched, so that the padding lands before the closing
            // brace and the cut points match the final text.
            text = serialise(root, style, cuts);
        }
    }
    // Cut points count from the start of text, but the cuts are made in bytes, where the prefix
    // comes first.
    const std::size_t shift = prefix.size();
    const auto shift_all = [shift](std::vector<std::size_t>& places) {
        for (std::size_t& place : places) place += shift;
    };
    shift_all(cuts.in_string);
    shift_all(cuts.in_number);
    shift_all(cuts.between_members);
    std::string bytes = prefix + text + suffix;

    if (input.kind == input_kind::json) {
        // Bytes that the tree cannot express, at a place that matters.
        const std::size_t roll = random.below(100);
        if (roll < 6) {
            // Inserting at the front makes the recorded cut points stale, which does no harm as
            // this branch does not use them.
            bytes.insert(0, "\xef\xbb\xbf");
            recipe += " bom";
        } else if (roll < 14) {
            const std::size_t at = pick_cut(random, random.percent(50) ? cuts.in_string : cuts.between_members,
                                            bytes.size());
            bytes.insert(std::min(at, bytes.size()), 1, random.percent(50) ? '\0' : '\x1a');
            recipe += " nul-or-ctrl-z@" + std::to_string(at);
        }
    } else if (input.kind == input_kind::truncated) {
        const std::size_t where = random.below(4);
        // The last arm is a temporary, so the whole expression is a temporary copy, and binding it
        // to a const reference keeps it alive to the end of the block. The empty vector makes
        // pick_cut choose any offset.
        const std::vector<std::size_t>& places = where == 0   ? cuts.in_string
                                                 : where == 1 ? cuts.in_number
                                                 : where == 2 ? cuts.between_members
                                                              : std::vector<std::size_t>{};
        const std::size_t at = std::min(pick_cut(random, places, bytes.size()), bytes.size());
        constexpr const char* names[] = {"in-string", "in-number", "between-members", "anywhere"};
        // Keeps the bytes before the offset, so an offset of 0 gives an empty input.
        bytes.resize(at);
        recipe += std::string(" cut-") + names[where] + "@" + std::to_string(at);
    } else if (input.kind == input_kind::bytes) {
        change_bytes(random, bytes, recipe);
    }
    // Growth, padding and inserted bytes can together pass the limit. This last cut holds for
    // every kind and is not noted in the recipe.
    if (bytes.size() > max_input_size) bytes.resize(max_input_size);
    input.bytes = std::move(bytes);
    return input;
}

const char* family_name(report_family family) noexcept {
    // There is no default label, so compilers that check switches over enums can warn when a new
    // family is not handled. The "?" covers values outside the enumerators.
    switch (family) {
    case report_family::ioc: return "ioc";
    case report_family::ior: return "ior";
    case report_family::mixed: return "mixed";
    }
    return "?";
}

const char* kind_name(input_kind kind) noexcept {
    // These names appear in the recipe right after the family, so changing one changes the recipe
    // text of every input of that kind.
    switch (kind) {
    case input_kind::valid: return "valid";
    case input_kind::json: return "json";
    case input_kind::truncated: return "truncated";
    case input_kind::bytes: return "bytes";
    }
    return "?";
}

} // namespace zvfuzz
