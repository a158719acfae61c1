#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/mman.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <iterator>
#include <vector>

#include <idn2.h>

namespace tavrolin::platform {

namespace {

// One writev per call where possible; partial writes continue where they
// stopped, so a line of any length goes out whole.
void write_all(int fd, Pieces pieces) {
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (std::string_view piece : pieces)
        if (!piece.empty()) vectors.push_back({const_cast<char*>(piece.data()), piece.size()});
    size_t first = 0;
    while (first < vectors.size()) {
        int count = static_cast<int>(std::min<size_t>(vectors.size() - first, IOV_MAX));
        ssize_t written = ::writev(fd, vectors.data() + first, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        size_t done = static_cast<size_t>(written);
        while (first < vectors.size() && done >= vectors[first].iov_len) done -= vectors[first++].iov_len;
        if (done > 0) {
            vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + done;
            vectors[first].iov_len -= done;
        }
    }
}

// strerror's wording with its first letter in lower case, as error texts are
// shown inside a longer message.
std::string describe(int code) {
    std::string text = std::strerror(code);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

}  // namespace

void prepare_process() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    // A write past a file-size limit fails like any failed write: the log
    // loses its end, the run goes on.
    std::signal(SIGXFSZ, SIG_IGN);
}

// With glibc's allocator: the heap grows by a megabyte at once and is made
// present with one call. A whole run over HTTPS touches about 800 KiB of heap.
// Allocations up to the same size come from the heap rather than from
// mappings of their own, and the heap is not given back while the run goes
// on: the process ends soon after.
void prepare_run_memory() {
#if defined(__GLIBC__)
    constexpr int run_heap = 1 << 20;
    ::mallopt(M_TOP_PAD, run_heap);
    ::mallopt(M_MMAP_THRESHOLD, run_heap);
    ::mallopt(M_TRIM_THRESHOLD, 4 * run_heap);
    // The heap grows at the first allocation that its free top cannot serve.
    char* const before = static_cast<char*>(::sbrk(0));
    constexpr std::size_t step = 64 * 1024;
    void* blocks[32];
    std::size_t count = 0;
    while (count < std::size(blocks) && ::sbrk(0) == before) blocks[count++] = std::malloc(step);
    while (count > 0) std::free(blocks[--count]);
    // The page that holds the old top is in use already; older kernels
    // (before Linux 5.14) refuse, and the pages come by faults as before.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(before) + page - 1) & ~(page - 1);
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(::sbrk(0)) + page - 1) & ~(page - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

void protect_secrets_in_memory() {
#if defined(__linux__)
    // A process that is not dumpable leaves no core file, and the kernel
    // refuses its memory (/proc/PID/mem, ptrace) to other processes of the
    // same user; only a process with CAP_SYS_PTRACE gets through.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

void write_console(Stream stream, Pieces pieces) {
    write_all(stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO, pieces);
}

OpenOutcome open_log_file(const char* name) {
    OpenOutcome outcome;
    int fd;
    do {
        fd = ::open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        outcome.error = describe(errno);
        return outcome;
    }
    if (::ftruncate(fd, 0) != 0) {
        outcome.error = describe(errno);
        ::close(fd);
        return outcome;
    }
    outcome.file.value = fd;
    return outcome;
}

OpenOutcome open_log_file_keeping(const char* name) {
    OpenOutcome outcome;
    int fd = -1;
    // Created here, or opened as it is: the first attempt that does not race
    // with another program creating or removing the file decides.
    for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
        fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            outcome.created = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EEXIST) break;
        fd = ::open(name, O_RDWR | O_CLOEXEC);
        // A name that exists only as a link to nothing: opening it through the
        // link creates the file it names, which held nothing before.
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            outcome.created = fd >= 0;
        }
        if (fd < 0 && errno != EINTR) break;
    }
    if (fd < 0) {
        outcome.error = describe(errno);
        return outcome;
    }
    outcome.file.value = fd;
    return outcome;
}

void write_file(FileHandle file, Pieces pieces) {
    if (file.is_open()) write_all(static_cast<int>(file.value), pieces);
}

void close_file(FileHandle file) {
    if (file.is_open()) ::close(static_cast<int>(file.value));
}

LocalTime local_now() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::localtime_r(&now, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

std::string describe_socket_error(SocketCall call, long code) {
    const char* name = call == SocketCall::connect ? "connect" : call == SocketCall::read ? "read" : "write";
    return std::string(name) + ": " + describe(static_cast<int>(code));
}

namespace {

// The resolver's words for a failed lookup. Only EAI_NONAME says that the
// name does not exist; a resolver that could not be reached or gave no
// answer says so in its own message.
std::string lookup_error(int code, int saved_errno) {
    if (code == EAI_NONAME) return "no such host";
    if (code == EAI_SYSTEM && saved_errno != 0) return describe(saved_errno);
    return ::gai_strerror(code);
}

}  // namespace

HostLookup look_up_host(const std::string& host) {
    HostLookup lookup;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    errno = 0;
    const int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    const int saved_errno = errno;
    if (code != 0) {
        lookup.error = lookup_error(code, saved_errno);
        return lookup;
    }
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = "";
        const void* address = nullptr;
        if (entry->ai_family == AF_INET) address = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
        if (entry->ai_family == AF_INET6) address = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
        if (address == nullptr || ::inet_ntop(entry->ai_family, address, text, sizeof text) == nullptr) continue;
        if (std::find(lookup.addresses.begin(), lookup.addresses.end(), text) == lookup.addresses.end())
            lookup.addresses.emplace_back(text);
    }
    ::freeaddrinfo(found);
    lookup.found = !lookup.addresses.empty();
    if (!lookup.found) lookup.error = "no such host";
    return lookup;
}

namespace {

// libidn2 is loaded the first time a host name needs it, not at start-up: most
// runs name an ASCII host, and mapping it with libunistring on every start
// costs more than the whole conversion.
struct Idn2 {
    decltype(&idn2_lookup_u8) lookup = nullptr;
    decltype(&idn2_free) release = nullptr;
};

Idn2 load_idn2() {
    void* library = ::dlopen("libidn2.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return {};
    Idn2 idn2;
    idn2.lookup = reinterpret_cast<decltype(&idn2_lookup_u8)>(::dlsym(library, "idn2_lookup_u8"));
    idn2.release = reinterpret_cast<decltype(&idn2_free)>(::dlsym(library, "idn2_free"));
    if (idn2.lookup == nullptr || idn2.release == nullptr) return {};
    return idn2;
}

}  // namespace

bool host_to_ascii(std::string_view host, std::string& ascii) {
    static const Idn2 idn2 = load_idn2();
    if (idn2.lookup == nullptr) return false;
    // libidn2 converts without depending on the process locale.
    std::string input(host);
    char* output = nullptr;
    if (idn2.lookup(reinterpret_cast<const uint8_t*>(input.c_str()), reinterpret_cast<uint8_t**>(&output),
                    IDN2_NONTRANSITIONAL) != IDN2_OK) {
        return false;
    }
    ascii = output;
    idn2.release(output);
    return true;
}

bool holds_hashed_certificates(const std::string& dir) {
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return false;
    auto hashed_name = [](std::string_view name) {
        size_t dot = name.find('.');
        auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        return dot == 8 && name.size() > 9 && std::all_of(name.begin(), name.begin() + 8, hex) &&
               std::all_of(name.begin() + 9, name.end(), digit);
    };
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
        if (hashed_name(entry->d_name)) {
            found = true;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

// A terminal window stays open after the program ends.
void hold_own_console(std::string_view) {}

// Unix systems keep no proxy setting of their own beyond the environment.
SystemProxy system_proxy() {
    return {};
}

void blank_argument(char* argument) {
    // The process list shows the argv memory itself, so the bytes are cleared
    // in place; the argument's length stays, only its content goes.
    if (argument != nullptr) std::memset(argument, 0, std::strlen(argument));
}

}  // namespace tavrolin::platform
