// What a run asks of the system's memory before it starts: checked on Linux,
// where the process can read back which pages of its own mappings are present.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "platform.h"

namespace {

#if defined(__linux__)
struct Mapping {
    bool found = false;
    long size_kib = 0;
    long resident_kib = 0;
};

// The mapping of /proc/self/smaps that holds address.
Mapping mapping_holding(std::uintptr_t address) {
    std::ifstream smaps("/proc/self/smaps");
    Mapping mapping;
    bool inside = false;
    // A mapping's line ("first-last perms ...") and then its fields ("Name: value kB").
    for (std::string line; std::getline(smaps, line);) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        if (name.empty() || name.back() != ':') {
            if (inside) break;
            std::istringstream range(name);
            std::uintptr_t first = 0, last = 0;
            char dash = 0;
            range >> std::hex >> first >> dash >> last;
            inside = mapping.found = address >= first && address < last;
        } else if (inside) {
            long kib = 0;
            fields >> kib;
            if (name == "Size:") mapping.size_kib = kib;
            if (name == "Rss:") mapping.resident_kib = kib;
        }
    }
    return mapping;
}

bool kernel_populates(std::uintptr_t address) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return ::madvise(reinterpret_cast<void*>(address & ~(page - 1)), page, 22 /* MADV_POPULATE_READ */) == 0;
}

TEST(RunMemory, TheProgramCodeIsPresentAfterwards) {
    const auto code = reinterpret_cast<std::uintptr_t>(&mapping_holding);
    if (!kernel_populates(code)) GTEST_SKIP() << "this kernel has no MADV_POPULATE_READ";
    tavrolin::platform::prepare_run_memory();
    const Mapping mapping = mapping_holding(code);
    ASSERT_TRUE(mapping.found);
    EXPECT_GT(mapping.size_kib, 0);
    EXPECT_EQ(mapping.resident_kib, mapping.size_kib);
}
#endif

}  // namespace
