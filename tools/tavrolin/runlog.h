// The run log: tavrolin.log in the current directory, and say, through which
// every report line goes to standard output and to the log file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform.h"

namespace tavrolin {

inline constexpr const char* log_file_name = "tavrolin.log";

struct RunLog {
    platform::FileHandle file;
};

struct LogOpenOutcome {
    bool ok = false;
    RunLog log;
    std::string error;  // "open tavrolin.log: <system text>" when !ok
};

LogOpenOutcome open_run_log();
// For a run that will end without asking anything (status 2): the log is
// opened as open_run_log opens it, failing for the same reasons, but a log
// that exists already is closed again untouched, and the run log that comes
// back writes to standard output alone. The report of an earlier run is not
// lost to a run that has nothing to report; a new log gets the lines as usual.
LogOpenOutcome open_run_log_keeping_old();
void close_run_log(RunLog& log);

// One value for a placeholder: text for %s and %v, an integer for %d.
struct SayValue {
    SayValue(std::string_view text) : text(text) {}
    SayValue(const std::string& text) : text(text) {}
    SayValue(const char* text) : text(text) {}
    SayValue(std::int64_t number) : is_number(true), number(number) {}
    SayValue(int number) : is_number(true), number(number) {}

    bool is_number = false;
    std::string_view text;
    std::int64_t number = 0;
};

// Builds a report line: only the format is read for placeholders.
std::string format_line(std::string_view format, std::initializer_list<SayValue> values);

// Writes report lines, each followed by one line feed, to standard output and
// then to the log file, one write each, with no buffering.
class Say {
public:
    explicit Say(RunLog log) : log_(log) {}
    void operator()(std::string_view format, std::initializer_list<SayValue> values = {}) const;

private:
    RunLog log_;
};

}  // namespace tavrolin
