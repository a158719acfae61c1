/*
 * Owns the life of Value trees and converts them to and from the flat Document. Reading goes from
 * text through parse to a Document and then to_value; writing goes through to_document to the
 * Document overloads of the writers. Each walk keeps a work list in a vector, so deep nesting
 * costs heap memory instead of call stack. Those lists hold pointers into trees, so a vector of
 * children must keep its size once its elements are queued.
 */
#include "json.h"
#include "json_internal.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavrolin::json {

// ---------------------------------------------------------------------------
// The tree itself. Replies may nest 10000 levels, so nothing here recurses.

namespace {

// Tells which values need a place on a work list during teardown; one without children can be
// destroyed on the spot.
bool has_children(const Value& value) {
    return !value.elements.empty() || !value.members.empty();
}

// Moves the children that have children of their own into pending and drops
// the rest, so that value is left without children.
void take_children(Value& value, std::vector<Value>& pending) {
    for (Value& element : value.elements) {
        if (has_children(element)) pending.push_back(std::move(element));
    }
    for (Member& member : value.members) {
        if (has_children(member.value)) pending.push_back(std::move(member.value));
    }
    // What is left here has no children, either from the start or because they were moved out, so
    // each destructor run by clear returns at once.
    value.elements.clear();
    value.members.clear();
}

// Copies kind, text and the shape of the children (one level).
void copy_shallow(const Value& from, Value& to) {
    to.kind = from.kind;
    to.text = from.text;
    to.elements.clear();
    to.members.clear();
    to.elements.resize(from.elements.size());
    to.members.resize(from.members.size());
    // Names are copied at this level because the work list of copy_deep carries only the values of
    // members.
    for (std::size_t i = 0; i < from.members.size(); ++i) to.members[i].name = from.members[i].name;
}

void copy_deep(const Value& from, Value& to) {
    // The children vectors of a copy are sized before they are filled, so
    // pointers into them stay valid while the work list holds them.
    std::vector<std::pair<const Value*, Value*>> work{{&from, &to}};
    while (!work.empty()) {
        // The pair is copied out before the pop, as the pushes below may overwrite or move its
        // slot. The order of the work does not matter: each pair fills only its own target.
        auto [source, target] = work.back();
        work.pop_back();
        copy_shallow(*source, *target);
        for (std::size_t i = 0; i < source->elements.size(); ++i) {
            work.emplace_back(&source->elements[i], &target->elements[i]);
        }
        for (std::size_t i = 0; i < source->members.size(); ++i) {
            work.emplace_back(&source->members[i].value, &target->members[i].value);
        }
    }
}

}  // namespace

Value::~Value() {
    // This early return ends the chain: the loop below empties each value before it goes out of
    // scope, so its own destructor stops here.
    if (!has_children(*this)) return;
    std::vector<Value> pending;
    take_children(*this, pending);
    while (!pending.empty()) {
        Value value = std::move(pending.back());
        pending.pop_back();
        take_children(value, pending);
    }
}

Value::Value(const Value& other) { copy_deep(other, *this); }

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        // The copy is finished before the old tree is given up. Assigning a value from one of its
        // own descendants therefore works, and a copy that throws leaves the target unchanged.
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Value string_object(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    Value object;
    object.kind = Kind::Object;
    object.members.reserve(members.size());
    for (const auto& [name, text] : members) {
        Member& member = object.members.emplace_back();
        member.name = name;
        member.value.kind = Kind::String;
        member.value.text = text;
    }
    return object;
}

// ---------------------------------------------------------------------------
// Between the tree and the document, without recursion.

Value to_value(const Document& document) {
    Value root;
    // A document without entries gives a Null value; beyond this test entry 0 is the root.
    if (document.entries.empty()) return root;
    // The children of a value are sized before they are filled, so pointers
    // into them stay valid while the work list holds them.
    std::vector<std::pair<std::size_t, Value*>> work{{0, &root}};
    while (!work.empty()) {
        auto [index, target] = work.back();
        work.pop_back();
        const Entry& entry = document.entries[index];
        // Tested before the kind, so a masked array or object becomes a plain string and its
        // contents are never queued. Its siblings are still found, because the parent steps over
        // it with next.
        if (entry.masked) {
            target->kind = Kind::String;
            target->text = "\xE2\x80\xA6";
            continue;
        }
        target->kind = entry.kind;
        if (entry.kind == Kind::String || entry.kind == Kind::Number) {
            target->text = document.text(entry);
        } else if (entry.kind == Kind::Array) {
            target->elements.resize(entry.length);
            // Elements differ in how many entries they span, so next finds each sibling. For
            // [[1,2],3] the children start at entries 1 and 4, as entries 2 and 3 lie inside the
            // first.
            std::size_t child = index + 1;
            for (Value& element : target->elements) {
                work.emplace_back(child, &element);
                child = document.next(child);
            }
        } else if (entry.kind == Kind::Object) {
            target->members.resize(entry.length);
            // A name takes one entry and its value starts right after it. In {"a":[1],"b":2} the
            // names are entries 1 and 4: the value of "a" begins at 2 and ends before 4.
            std::size_t name = index + 1;
            for (Member& member : target->members) {
                member.name = document.text(name);
                work.emplace_back(name + 1, &member.value);
                name = document.next(name + 1);
            }
        }
    }
    return root;
}

Document to_document(const Value& value) {
    Document document;
    auto add_text = [&document](Kind kind, std::string_view text) {
        Entry entry;
        entry.kind = kind;
        // The entry is added first because replace_text works on an entry that already has an
        // index.
        document.entries.push_back(entry);
        document.replace_text(document.entries.size() - 1, text);
    };
    // Each item either begins a value (with the name of its member, if any)
    // or, with value null, closes the array or object whose entry is index.
    struct Item {
        const Value* value;
        const std::string* name;
        std::size_t index;
    };
    std::vector<Item> work{{&value, nullptr, 0}};
    while (!work.empty()) {
        const Item item = work.back();
        work.pop_back();
        if (item.value == nullptr) {
            // By now everything inside the container has been written, so the entry count is the
            // index just past it, which Document::next relies on.
            document.entries[item.index].offset = static_cast<std::uint32_t>(document.entries.size());
            continue;
        }
        if (item.name != nullptr) add_text(Kind::String, *item.name);
        const Value& current = *item.value;
        if (current.kind == Kind::String || current.kind == Kind::Number) {
            add_text(current.kind, current.text);
            // One number without a finite double, such as 1e400, clears the flag for the whole
            // document.
            if (current.kind == Kind::Number && !converts(current.text)) document.numbers_convert = false;
            continue;
        }
        Entry entry;
        entry.kind = current.kind;
        // An index is kept, not a reference, because entries may move as the vector grows before
        // the container is closed.
        const std::size_t index = document.entries.size();
        document.entries.push_back(entry);
        if (current.kind == Kind::Array) {
            document.entries[index].length = static_cast<std::uint32_t>(current.elements.size());
            // The closing item goes in below the children, so it comes out after the last of them.
            // The children are pushed in reverse to be popped in text order. [1,[2]] gives four
            // entries, and both arrays end with offset 4.
            work.push_back({nullptr, nullptr, index});
            for (auto it = current.elements.rbegin(); it != current.elements.rend(); ++it) {
                work.push_back({&*it, nullptr, 0});
            }
        } else if (current.kind == Kind::Object) {
            document.entries[index].length = static_cast<std::uint32_t>(current.members.size());
            work.push_back({nullptr, nullptr, index});
            for (auto it = current.members.rbegin(); it != current.members.rend(); ++it) {
                work.push_back({&it->value, &it->name, 0});
            }
        }
    }
    return document;
}

ReadResult read(std::string_view text) {
    ParseResult parsed = parse(text);
    ReadResult result;
    result.ok = parsed.ok;
    result.error = std::move(parsed.error);
    // The Document only refers to the caller's text, whereas the tree holds copies, so the result
    // may outlive that text. After a failed parse the value stays Null.
    if (parsed.ok) result.value = to_value(parsed.document);
    return result;
}

// The temporary Document lasts until the writer returns, and its type selects the other overload.
std::string write_compact(const Value& value) { return write_compact(to_document(value)); }

bool write_indented(const Value& value, std::string_view prefix, std::string_view indent, std::string& out) {
    return write_indented(to_document(value), prefix, indent, out);
}

}  // namespace tavrolin::json
