// What differs between operating systems, each behind one small interface:
// console output, opening the log file, the system's error text, the clock.
// platform_posix.cpp serves Unix systems; a Windows build brings its own file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrolin::platform {

// Called first: makes sure descriptors 0, 1 and 2 are open (on the null device
// when they were closed) and that a write to a broken pipe fails instead of
// ending the process, as does a write past a file-size limit.
void prepare_process();

// Called when a run goes ahead, before the HTTP client is made: makes the
// heap that a run needs (the TLS library's above all) present in one step.
// Where the system lets a process do so, this saves a page fault per page
// touched, which on some virtual machines costs more than the run's own work.
void prepare_run_memory();

// Called once the command line is read and the secrets are copied out of it:
// the process's memory now holds the password and the API key (the token
// comes later), so no core file may take them along and no other process of
// the same user may read them, where the system can keep to that.
void protect_secrets_in_memory();

enum class Stream { out, err };

// A line handed over in pieces, written as one write where the system allows,
// so that a long reply is never copied just to be printed.
using Pieces = std::span<const std::string_view>;

// Writes all of the pieces to standard output or standard error; errors are
// ignored.
void write_console(Stream stream, Pieces pieces);
inline void write_console(Stream stream, std::string_view text) {
    write_console(stream, Pieces(&text, 1));
}

struct FileHandle {
    std::intptr_t value = -1;
    bool is_open() const { return value != -1; }
};

struct OpenOutcome {
    FileHandle file;
    std::string error;  // the system's description of the failure when !file.is_open()
    bool created = false;  // the file did not exist before this opening
};

// Opens name for reading and writing, creating it or cutting it to zero.
OpenOutcome open_log_file(const char* name);
// Opens name for reading and writing, creating it when it does not exist; an
// existing file keeps its content. Fails where open_log_file would, for the
// same reasons (a directory in the way, a file that may not be written).
OpenOutcome open_log_file_keeping(const char* name);
// Writes all of the pieces; errors are ignored.
void write_file(FileHandle file, Pieces pieces);
inline void write_file(FileHandle file, std::string_view text) {
    write_file(file, Pieces(&text, 1));
}
void close_file(FileHandle file);

struct LocalTime {
    int year, month, day, hour, minute, second;
};
LocalTime local_now();

enum class SocketCall { connect, read, write };
// The socket layer's words for a failed call: the call as the system names it
// (connect, read, write; connectex, wsarecv, wsasend on Windows), ": " and the
// system's text for the error code.
std::string describe_socket_error(SocketCall call, long code);

// What the system's resolver said about a host name: its addresses (numeric
// text, in the resolver's order), or why there are none.
struct HostLookup {
    bool found = false;
    std::vector<std::string> addresses;
    // When not found: "no such host" when the resolver says the name does not
    // exist, else the resolver's own message for the failure, in the system's
    // words as for socket errors.
    std::string error;
};

// Looks host up with the system's resolver (IPv4 and IPv6 addresses for a
// stream socket). Blocks for as long as the resolver takes, which its own
// settings decide; safe to call from any thread.
HostLookup look_up_host(const std::string& host);

// A host name in its ASCII-compatible (Punycode) form; false when it cannot be
// converted.
bool host_to_ascii(std::string_view host, std::string& ascii);

// Whether dir holds certificates under the names OpenSSL looks them up by (the
// hash of the subject, a dot, a number), as c_rehash and update-ca-certificates
// make them.
bool holds_hashed_certificates(const std::string& dir);

// Overwrites an argument in place so other processes no longer see it.
void blank_argument(char* argument);

// Called after the run's last line. A console window that belongs to this
// process alone (one opened for it by a double-click, which closes with it)
// shows prompt and a line feed and waits for Enter, so that the report can
// be read. A console shared with the shell that started the program, or
// standard input or output that is not the console, changes nothing; nor does
// any system without such windows.
void hold_own_console(std::string_view prompt);

// The proxy the system's settings name for the current user (on Windows the
// Internet settings, as WinHTTP reads them); all empty where there is none or
// the system keeps no such setting.
struct SystemProxy {
    std::string proxy;   // "host:port", or "http=host:port;https=host:port;..."
    std::string bypass;  // hosts reached directly: "<local>;*.example.kz;..."
    std::string script;  // the address of an automatic configuration script
};
SystemProxy system_proxy();

}  // namespace tavrolin::platform
