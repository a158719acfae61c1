# Cross-building for 32-bit Windows (Windows 7 and POSReady 7 tills among
# them) with Debian's mingw-w64; everything else as cmake/mingw-w64.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TAVROLIN_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
