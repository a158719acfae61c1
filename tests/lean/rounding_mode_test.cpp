// The lean link's own answers to the C++ runtime's rounding-mode calls,
// checked against the C library's.
#include <gtest/gtest.h>

#include <cfenv>

// Drives the two wrapped calls beside the C library's fesetround and fegetround, and then checks
// that real divisions round as the mode says. The rounding mode belongs to the thread's
// floating-point environment, so it outlives a test. For that reason each test first declares a
// RestoreRounding, whose destructor brings back round-to-nearest even when an ASSERT returns
// early.
extern "C" int __wrap_fegetround();
extern "C" int __wrap_fesetround(int mode);

namespace {

struct RestoreRounding {
    ~RestoreRounding() { std::fesetround(FE_TONEAREST); }
};

double third(double numerator) {
    volatile double three = 3.0;  // not folded at compile time
    return numerator / three;
}

TEST(RoundingMode, SetAndGetAgreeWithTheCLibrary) {
    RestoreRounding restore;
    for (int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO, FE_TONEAREST}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(__wrap_fesetround(mode), 0);
        EXPECT_EQ(std::fegetround(), mode);
        EXPECT_EQ(__wrap_fegetround(), mode);
        // Moves the mode without the wrapper, to a value other than the one just set. A getter
        // that merely remembered the wrapper's last argument would fail here.
        ASSERT_EQ(std::fesetround(mode == FE_TONEAREST ? FE_UPWARD : FE_TONEAREST), 0);
        EXPECT_EQ(__wrap_fegetround(), std::fegetround());
    }
}

TEST(RoundingMode, ArithmeticFollowsTheModeSet) {
    RestoreRounding restore;
    ASSERT_EQ(__wrap_fesetround(FE_UPWARD), 0);
    const double up = third(1.0);
    ASSERT_EQ(__wrap_fesetround(FE_DOWNWARD), 0);
    const double down = third(1.0);
    const double toward_zero_negative = [] {
        __wrap_fesetround(FE_TOWARDZERO);
        return third(-1.0);
    }();
    ASSERT_EQ(__wrap_fesetround(FE_TONEAREST), 0);
    EXPECT_GT(up, down);
    // Toward zero, -1/3 goes to the neighbour of smaller magnitude, the negation of 1/3 rounded
    // down.
    EXPECT_EQ(toward_zero_negative, -down);
    EXPECT_TRUE(third(1.0) == up || third(1.0) == down);
}

TEST(RoundingMode, AnUnknownModeIsRefusedAndChangesNothing) {
    RestoreRounding restore;
    ASSERT_EQ(__wrap_fesetround(FE_UPWARD), 0);
    EXPECT_NE(__wrap_fesetround(0x400 | 1), 0);
    EXPECT_NE(__wrap_fesetround(-1), 0);
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
}

}  // namespace
