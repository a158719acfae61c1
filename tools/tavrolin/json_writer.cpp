// Writing a Document: the compact and the indented form.
#include "json.h"
#include "json_internal.h"

#include "utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace tavrolin::json {

namespace {

// How each ASCII byte is written inside a string: 0 as itself, 1 with a
// one-letter escape, 2 as \u00XX.
constexpr std::array<unsigned char, 128> ascii_escapes = [] {
    std::array<unsigned char, 128> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 2;
    for (char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) table[static_cast<unsigned char>(c)] = 1;
    // Kept out of HTML-sensitive places.
    for (char c : {'<', '>', '&'}) table[static_cast<unsigned char>(c)] = 2;
    return table;
}();

char short_escape(unsigned char c) {
    switch (c) {
        case '\b': return 'b';
        case '\f': return 'f';
        case '\n': return 'n';
        case '\r': return 'r';
        case '\t': return 't';
        default: return static_cast<char>(c);  // quotation mark, backslash
    }
}

// The longest run from p on that is written as it is: ASCII that needs no
// escape and well-formed UTF-8 other than U+2028 and U+2029.
const unsigned char* plain_run_end(const unsigned char* p, const unsigned char* end) {
    for (;;) {
        while (p != end && *p < 0x80 && ascii_escapes[*p] == 0) ++p;
        if (p == end || *p < 0x80) return p;
        const std::size_t length = utf8::sequence_length(p, end);
        if (length == 0 || is_line_separator(p, length)) return p;
        p += length;
    }
}

// Counts the bytes the output would have.
struct SizeSink {
    std::size_t size = 0;
    void put(char) { ++size; }
    void put(std::string_view text) { size += text.size(); }
    void put(const char*, std::size_t length) { size += length; }

    void put_clean_string(std::string_view text, bool = false) { size += 2 + text.size(); }
    void put_padded(const char*, std::size_t length) { size += length; }
    std::size_t put_number(std::string_view literal, std::size_t readable) {
        char text[number_room];
        const std::size_t length = format_number(literal, readable, text);
        size += length;
        return length;
    }

    void put_string(std::string_view text) {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        std::size_t total = 2 + text.size();
        for (;;) {
            p = plain_run_end(p, end);
            if (p == end) break;
            const unsigned char c = *p;
            if (c < 0x80) {
                total += ascii_escapes[c] == 1 ? 1 : 5;
                ++p;
            } else if (utf8::sequence_length(p, end) == 0) {
                total += 5;  // \ufffd for one byte
                ++p;
            } else {
                total += 3;  // \u2028 or \u2029 for three bytes
                p += 3;
            }
        }
        size += total;
    }
};

// Writes text as a JSON string at out (room for six bytes per byte and the
// quotation marks); returns the end.
char* escape_into(char* out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    *out++ = '"';
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    for (;;) {
        const auto* run = p;
        p = plain_run_end(p, end);
        std::memcpy(out, run, static_cast<std::size_t>(p - run));
        out += p - run;
        if (p == end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            *out++ = '\\';
            if (ascii_escapes[c] == 1) {
                *out++ = short_escape(c);
            } else {
                const char escape[5] = {'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                std::memcpy(out, escape, 5);
                out += 5;
            }
            ++p;
        } else if (utf8::sequence_length(p, end) == 0) {
            std::memcpy(out, "\\ufffd", 6);
            out += 6;
            ++p;
        } else {
            // Line and paragraph separators end lines in some readers.
            std::memcpy(out, p[2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
            out += 6;
            p += 3;
        }
    }
    *out++ = '"';
    return out;
}

// The place of a string's bytes after it has grown to hold length more
// bytes after used ones: twice its size, or more.
struct Room {
    char* begin;
    char* end;
};
Room grow(std::string& out, std::size_t used, std::size_t length) {
    out.resize(std::max(2 * out.size(), used + length));
    return {out.data(), out.data() + out.size()};
}

// Writes into the string's own bytes: the string is sized ahead and cut to
// what was written at the end, so that a write checks for room once per
// token instead of once per byte. Plain pointers, and nothing takes the
// sink's address (its writes are always inlined): the walk keeps them in
// registers, where a char written through them would otherwise make every
// pointer in memory be read again.
class TextSink {
public:
    TextSink(std::string& out, std::size_t room) : out_(&out) {
        out.resize(room);
        begin_ = out.data();
        p_ = begin_;
        end_ = p_ + room;
    }

    std::size_t size() const { return static_cast<std::size_t>(p_ - begin_); }
    void finish() { out_->resize(size()); }

    [[gnu::always_inline]] void put(char c) {
        room(1);
        *p_++ = c;
    }
    [[gnu::always_inline]] void put(const char* text, std::size_t length) {
        room(length);
        std::memcpy(p_, text, length);
        p_ += length;
    }
    [[gnu::always_inline]] void put(std::string_view text) { put(text.data(), text.size()); }
    // Short texts whose source has at least 32 bytes readable: copied as one
    // block of fixed size, without a call, when there is room for it.
    [[gnu::always_inline]] void put_padded(const char* text, std::size_t length) {
        if (length <= 32 && static_cast<std::size_t>(end_ - p_) >= 32) {
            std::memcpy(p_, text, 32);
            p_ += length;
        } else {
            put(text, length);
        }
    }

    // padded: at least 32 bytes are readable from the text's start on, so
    // that a short text is copied as one block of fixed size, without a call.
    [[gnu::always_inline]] void put_clean_string(std::string_view text, bool padded = false) {
        room(std::max<std::size_t>(text.size(), 32) + 2);
        *p_++ = '"';
        if (padded && text.size() <= 32) {
            std::memcpy(p_, text.data(), 32);
        } else {
            std::memcpy(p_, text.data(), text.size());
        }
        p_ += text.size();
        *p_++ = '"';
    }

    [[gnu::always_inline]] void put_string(std::string_view text) {
        room(6 * text.size() + 2);  // no byte takes more than six
        p_ = escape_into(p_, text);
    }

    // The display of a number literal, written in place; its length, 0 (and
    // nothing written) when it has no finite double.
    [[gnu::always_inline]] std::size_t put_number(std::string_view literal, std::size_t readable) {
        room(number_room);
        const std::size_t length = format_number(literal, readable, p_);
        p_ += length;
        return length;
    }

private:
    std::string* out_;
    char* begin_;
    char* p_;
    char* end_;

    [[gnu::always_inline]] void room(std::size_t length) {
        if (static_cast<std::size_t>(end_ - p_) < length) {
            const std::size_t used = size();
            const Room grown = grow(*out_, used, length);
            begin_ = grown.begin;
            p_ = grown.begin + used;
            end_ = grown.end;
        }
    }
};

// Appends to a string whose room was reserved for the counted size: no byte
// of it is touched before it is written, so a large display costs little
// more than its first touch.
struct AppendSink {
    std::string* out;
    std::size_t size() const { return out->size(); }
    void put(char c) { *out += c; }
    void put(const char* text, std::size_t length) { out->append(text, length); }
    void put(std::string_view text) { out->append(text); }
    void put_padded(const char* text, std::size_t length) { out->append(text, length); }
    void put_clean_string(std::string_view text, bool = false) {
        *out += '"';
        out->append(text);
        *out += '"';
    }
    std::size_t put_number(std::string_view literal, std::size_t readable) {
        char text[number_room];
        const std::size_t length = format_number(literal, readable, text);
        out->append(text, length);
        return length;
    }
    void put_string(std::string_view text) {
        SizeSink counted;
        counted.put_string(text);
        const std::size_t start = out->size();
        out->resize(start + counted.size);
        escape_into(out->data() + start, text);
    }
};

struct Layout {
    bool indented = false;
    std::string_view prefix;
    std::string_view indent;
};

// The member order of every object, in the order the walk meets the objects,
// worked out by the pass that meets them first.
struct Plan {
    std::vector<std::uint32_t> orders;
    std::size_t max_level = 0;
    bool numbers_ok = true;
};

// Starts a line at a nesting level: the caller's prefix, then the indent
// once per level, taken from one run of the longest line head needed.
class LineHeads {
public:
    // Bytes readable after every line head, for TextSink::put_padded.
    static constexpr std::size_t pad = 32;

    explicit LineHeads(const Layout& layout) : prefix_length_(layout.prefix.size()), indent_(layout.indent) {
        text_ += '\n';
        text_ += layout.prefix;
        text_.append(pad, ' ');
    }

    std::size_t length(std::size_t level) const { return 1 + prefix_length_ + level * indent_.size(); }

    const char* make(std::size_t level) {
        while (text_.size() - pad < length(level)) text_.insert(text_.size() - pad, indent_);
        return text_.data();
    }

private:
    std::string text_;  // "\n" + prefix + indent * deepest level so far + pad
    std::size_t prefix_length_;
    std::string_view indent_;
};


constexpr std::string_view mask_string = "\"\xE2\x80\xA6\"";

// A member name for sorting: its first eight bytes as one big-endian number
// decide most comparisons without reading the names themselves.
struct NameKey {
    std::uint64_t prefix;
    std::string_view name;
    std::uint32_t index;     // of the name entry
    std::uint32_t position;  // among the object's members, in reply order
};

// The first byte highest (a compiler makes one instruction of this).
std::uint64_t byte_swapped(std::uint64_t word) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped |= ((word >> (8 * i)) & 0xFF) << (8 * (7 - i));
    return swapped;
}

bool key_less(const NameKey& a, const NameKey& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return a.name < b.name;
}

// A member name as the memo below keeps it: its first eight bytes decide
// most comparisons without a call.
struct NameSeen {
    std::uint64_t head;
    std::string_view name;
    bool operator==(const NameSeen& other) const {
        return head == other.head && name.size() == other.name.size() &&
               (name.size() <= 8 || name.substr(8) == other.name.substr(8));
    }
};

// The member orders of the objects sorted last, a few kinds of object apart:
// the objects of an array mostly have the same names in the same order, and
// then the same order serves, even when other objects come between them (a
// shift and its operations, in turn).
struct OrderMemo {
    struct Order {
        std::vector<NameSeen> names;           // in reply order
        std::vector<std::uint32_t> positions;  // the members written, in writing order
    };
    Order orders[4];
    std::vector<std::uint32_t> indices;  // scratch room: the name entries, in reply order
    std::vector<NameKey> keys;           // scratch room
    std::vector<NameSeen> names;         // scratch room
};

// Appends the indices of the name entries of the object at index, in writing
// order: ascending byte order of the names, and of a repeated name only its
// last member. Returns how many.
std::uint32_t append_member_order(const Document& document, std::size_t index, std::vector<std::uint32_t>& order,
                                  OrderMemo& memo) {
    const std::uint32_t count = document.entries[index].length;
    std::vector<std::uint32_t>& indices = memo.indices;
    std::vector<NameSeen>& names = memo.names;
    indices.resize(count);
    names.resize(count);
    std::size_t name = index + 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Entry& entry = document.entries[name];
        indices[i] = static_cast<std::uint32_t>(name);
        names[i] = {document.head(entry), document.text(entry)};
        name = document.next(name + 1);
    }
    OrderMemo::Order& seen = memo.orders[(count + names[0].head) % std::size(memo.orders)];
    const std::size_t first = order.size();
    if (names == seen.names) {
        for (std::uint32_t position : seen.positions) order.push_back(indices[position]);
        return static_cast<std::uint32_t>(order.size() - first);
    }
    std::vector<NameKey>& keys = memo.keys;
    keys.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        keys.push_back({byte_swapped(names[i].head), names[i].name, indices[i], i});
    }
    seen.names = names;
    if (count <= 16) {
        // Small objects, the usual case: insertion sort is stable and quick.
        for (std::size_t i = 1; i < keys.size(); ++i) {
            const NameKey moving = keys[i];
            std::size_t hole = i;
            while (hole > 0 && key_less(moving, keys[hole - 1])) {
                keys[hole] = keys[hole - 1];
                --hole;
            }
            keys[hole] = moving;
        }
    } else {
        std::stable_sort(keys.begin(), keys.end(), key_less);
    }
    // Equal names are now in reply order: keep the last of each run.
    seen.positions.clear();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i + 1 < keys.size() && keys[i].prefix == keys[i + 1].prefix && keys[i].name == keys[i + 1].name) continue;
        order.push_back(keys[i].index);
        seen.positions.push_back(keys[i].position);
    }
    return static_cast<std::uint32_t>(order.size() - first);
}

struct Frame {
    bool array;
    std::uint32_t order_start;  // objects: into Plan::orders
    std::uint32_t count;        // members (after dropping repeats) or elements
    std::uint32_t next;         // how many have been written
    std::uint32_t element;      // arrays: the entry of the next element
};

// Size: counts the output and fills the plan. Exact: writes by the plan
// into room reserved for the counted size. Direct: fills the plan and writes
// at once, giving up when the output grows past direct_limit, where growing
// a buffer would hold much more memory than the output needs.
enum class Pass { Size, Exact, Direct };

constexpr std::size_t direct_limit = 1 << 20;

// Walks the document once. False when the walk stopped: an indented form met
// a number without a finite double, or the direct pass reached its limit. The
// walk works on a copy of the sink whose address no call is given.
template <Pass pass, class Sink>
bool walk(const Document& document, const Layout& layout, Plan& plan, LineHeads& heads, Sink& result) {
    Sink sink = result;
    constexpr bool recording = pass != Pass::Exact;
    const Entry* const entries = document.entries.data();
    // The array or object being written is kept apart from those around it:
    // its cursor then stays in registers from one element to the next.
    Frame frame{};
    std::size_t level = 0;      // of the members or elements of frame; 0 at the root
    std::vector<Frame> frames;  // the arrays and objects around frame
    std::size_t next_object = 0;  // exact pass: the plan entry of the next object
    OrderMemo memo;

    auto line = [&](std::size_t level) {
        if (!layout.indented) return;
        if constexpr (pass == Pass::Size) {
            plan.max_level = std::max(plan.max_level, level);
            sink.put(nullptr, heads.length(level));
        } else {
            sink.put_padded(heads.make(level), heads.length(level));
        }
    };
    auto put_text = [&](const Entry& entry) {
        if (entry.clean) {
            sink.put_clean_string(document.text(entry), document.readable(entry) >= 32);
        } else {
            sink.put_string(document.text(entry));
        }
    };
    // A literal that the reader found written as it stands, in part.
    auto put_shown = [&](const Entry& number) {
        const char* literal = document.source.data() + number.offset;
        if (document.source.size() - number.offset >= 32) {
            sink.put_padded(literal, number.shown);
        } else {
            sink.put(literal, number.shown);
        }
    };
    auto open = [&](const Frame& opened) {
        if (level > 0) frames.push_back(frame);
        frame = opened;
        ++level;
    };
    // Writes the value at index; a non-empty array or object is opened.
    auto begin_value = [&](std::uint32_t index) {
        const Entry& value = entries[index];
        if (value.masked) {
            sink.put(mask_string);
            return true;
        }
        switch (value.kind) {
            case Kind::Null: sink.put(std::string_view("null")); return true;
            case Kind::False: sink.put(std::string_view("false")); return true;
            case Kind::True: sink.put(std::string_view("true")); return true;
            case Kind::String: put_text(value); return true;
            case Kind::Number: {
                if (value.shown != 0) {
                    put_shown(value);
                    return true;
                }
                const std::string_view literal = document.text(value);
                if (sink.put_number(literal, document.readable(value)) == 0) {
                    if (layout.indented) return plan.numbers_ok = false;
                    sink.put(literal);
                }
                return true;
            }
            case Kind::Array:
                if (value.length == 0) {
                    sink.put(std::string_view("[]"));
                } else {
                    sink.put('[');
                    open({true, 0, value.length, 0, index + 1});
                }
                return true;
            case Kind::Object: {
                if (value.length == 0) {
                    sink.put(std::string_view("{}"));
                    return true;
                }
                sink.put('{');
                // Each object's entry in the plan: its member count, then the
                // name entries in writing order.
                std::size_t start;
                if constexpr (recording) {
                    start = plan.orders.size();
                    plan.orders.push_back(0);
                    plan.orders[start] = append_member_order(document, index, plan.orders, memo);
                } else {
                    start = next_object;
                    next_object += 1 + plan.orders[start];
                }
                open({false, static_cast<std::uint32_t>(start + 1), plan.orders[start], 0, 0});
                return true;
            }
        }
        return true;
    };

    // Each round writes one value, then closes what has ended and begins the
    // line of the next member or element; begin_value has this one caller,
    // so that it is compiled into the loop.
    bool walked = !document.entries.empty();
    bool more = walked;
    std::uint32_t child = 0;
    while (more) {
        if (!begin_value(child)) {
            walked = false;
            break;
        }
        more = false;
        while (level > 0) {
            if (frame.next == frame.count) {
                line(level - 1);
                sink.put(frame.array ? ']' : '}');
                if (--level > 0) {
                    frame = frames.back();
                    frames.pop_back();
                }
                continue;
            }
            if constexpr (pass == Pass::Direct) {
                if (sink.size() > direct_limit) {
                    walked = false;
                    break;
                }
            }
            if (frame.next > 0) sink.put(',');
            line(level);
            if (frame.array) {
                child = frame.element;
                frame.element = static_cast<std::uint32_t>(document.next(child));
            } else {
                const std::uint32_t name = plan.orders[frame.order_start + frame.next];
                put_text(entries[name]);
                if (layout.indented) {
                    sink.put(std::string_view(": "));
                } else {
                    sink.put(':');
                }
                child = name + 1;
            }
            ++frame.next;
            more = true;
            break;
        }
    }
    result = sink;
    return walked;
}

// False (and out untouched) when the indented form meets a number without a
// finite double; the compact form writes such a literal as it is.
bool write(const Document& document, const Layout& layout, std::string& out) {
    LineHeads heads(layout);
    {
        Plan plan;
        std::string text;
        // Most displays fit in a little more than twice the text read.
        TextSink writing(text, std::min<std::size_t>(direct_limit, 2 * document.source.size() + 4096));
        if (walk<Pass::Direct>(document, layout, plan, heads, writing)) {
            writing.finish();
            out = std::move(text);
            return true;
        }
        if (!plan.numbers_ok) return false;
    }
    // A large output, from deep nesting above all: counted first, so that it
    // is allocated once and exactly.
    Plan plan;
    SizeSink sizing;
    if (!walk<Pass::Size>(document, layout, plan, heads, sizing)) return false;
    heads.make(plan.max_level);
    std::string text;
    text.reserve(sizing.size);
    AppendSink writing{&text};
    walk<Pass::Exact>(document, layout, plan, heads, writing);
    out = std::move(text);
    return true;
}

}  // namespace

bool written_as_it_is(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    return plain_run_end(p, p + text.size()) == p + text.size();
}

std::string written_contents(std::string_view text, std::vector<std::uint32_t>& from,
                             std::vector<std::uint32_t>& to) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    std::string written;
    from.clear();
    to.clear();
    char room[8];
    for (const unsigned char* p = begin; p != end;) {
        const unsigned char* run = plain_run_end(p, end);
        for (; p != run; ++p) {
            written += static_cast<char>(*p);
            from.push_back(static_cast<std::uint32_t>(p - begin));
            to.push_back(static_cast<std::uint32_t>(p - begin + 1));
        }
        if (p == end) break;
        // One character that is escaped: its bytes, through the writer's own
        // escaping (the quotation marks around it left out).
        const std::size_t length = *p < 0x80 || utf8::sequence_length(p, end) == 0 ? 1 : 3;
        const char* const last = escape_into(room, std::string_view(reinterpret_cast<const char*>(p), length));
        for (const char* c = room + 1; c != last - 1; ++c) {
            written += *c;
            from.push_back(static_cast<std::uint32_t>(p - begin));
            to.push_back(static_cast<std::uint32_t>(p - begin + length));
        }
        p += length;
    }
    return written;
}

std::string write_compact(const Document& document) {
    std::string out;
    write(document, Layout{}, out);
    return out;
}

bool write_indented(const Document& document, std::string_view prefix, std::string_view indent, std::string& out) {
    return write(document, Layout{true, prefix, indent}, out);
}

}  // namespace tavrolin::json
