// JSON: the one reader and the one writer of the program.
//
// The reader checks the RFC 8259 grammar strictly and makes one pass over the
// text into a flat Document: a sequence of entries in text order, strings and
// numbers as places in the text (or, for strings that needed decoding, in one
// buffer of decoded text). Members keep reply order and repeated names; each
// number keeps its literal. Strings and member names are turned into
// well-formed UTF-8 while reading. The writer writes straight from a
// Document. The tree Value serves what the program builds itself (request
// bodies) and the tests; it is read and written through a Document.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrolin::json {

enum class Kind : std::uint8_t { Null, False, True, Number, String, Array, Object };

struct Member;

struct Value {
    Kind kind = Kind::Null;
    // String: the decoded UTF-8 text. Number: the literal exactly as read.
    std::string text;
    std::vector<Value> elements;  // Array
    std::vector<Member> members;  // Object, in reply order, repeats kept

    Value() = default;
    Value(Value&&) noexcept = default;
    Value& operator=(Value&&) noexcept = default;
    // Deep trees are copied and torn down without recursion.
    Value(const Value& other);
    Value& operator=(const Value& other);
    ~Value();
};

struct Member {
    std::string name;
    Value value;
};

// One entry of a Document. An array is its entry followed by its elements; an
// object is its entry followed by, for each member, the entry of its name (a
// String) and the entries of its value.
struct Entry {
    Kind kind = Kind::Null;
    bool decoded = false;  // String: the text is in Document::strings, not in the source text
    bool clean = false;    // String: written between quotation marks as it is, without escapes
    bool masked = false;   // a value written as the mask; nothing inside a masked array or object is written
    // Number: when not 0, the display is the first this many bytes of the
    // literal in the source text (a short plain literal less the zeros that
    // end its fraction), noted by the reader so that the writer only copies.
    std::uint8_t shown = 0;
    // String, Number: where the text starts. Array, Object: the index of the
    // first entry after the last one inside it.
    std::uint32_t offset = 0;
    // String, Number: the length of the text. Array, Object: the number of
    // elements or members.
    std::uint32_t length = 0;
};

struct Document {
    std::string_view source;  // the text read; not owned
    std::string strings;      // decoded strings
    std::vector<Entry> entries;
    // Every number literal has a finite double (see number_to_double).
    bool numbers_convert = true;

    std::string_view text(const Entry& entry) const {
        return std::string_view((entry.decoded ? strings.data() : source.data()) + entry.offset, entry.length);
    }
    std::string_view text(std::size_t index) const { return text(entries[index]); }
    // How many bytes of the buffer that holds a string's or a number's text
    // can be read from the text's start on: the text and what follows it.
    std::size_t readable(const Entry& entry) const {
        return (entry.decoded ? strings.size() : source.size()) - entry.offset;
    }
    // The first eight bytes of a string's text as one number (the first byte
    // lowest, zeros past the text's end), read with one load where the
    // buffer goes on far enough: copying fewer bytes into a word and reading
    // the word back stalls the processor.
    std::uint64_t head(const Entry& entry) const {
        const char* p = (entry.decoded ? strings.data() : source.data()) + entry.offset;
        std::uint64_t word = 0;
        if (readable(entry) >= 8) {
            std::memcpy(&word, p, 8);
            if (entry.length < 8) word &= (std::uint64_t{1} << (8 * entry.length)) - 1;
            return word;
        }
        for (std::uint32_t i = 0; i < entry.length && i < 8; ++i) {
            word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
        }
        return word;
    }
    // The index of the first entry after the value that begins at index.
    std::size_t next(std::size_t index) const {
        const Entry& entry = entries[index];
        return entry.kind == Kind::Array || entry.kind == Kind::Object ? entry.offset : index + 1;
    }
    // Gives the string entry at index a new text.
    void replace_text(std::size_t index, std::string_view text);
};

// At most this many arrays and objects may be open at once.
inline constexpr int max_depth = 10000;

struct ReadResult {
    bool ok = false;
    Value value;
    std::string error;  // the syntax message when !ok
};

struct ParseResult {
    bool ok = false;
    Document document;  // refers to the text read, which must outlive it
    std::string error;  // the syntax message when !ok
};

// Judges member names while a text is read: the value of every member whose
// name it picks is marked masked (Entry::masked). The reader remembers the
// verdicts on short names, so that the same few names of an array of
// objects are judged once.
class NameTest {
public:
    virtual bool picks(std::string_view name) = 0;

protected:
    ~NameTest() = default;
};

// The verdicts of a NameTest on names of up to eight bytes met before, each
// known by its bytes (Document::head) and its length: the same few names come
// back in every element of an array of objects.
class ShortNameVerdicts {
public:
    explicit ShortNameVerdicts(NameTest& test) : test_(test) {}

    bool picks(std::string_view name, std::uint64_t head) {
        if (name.size() > 8) return test_.picks(name);
        Slot& slot = slots_[((head * 0x9E3779B97F4A7C15u) >> 58) ^ name.size()];
        if (slot.length != name.size() + 1 || slot.head != head) {
            slot = {head, static_cast<std::uint8_t>(name.size() + 1), test_.picks(name)};
        }
        return slot.picked;
    }

private:
    struct Slot {
        std::uint64_t head = 0;
        std::uint8_t length = 0;  // the name's length + 1; 0 for an empty slot
        bool picked = false;
    };
    NameTest& test_;
    Slot slots_[64 + 16];
};

// Reads one JSON text. Numbers are checked against the grammar; whether each
// has a finite double is noted in Document::numbers_convert. With masking,
// members are masked as they are read.
ParseResult parse(std::string_view text, NameTest* masking = nullptr);

// Reads one JSON text into a tree, by parse.
ReadResult read(std::string_view text);

// The Document of a tree; it owns all its text (source stays empty).
Document to_document(const Value& value);
// The tree of a Document; a masked value becomes the mask, a string.
Value to_value(const Document& document);

// Converts a number literal; false when it is too large for a finite double.
// A literal nearer to zero than the smallest double gives zero with its sign.
bool number_to_double(std::string_view literal, double& out);

// True when every number literal of a tree that read built converts (see
// number_to_double): what a reply needs, beside read, to count as JSON.
bool numbers_convert(const Value& value);

// Room for the text of any double as the writers write it; the writers use
// what follows the text as scratch.
inline constexpr std::size_t number_room = 48;

// Writes a finite double as JSON text: the shortest digits that read back to
// the same double, plain from 1e-6 up to below 1e21 and in exponent form
// otherwise (1e-7, 1.5e+300); negative zero is -0. Returns the length.
std::size_t format_double(double value, char* out);
std::string write_number(double value);

// Whether the writers write the text of a string as it is, without escapes.
bool written_as_it_is(std::string_view text);

// The text of a string as the writers write it, without the quotation marks;
// for each byte written, the bytes [from, to) of text it stands for.
std::string written_contents(std::string_view text, std::vector<std::uint32_t>& from,
                             std::vector<std::uint32_t>& to);

// A request body: an object whose members are strings.
Value string_object(std::initializer_list<std::pair<std::string_view, std::string_view>> members);

// The compact form: members by ascending byte order of their keys, no blanks.
// Of repeated member names only the last is written. A number too large for a
// double is written as its literal.
std::string write_compact(const Value& value);

// The indented form. Returns false (and leaves out untouched) when a number
// cannot be written.
bool write_indented(const Value& value, std::string_view prefix, std::string_view indent,
                    std::string& out);

// The same two forms written from a Document. A masked value is written as
// the mask, a JSON string holding U+2026 HORIZONTAL ELLIPSIS.
std::string write_compact(const Document& document);
bool write_indented(const Document& document, std::string_view prefix, std::string_view indent,
                    std::string& out);

}  // namespace tavrolin::json
