// The lean Linux link takes the C++ runtime as a static library. Its number
// conversions (to_chars, from_chars) ask for and set the floating-point
// rounding mode, and those two calls alone would make the program load
// libm.so on every start. The link redirects them here (ld --wrap); the rest
// of the program never calls them.
//
// x86-64: the rounding mode is bits 10-11 of the x87 control word and bits
// 13-14 of MXCSR, with the values of <cfenv>'s FE_ constants in the former.
#include <cfenv>

extern "C" {

int __wrap_fegetround() {
    unsigned short control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return control & 0xc00;
}

int __wrap_fesetround(int mode) {
    if ((mode & ~0xc00) != 0) return 1;
    unsigned short control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    control = static_cast<unsigned short>((control & ~0xc00) | mode);
    __asm__ volatile("fldcw %0" : : "m"(control));
    unsigned int sse = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(sse));
    sse = (sse & ~0x6000u) | (static_cast<unsigned int>(mode) << 3);
    __asm__ volatile("ldmxcsr %0" : : "m"(sse));
    return 0;
}

}  // extern "C"
