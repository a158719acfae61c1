#include "runlog.h"

#include <string>
#include <vector>

namespace tavrolin {

namespace {

LogOpenOutcome outcome_of(const platform::OpenOutcome& opened) {
    LogOpenOutcome outcome;
    if (!opened.file.is_open()) {
        outcome.error = std::string("open ") + log_file_name + ": " + opened.error;
        return outcome;
    }
    outcome.ok = true;
    outcome.log.file = opened.file;
    return outcome;
}

}  // namespace

LogOpenOutcome open_run_log() {
    return outcome_of(platform::open_log_file(log_file_name));
}

LogOpenOutcome open_run_log_keeping_old() {
    platform::OpenOutcome opened = platform::open_log_file_keeping(log_file_name);
    if (opened.file.is_open() && !opened.created) {
        platform::close_file(opened.file);
        opened.file = {};
        LogOpenOutcome outcome;
        outcome.ok = true;  // a run log without a file: say writes to standard output alone
        return outcome;
    }
    return outcome_of(opened);
}

void close_run_log(RunLog& log) {
    platform::close_file(log.file);
    log.file = {};
}

namespace {

// A report line as pieces: stretches of the format and the values, with the
// digits of numbers kept in the caller's buffers. Only the format is read for
// placeholders.
struct LinePieces {
    std::vector<std::string_view> pieces;
    std::vector<std::string> numbers;
};

LinePieces split_line(std::string_view format, std::initializer_list<SayValue> values) {
    LinePieces line;
    line.numbers.reserve(values.size());  // never moved: the pieces point into them
    const SayValue* next = values.begin();
    size_t literal_start = 0;
    for (size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%') continue;
        char verb = format[i + 1];
        bool takes_value = (verb == 's' || verb == 'v' || verb == 'd') && next != values.end();
        if (verb != '%' && !takes_value) continue;
        line.pieces.push_back(format.substr(literal_start, i - literal_start));
        if (verb == '%') {
            line.pieces.push_back("%");
        } else if (next->is_number) {
            line.numbers.push_back(std::to_string(next->number));
            line.pieces.push_back(line.numbers.back());
            ++next;
        } else {
            line.pieces.push_back(next->text);
            ++next;
        }
        ++i;
        literal_start = i + 1;
    }
    line.pieces.push_back(format.substr(literal_start));
    return line;
}

}  // namespace

std::string format_line(std::string_view format, std::initializer_list<SayValue> values) {
    LinePieces line = split_line(format, values);
    std::string text;
    for (std::string_view piece : line.pieces) text += piece;
    return text;
}

void Say::operator()(std::string_view format, std::initializer_list<SayValue> values) const {
    // The pieces go out as they are: a reply display of hundreds of megabytes
    // is not copied to be printed.
    LinePieces line = split_line(format, values);
    line.pieces.push_back("\n");
    platform::write_console(platform::Stream::out, line.pieces);
    platform::write_file(log_.file, line.pieces);
}

}  // namespace tavrolin
