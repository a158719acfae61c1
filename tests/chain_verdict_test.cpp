// The chain engine's statuses as the TLS layer is told them: each refusal
// with a counterpart gets OpenSSL's code (so the failure text reads as on
// Linux), a wrong name alone lets the TLS layer's own name check speak, and
// any other status is named.
#include "chain_verdict.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tavrolin {
namespace {

struct Case {
    const char* what;
    std::uint32_t status;
    std::uint32_t without_name;
    std::uint32_t trust_errors;
    bool go_on;
    int verify_error;
    std::string refusal;
};

TEST(ChainVerdict, Statuses) {
    const Case cases[] = {
        {"good chain", 0, 0, 0, true, 0, ""},
        {"unknown root", 0x800B0109, 0, 0x20, false, 20, ""},
        {"no chain to a root", 0x800B010A, 0, 0x10000, false, 20, ""},
        {"expired or not yet valid", 0x800B0101, 0, 0x1, false, 10, ""},
        {"revoked", 0x80092010, 0, 0x4, false, 23, ""},
        {"wrong usage", 0x800B0110, 0, 0x10, false, 26, ""},
        {"bad signature", 0x80096004, 0, 0x8, false, 7, ""},
        {"wrong name on a good chain", 0x800B010F, 0, 0, true, 62, ""},
        {"wrong name on an untrusted chain", 0x800B010F, 0x800B0109, 0x20, false, 20, ""},
        {"wrong name on a chain refused for a reason without a code", 0x800B010F, 0x800B0113, 0, false, 50,
         "CERT_E_INVALID_POLICY (0x800B0113)"},
        {"explicitly distrusted", 0x800B0111, 0, 0x04000000, false, 50, "TRUST_E_EXPLICIT_DISTRUST (0x800B0111)"},
        {"a failed call's error", 0x80070057, 0, 0, false, 50, "0x80070057"},
        // The chain's own errors refuse it where a policy let it pass.
        {"passed, but the chain ends without a root", 0, 0, 0x10000, false, 20, ""},
        {"passed, but revoked in the cache", 0, 0, 0x4 | 0x40, false, 23, ""},
        {"passed, expired leaf under an unknown root: the root tells", 0, 0, 0x1 | 0x20, false, 20, ""},
        {"wrong name, and the chain ends without a root", 0x800B010F, 0, 0x10000, false, 20, ""},
        {"passed with unknown revocation and unnested validity: no refusal", 0, 0, 0x40 | 0x2 | 0x01000000, true, 0,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChainVerdict verdict = chain_verdict(c.status, c.without_name, c.trust_errors);
        EXPECT_EQ(verdict.go_on, c.go_on);
        EXPECT_EQ(verdict.verify_error, c.verify_error);
        EXPECT_EQ(verdict.refusal, c.refusal);
    }
}

TEST(ChainVerdict, RefusalCause) {
    EXPECT_EQ(chain_refusal_cause(chain_status_text(0x800B0111)),
              "certificate not accepted by Windows: TRUST_E_EXPLICIT_DISTRUST (0x800B0111)");
}

}  // namespace
}  // namespace tavrolin
