// The reference collector's model of an event: a tree of nodes that share
// ownership, so an appended child event or array stays part of its parent
// after its own handle is gone.
#pragma once

#include <picojson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qelvo_ref {

struct node;
using node_ptr = std::shared_ptr<node>;

// A field value or an array element: UTF-8 text, a signed 64-bit integer, a
// finite double, or a child event or array.
using item = std::variant<std::string, std::int64_t, double, node_ptr>;

enum class node_kind {
    event,       // made by CreateEcEventW/A; the only kind that is submitted
    child_event, // made by CreateChildEvent
    array,       // made by CreateArrayOfStrings or CreateArrayOfEvents
};

struct node {
    explicit node(node_kind k) noexcept : kind(k) {}

    node_kind kind;
    std::string name;   // events only
    std::string schema; // events only
    // Events and child events: fields in the order they were added; a key
    // added twice stays twice.
    std::vector<std::pair<std::string, item>> fields;
    // Arrays: elements in the order they were appended.
    std::vector<item> elements;
};

// True when `target` is `from` itself or lies somewhere below it; appending
// `from` below `target` would then make a cycle.
[[nodiscard]] bool reaches(const node& from, const node* target) noexcept;

// The JSON form of a node:
//   event        {"event":"<name>","fields":[["key",value],...],"schema":"<version>"}
//   child event  {"fields":[["key",value],...]}
//   array        [element, ...]
// where a value or element is a string, an integer, a double, or the JSON
// form of a child event or array.
[[nodiscard]] picojson::value to_json(const node& n);

} // namespace qelvo_ref
