// Runs the Windows platform layer under test for platform.test.js: linked
// with platform_windows.cpp, whose wmain hands the UTF-8 arguments to the
// tavrolin_main below. Each line printed is "name: value" for one fact.
//   platform_probe.exe files        log-file facts, in the current directory
//   platform_probe.exe texts        error texts and host names
//   platform_probe.exe blank N ARG... blanks argument N's value (after its
//                                   first "=", if any) and shows the command
//                                   line before and after
//   platform_probe.exe console      writes through write_console: a letter cut
//                                   between two writes, a byte that is not UTF-8
//   platform_probe.exe raw          the same letter's UTF-8 bytes with WriteFile,
//                                   to show what a console makes of bytes
//   platform_probe.exe keeping      opening a log that must stay as it was, in
//                                   the current directory
//   platform_probe.exe proxy        the current user's proxy settings
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform.h"

namespace {

using namespace tavrolin;

void fact(const char* name, const std::string& value) {
    std::string line = std::string(name) + ": " + value + "\n";
    platform::write_console(platform::Stream::out, line);
}

std::string utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::string read_all(const wchar_t* name) {
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<cannot read>";
    char buffer[256];
    DWORD got = 0;
    std::string text;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    return text;
}

void write_new(const wchar_t* name, const char* text) {
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    CloseHandle(file);
}

std::string file_id(const wchar_t* name) {
    HANDLE file = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    bool ok = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return ok ? std::to_string(info.nFileIndexHigh) + ":" + std::to_string(info.nFileIndexLow) : "<none>";
}

std::string opened_by_another(DWORD access) {
    HANDLE file = CreateFileW(L"held.log", access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "refused " + std::to_string(GetLastError());
    CloseHandle(file);
    return "allowed";
}

std::string outcome_text(const platform::OpenOutcome& outcome) {
    if (outcome.file.is_open()) {
        platform::close_file(outcome.file);
        return "opened";
    }
    return "failed: " + outcome.error;
}

void probe_files() {
    // An earlier, longer log: cut to what this run writes, and still the same file.
    write_new(L"held.log", "an earlier run's longer content\n");
    std::string id_before = file_id(L"held.log");
    platform::OpenOutcome held = platform::open_log_file("held.log");
    fact("open", held.file.is_open() ? "opened" : "failed: " + held.error);
    if (!held.file.is_open()) return;
    platform::write_file(held.file, "new\n");
    fact("same file", file_id(L"held.log") == id_before ? "yes" : "no");
    DWORD attributes = GetFileAttributesW(L"held.log");
    fact("read-only", (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? "yes" : "no");
    // While the run holds the log: others may read and write it, not delete or rename it.
    fact("other reader", opened_by_another(GENERIC_READ));
    fact("other writer", opened_by_another(GENERIC_WRITE));
    fact("delete", DeleteFileW(L"held.log") ? "allowed" : "refused " + std::to_string(GetLastError()));
    fact("rename", MoveFileW(L"held.log", L"moved.log") ? "allowed" : "refused " + std::to_string(GetLastError()));
    platform::close_file(held.file);
    fact("content", read_all(L"held.log") == "new\n" ? "only the new line" : "<" + read_all(L"held.log") + ">");

    write_new(L"fresh-check.log", "x");
    DeleteFileW(L"fresh-check.log");
    platform::OpenOutcome fresh = platform::open_log_file("fresh.log");
    DWORD fresh_attributes = GetFileAttributesW(L"fresh.log");
    fact("new file", outcome_text(fresh));
    fact("new file read-only", (fresh_attributes & FILE_ATTRIBUTE_READONLY) != 0 ? "yes" : "no");

    CreateDirectoryW(L"dir.log", nullptr);
    fact("directory", outcome_text(platform::open_log_file("dir.log")));

    write_new(L"readonly.log", "kept\n");
    SetFileAttributesW(L"readonly.log", FILE_ATTRIBUTE_READONLY);
    fact("read-only file", outcome_text(platform::open_log_file("readonly.log")));
    fact("read-only content", read_all(L"readonly.log") == "kept\n" ? "kept" : "changed");
    SetFileAttributesW(L"readonly.log", FILE_ATTRIBUTE_NORMAL);
}

void probe_texts() {
    // 10061: WSAECONNREFUSED.
    fact("refused", platform::describe_socket_error(platform::SocketCall::connect, 10061));
    fact("no text", platform::describe_socket_error(platform::SocketCall::connect, 0x2000FFFF));
    std::string ascii;
    fact("idn", platform::host_to_ascii("bücher.test", ascii) ? ascii : "<failed>");
    fact("idn ascii", platform::host_to_ascii("example.test", ascii) ? ascii : "<failed>");
    std::string too_long(70, 'a');
    fact("idn too long", platform::host_to_ascii("ü" + too_long + ".test", ascii) ? ascii : "<failed>");
    platform::LocalTime now = platform::local_now();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    fact("local time", stamp);
}

void probe_blank(int argc, char** argv) {
    fact("argv0", argv[0]);
    fact("line before", utf8(GetCommandLineW()));
    int index = argc > 2 ? std::atoi(argv[2]) : 0;
    if (index > 2 && index < argc) {
        char* value = std::strchr(argv[index], '=');
        platform::blank_argument(value != nullptr ? value + 1 : argv[index]);
        fact("argument after", argv[index]);
    }
    fact("line after", utf8(GetCommandLineW()));
}

void probe_console() {
    platform::write_console(platform::Stream::out, "cut: \xD0");
    platform::write_console(platform::Stream::out, "\x94 bad: \xFF end\n");
}

void probe_raw() {
    const char text[] = "cut: \xD0\x94 bad: ? end\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, sizeof text - 1, &written, nullptr);
}

void probe_keeping() {
    write_new(L"old.log", "an earlier run's report\n");
    std::string id_before = file_id(L"old.log");
    platform::OpenOutcome old = platform::open_log_file_keeping("old.log");
    fact("existing", old.file.is_open() ? (old.created ? "created" : "opened") : "failed: " + old.error);
    platform::close_file(old.file);
    fact("existing content", read_all(L"old.log") == "an earlier run's report\n" ? "kept" : "changed");
    fact("existing same file", file_id(L"old.log") == id_before ? "yes" : "no");

    platform::OpenOutcome fresh = platform::open_log_file_keeping("fresh.log");
    fact("new", fresh.file.is_open() ? (fresh.created ? "created" : "opened") : "failed: " + fresh.error);
    platform::close_file(fresh.file);

    CreateDirectoryW(L"dir.log", nullptr);
    fact("directory", outcome_text(platform::open_log_file_keeping("dir.log")));

    write_new(L"readonly.log", "kept\n");
    SetFileAttributesW(L"readonly.log", FILE_ATTRIBUTE_READONLY);
    fact("read-only file", outcome_text(platform::open_log_file_keeping("readonly.log")));
    fact("read-only content", read_all(L"readonly.log") == "kept\n" ? "kept" : "changed");
    SetFileAttributesW(L"readonly.log", FILE_ATTRIBUTE_NORMAL);
}

void probe_proxy() {
    platform::SystemProxy proxy = platform::system_proxy();
    fact("proxy", proxy.proxy);
    fact("bypass", proxy.bypass);
    fact("script", proxy.script);
}

}  // namespace

int tavrolin_main(int argc, char** argv) {
    platform::prepare_process();
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "files") probe_files();
    else if (what == "texts") probe_texts();
    else if (what == "blank") probe_blank(argc, argv);
    else if (what == "console") probe_console();
    else if (what == "raw") probe_raw();
    else if (what == "keeping") probe_keeping();
    else if (what == "proxy") probe_proxy();
    else return 2;
    return 0;
}
