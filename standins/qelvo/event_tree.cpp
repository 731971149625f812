// JSON form of the reference collector's event trees.
#include "event_tree.h"

namespace qelvo_ref {

namespace {

// Turns a node tree into JSON by mutual recursion: to_json walks a node's fields or elements and
// passes each to item_to_json, which calls to_json again for a child. No record of visited nodes
// is kept, so the walk ends only on a tree without cycles; reaches is the test a caller can make
// before appending.
picojson::value item_to_json(const item& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return picojson::value(*text);
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return picojson::value(*integer);
    if (const auto* real = std::get_if<double>(&value)) return picojson::value(*real);
    const node_ptr& child = std::get<node_ptr>(value);
    return child ? to_json(*child) : picojson::value();
}

// Text, numbers and a null child handle lead nowhere, so only a real child continues the search.
bool item_reaches(const item& value, const node* target) noexcept {
    const auto* child = std::get_if<node_ptr>(&value);
    return child != nullptr && *child && reaches(**child, target);
}

} // namespace

// Searches depth first and compares addresses, so two nodes with equal content are still different
// nodes.
bool reaches(const node& from, const node* target) noexcept {
    if (&from == target) return true;
    for (const auto& field : from.fields)
        if (item_reaches(field.second, target)) return true;
    for (const auto& element : from.elements)
        if (item_reaches(element, target)) return true;
    return false;
}

picojson::value to_json(const node& n) {
    if (n.kind == node_kind::array) {
        picojson::array elements;
        elements.reserve(n.elements.size());
        for (const auto& element : n.elements) elements.push_back(item_to_json(element));
        return picojson::value(std::move(elements));
    }
    picojson::array fields;
    fields.reserve(n.fields.size());
    for (const auto& [key, value] : n.fields) {
        // A two-element array keeps order and repeated keys, which a JSON object would lose: a=1
        // then a=2 gives [["a",1],["a",2]].
        picojson::array pair;
        pair.emplace_back(key);
        pair.push_back(item_to_json(value));
        fields.emplace_back(std::move(pair));
    }
    picojson::object object;
    object.emplace("fields", picojson::value(std::move(fields)));
    if (n.kind == node_kind::event) {
        object.emplace("event", picojson::value(n.name));
        object.emplace("schema", picojson::value(n.schema));
    }
    return picojson::value(std::move(object));
}

} // namespace qelvo_ref
