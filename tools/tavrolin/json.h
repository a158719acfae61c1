// JSON: the one reader and the two writers of the program.
//
// The reader checks the RFC 8259 grammar strictly and builds a tree that keeps
// what the callers need of the reply as it was: members in reply order with
// repeated names, and each number's literal text. Strings and member names are
// turned into well-formed UTF-8 while reading.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrolin::json {

enum class Kind { Null, False, True, Number, String, Array, Object };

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

// At most this many arrays and objects may be open at once.
inline constexpr int max_depth = 10000;

struct ReadResult {
    bool ok = false;
    Value value;
    std::string error;  // the syntax message when !ok
};

// Reads one JSON text. Numbers are checked against the grammar only; their
// size is judged when they are converted (see number_to_double).
ReadResult read(std::string_view text);

// Converts a number literal; false when it is too large for a finite double.
// A literal nearer to zero than the smallest double gives zero with its sign.
bool number_to_double(std::string_view literal, double& out);

// True when every number literal of a tree that read built converts (see
// number_to_double): what a reply needs, beside read, to count as JSON.
bool numbers_convert(const Value& value);

// Room for the text of any double as the writers write it.
inline constexpr std::size_t number_room = 40;

// Writes a finite double as JSON text: the shortest digits that read back to
// the same double, plain from 1e-6 up to below 1e21 and in exponent form
// otherwise (1e-7, 1.5e+300); negative zero is -0. Returns the length.
std::size_t format_double(double value, char* out);
std::string write_number(double value);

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

}  // namespace tavrolin::json
