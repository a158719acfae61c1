// Windows side of platform.h, and the program's entry: wmain takes the
// command line in UTF-16 and hands it on as UTF-8.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "console_text.h"
#include "platform.h"

int tavrolin_main(int argc, char** argv);

namespace tavrolin::platform {

namespace {

std::string to_utf8(const wchar_t* text, int length) {
    if (length <= 0) return {};
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring to_wide(std::string_view text) {
    if (text.empty()) return {};
    int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string message_in(DWORD code, DWORD language) {
    wchar_t* buffer = nullptr;
    DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return {};
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n')) --length;
    std::string text = to_utf8(buffer, static_cast<int>(length));
    ::LocalFree(buffer);
    return text;
}

// The system's own text for an error code, as it gives it: English where the
// system has English texts, else its own language; the line break that ends
// every system message goes.
std::string describe(DWORD code) {
    std::string text = message_in(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (text.empty()) text = message_in(code, 0);
    if (text.empty()) text = "winapi error #" + std::to_string(code);
    return text;
}

HANDLE standard_handle(Stream stream) {
    HANDLE handle = ::GetStdHandle(stream == Stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

void write_bytes(HANDLE handle, std::string_view text) {
    while (!text.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, text.data(), chunk, &written, nullptr) || written == 0) return;
        text.remove_prefix(written);
    }
}

void write_wide(HANDLE handle, std::u16string_view text) {
    // Older consoles refuse large single writes; pieces never split a
    // surrogate pair, so each piece stands on its own.
    constexpr std::size_t piece = 8192;
    while (!text.empty()) {
        std::size_t count = std::min(text.size(), piece);
        if (count < text.size() && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF) --count;
        DWORD written = 0;
        if (!::WriteConsoleW(handle, text.data(), static_cast<DWORD>(count), &written, nullptr) || written == 0) {
            return;
        }
        text.remove_prefix(written);
    }
}

// One converter per stream, so that a character cut at the end of a write
// waits for the next write to the same console stream.
ConsoleText console_text[2];

// The command line as the program started with it: the UTF-16 arguments that
// the C runtime parsed, and the UTF-8 copies that the program reads.
struct Arguments {
    std::vector<wchar_t*> wide;
    std::vector<std::string> utf8;
};
Arguments arguments;

struct RawPiece {
    std::size_t first, last;  // the command-line characters that made one argument character
};

// Splits a command line the way the C runtime does and records, for every
// character of every argument, which characters of the line it came from.
std::vector<std::vector<RawPiece>> split_command_line(const wchar_t* line) {
    std::vector<std::vector<RawPiece>> parts;
    std::size_t i = 0;
    // The program name ends at the next quotation mark or blank; it knows no escapes.
    parts.emplace_back();
    if (line[i] == L'"') {
        for (++i; line[i] != L'\0' && line[i] != L'"'; ++i) parts[0].push_back({i, i});
        if (line[i] == L'"') ++i;
    } else {
        for (; line[i] != L'\0' && line[i] != L' ' && line[i] != L'\t'; ++i) parts[0].push_back({i, i});
    }
    for (;;) {
        while (line[i] == L' ' || line[i] == L'\t') ++i;
        if (line[i] == L'\0') break;
        std::vector<RawPiece> part;
        bool quoted = false;
        while (line[i] != L'\0' && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
            std::size_t slashes = 0;
            while (line[i + slashes] == L'\\') ++slashes;
            if (line[i + slashes] == L'"') {
                for (std::size_t k = 0; k + 1 < slashes; k += 2) part.push_back({i + k, i + k + 1});
                i += slashes;
                if (slashes % 2 == 1) {
                    part.push_back({i - 1, i});
                    ++i;
                } else if (quoted && line[i + 1] == L'"') {
                    part.push_back({i, i + 1});
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else if (slashes > 0) {
                for (std::size_t k = 0; k < slashes; ++k) part.push_back({i + k, i + k});
                i += slashes;
            } else {
                part.push_back({i, i});
                ++i;
            }
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

bool same_text(const std::vector<RawPiece>& part, const wchar_t* line, const wchar_t* argument) {
    std::wstring made;
    for (const RawPiece& piece : part) made += line[piece.last];
    return made == argument;
}

// Overwrites the characters that the argument's tail from wide_offset on came
// from. When this reading of the line does not give the runtime's arguments,
// everything after the program name goes, rather than a wrong part of it.
void blank_in_command_line(std::size_t index, std::size_t wide_offset) {
    wchar_t* line = ::GetCommandLineW();
    if (line == nullptr) return;
    std::vector<std::vector<RawPiece>> parts = split_command_line(line);
    bool readable = parts.size() == arguments.wide.size();
    for (std::size_t k = 1; readable && k < parts.size(); ++k) {
        readable = same_text(parts[k], line, arguments.wide[k]);
    }
    if (!readable) {
        std::size_t start = parts.empty() || parts[0].empty() ? 0 : parts[0].back().last + 1;
        for (std::size_t i = start; line[i] != L'\0'; ++i) line[i] = L'*';
        return;
    }
    const std::vector<RawPiece>& part = parts[index];
    for (std::size_t c = wide_offset; c < part.size(); ++c) {
        for (std::size_t i = part[c].first; i <= part[c].last; ++i) line[i] = L'*';
    }
}

}  // namespace

// Kept out of the anonymous namespace: the HTTP exchange names a refused or
// unreachable connection with the socket layer's call and the system's text.
std::string describe_socket_error(SocketCall call, long code) {
    const char* name = call == SocketCall::connect ? "connectex" : call == SocketCall::read ? "wsarecv" : "wsasend";
    return std::string(name) + ": " + describe(static_cast<DWORD>(code));
}

void prepare_process() {
    // Libraries loaded on demand (the TLS layer loads some) come from the
    // system directory only, never from the shop folder the tool runs in.
    // Looked up rather than imported: a Windows 7 without the update that
    // brought the call still runs the tool.
    using SetDirectories = BOOL(WINAPI*)(DWORD);
    if (auto set_directories = reinterpret_cast<SetDirectories>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")))) {
        set_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    // No "insert a disk" dialog boxes for a console tool: such errors fail the call.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

void prepare_run_memory() {
    // The heap of Windows commits memory in large steps already.
}

// Nothing applies on Windows. It writes no crash dump of its own accord
// (Windows Error Reporting keeps local dumps only where an administrator asked
// for them, and that choice is theirs), and it does not keep one user's
// processes from each other: the owner of a process may always rewrite its
// access list, so narrowing the list would stop no process of the same user.
void protect_secrets_in_memory() {}

// Pieces are joined first: the console path converts the whole line anyway.
static std::string joined(Pieces pieces) {
    if (pieces.size() == 1) return std::string(pieces[0]);
    std::size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    std::string text;
    text.reserve(size);
    for (std::string_view piece : pieces) text += piece;
    return text;
}

void write_console(Stream stream, Pieces pieces) {
    const std::string text = joined(pieces);
    HANDLE handle = standard_handle(stream);
    if (handle == nullptr) return;
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode)) {
        write_wide(handle, console_text[stream == Stream::out ? 0 : 1].convert(text));
    } else {
        write_bytes(handle, text);
    }
}

namespace {

// Others may read and write the log while the run holds it, but not delete or
// rename it; an ordinary file, kept (not replaced) when it exists.
HANDLE open_shared(const std::wstring& name, OpenOutcome& outcome) {
    HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD code = ::GetLastError();
        DWORD attributes = ::GetFileAttributesW(name.c_str());
        // Windows calls a directory in the way "access denied"; say what it is.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            outcome.error = "is a directory";
        } else {
            outcome.error = describe(code);
        }
        return nullptr;
    }
    outcome.created = ::GetLastError() != ERROR_ALREADY_EXISTS;
    return file;
}

}  // namespace

OpenOutcome open_log_file(const char* name) {
    OpenOutcome outcome;
    HANDLE file = open_shared(to_wide(name), outcome);
    if (file == nullptr) return outcome;
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) {
        outcome.error = describe(::GetLastError());
        ::CloseHandle(file);
        return outcome;
    }
    outcome.file.value = reinterpret_cast<std::intptr_t>(file);
    return outcome;
}

OpenOutcome open_log_file_keeping(const char* name) {
    OpenOutcome outcome;
    HANDLE file = open_shared(to_wide(name), outcome);
    if (file != nullptr) outcome.file.value = reinterpret_cast<std::intptr_t>(file);
    return outcome;
}

void write_file(FileHandle file, Pieces pieces) {
    if (file.is_open()) write_bytes(reinterpret_cast<HANDLE>(file.value), joined(pieces));
}

void close_file(FileHandle file) {
    if (file.is_open()) ::CloseHandle(reinterpret_cast<HANDLE>(file.value));
}

LocalTime local_now() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

bool host_to_ascii(std::string_view host, std::string& ascii) {
    std::wstring wide = to_wide(host);
    if (wide.empty()) return false;
    int size = ::IdnToAscii(0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0);
    if (size <= 0) return false;
    std::wstring converted(static_cast<std::size_t>(size), L'\0');
    size = ::IdnToAscii(0, wide.c_str(), static_cast<int>(wide.size()), converted.data(), size);
    if (size <= 0) return false;
    ascii = to_utf8(converted.data(), size);
    return true;
}

// GetAddrInfoW answers with Winsock's error codes: WSAHOST_NOT_FOUND says
// the name does not exist; any other failure (WSATRY_AGAIN when no name
// server answered) is told in the system's own words.
HostLookup look_up_host(const std::string& host) {
    HostLookup lookup;
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    const int code = ::GetAddrInfoW(to_wide(host).c_str(), nullptr, &hints, &found);
    if (code != 0) {
        lookup.error = code == WSAHOST_NOT_FOUND ? std::string("no such host") : describe(static_cast<DWORD>(code));
        return lookup;
    }
    for (const ADDRINFOW* entry = found; entry != nullptr; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = "";
        const void* address = nullptr;
        if (entry->ai_family == AF_INET) address = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
        if (entry->ai_family == AF_INET6) address = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
        if (address == nullptr || ::inet_ntop(entry->ai_family, address, text, sizeof text) == nullptr) continue;
        if (std::find(lookup.addresses.begin(), lookup.addresses.end(), text) == lookup.addresses.end())
            lookup.addresses.emplace_back(text);
    }
    ::FreeAddrInfoW(found);
    lookup.found = !lookup.addresses.empty();
    if (!lookup.found) lookup.error = "no such host";
    return lookup;
}

void hold_own_console(std::string_view prompt) {
    // The console's processes: this one alone when the console was opened
    // for it; the shell too when it was started from cmd, PowerShell or a
    // batch file. No console at all gives 0.
    DWORD processes[2] = {};
    if (::GetConsoleProcessList(processes, 2) != 1) return;
    // A console made without a window (a program that starts this one
    // hidden) has nobody to press Enter.
    if (::GetConsoleWindow() == nullptr) return;
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output = standard_handle(Stream::out);
    DWORD input_mode = 0, output_mode = 0;
    if (input == INVALID_HANDLE_VALUE || input == nullptr || output == nullptr) return;
    if (!::GetConsoleMode(input, &input_mode) || !::GetConsoleMode(output, &output_mode)) return;
    std::string line(prompt);
    line += '\n';
    write_console(Stream::out, line);
    // Keys pressed while the run went on do not close the window unread.
    ::FlushConsoleInputBuffer(input);
    ::SetConsoleMode(input, input_mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    // A line is read up to Enter; a longer one comes in several reads.
    wchar_t typed[64];
    for (;;) {
        DWORD count = 0;
        if (!::ReadConsoleW(input, typed, static_cast<DWORD>(std::size(typed)), &count, nullptr) || count == 0) return;
        auto enter = [](wchar_t c) { return c == L'\r' || c == L'\n'; };
        if (std::find_if(typed, typed + count, enter) != typed + count) return;
    }
}

// WinHTTP is loaded from the system directory when the settings are first
// asked for: most runs never need it.
SystemProxy system_proxy() {
    SystemProxy found;
    wchar_t directory[MAX_PATH];
    UINT length = ::GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return found;
    std::wstring path(directory, length);
    path += L"\\winhttp.dll";
    HMODULE winhttp = ::LoadLibraryW(path.c_str());
    if (winhttp == nullptr) return found;
    using GetConfig = BOOL(WINAPI*)(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG*);
    auto get_config = reinterpret_cast<GetConfig>(
        reinterpret_cast<void*>(::GetProcAddress(winhttp, "WinHttpGetIEProxyConfigForCurrentUser")));
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (get_config != nullptr && get_config(&config)) {
        auto take = [](LPWSTR text) {
            std::string value = text != nullptr ? to_utf8(text, lstrlenW(text)) : std::string();
            if (text != nullptr) ::GlobalFree(text);
            return value;
        };
        found.proxy = take(config.lpszProxy);
        found.bypass = take(config.lpszProxyBypass);
        found.script = take(config.lpszAutoConfigUrl);
    }
    ::FreeLibrary(winhttp);
    return found;
}

// Other processes read a process's command line from the copy that the
// system keeps in its memory (the one GetCommandLineW points to), so the
// characters of the secret are overwritten there, and in the runtime's UTF-16
// arguments and the UTF-8 copy. What cannot be reached from here: whatever
// recorded the command line when the process started (process-creation
// auditing, event tracing, a parent shell's history) and a reader that copied
// it before this runs.
// Windows verifies against its own certificate store.
bool holds_hashed_certificates(const std::string&) { return false; }

void blank_argument(char* argument) {
    if (argument == nullptr) return;
    for (std::size_t index = 0; index < arguments.utf8.size(); ++index) {
        std::string& copy = arguments.utf8[index];
        if (argument < copy.data() || argument > copy.data() + copy.size()) continue;
        std::size_t offset = static_cast<std::size_t>(argument - copy.data());
        std::size_t wide_offset = to_wide(std::string_view(copy).substr(0, offset)).size();
        blank_in_command_line(index, wide_offset);
        wchar_t* wide = arguments.wide[index];
        for (std::size_t i = wide_offset; wide[i] != L'\0'; ++i) wide[i] = L'\0';
        std::memset(argument, 0, std::strlen(argument));
        return;
    }
    std::memset(argument, 0, std::strlen(argument));
}

}  // namespace tavrolin::platform

extern "C" int wmain(int argc, wchar_t** argv) {
    using tavrolin::platform::arguments;
    std::vector<char*> utf8_argv;
    arguments.wide.assign(argv, argv + argc);
    arguments.utf8.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) arguments.utf8.push_back(tavrolin::platform::to_utf8(argv[i], lstrlenW(argv[i])));
    for (std::string& argument : arguments.utf8) utf8_argv.push_back(argument.data());
    utf8_argv.push_back(nullptr);
    return tavrolin_main(argc, utf8_argv.data());
}
