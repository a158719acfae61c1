#include "runlog.h"

#include <charconv>

namespace tavrolin {

LogOpenOutcome open_run_log() {
    LogOpenOutcome outcome;
    platform::OpenOutcome opened = platform::open_log_file(log_file_name);
    if (!opened.file.is_open()) {
        outcome.error = std::string("open ") + log_file_name + ": " + opened.error;
        return outcome;
    }
    outcome.ok = true;
    outcome.log.file = opened.file;
    return outcome;
}

void close_run_log(RunLog& log) {
    platform::close_file(log.file);
    log.file = {};
}

std::string format_line(std::string_view format, std::initializer_list<SayValue> values) {
    std::string line;
    line.reserve(format.size());
    const SayValue* next = values.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%' || i + 1 == format.size()) {
            line += c;
            continue;
        }
        char verb = format[i + 1];
        if (verb == '%') {
            line += '%';
            ++i;
            continue;
        }
        if ((verb == 's' || verb == 'v' || verb == 'd') && next != values.end()) {
            if (next->is_number) {
                char digits[24];
                auto [end, ec] = std::to_chars(digits, digits + sizeof digits, next->number);
                line.append(digits, end);
            } else {
                line += next->text;
            }
            ++next;
            ++i;
            continue;
        }
        line += c;
    }
    return line;
}

void Say::operator()(std::string_view format, std::initializer_list<SayValue> values) const {
    std::string line = format_line(format, values);
    line += '\n';
    platform::write_console(platform::Stream::out, line);
    platform::write_file(log_.file, line);
}

}  // namespace tavrolin
