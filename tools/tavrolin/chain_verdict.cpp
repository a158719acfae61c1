#include "chain_verdict.h"

#include <cstdio>
#include <string_view>

namespace tavrolin {
namespace {

// Windows' certificate statuses (winerror.h) and the OpenSSL verification
// codes (x509_vfy.h) they stand for; both are fixed numbers of their APIs.
struct KnownStatus {
    std::uint32_t status;
    std::string_view name;
    int verify_error;  // 0: the TLS layer has no code for it
};

constexpr int unable_to_get_issuer_locally = 20;  // Linux: signed by unknown authority
constexpr int signature_failure = 7;
constexpr int cert_has_expired = 10;              // Linux: expired or not yet valid
constexpr int cert_revoked = 23;
constexpr int invalid_ca = 24;
constexpr int path_length_exceeded = 25;
constexpr int invalid_purpose = 26;
constexpr int unhandled_critical_extension = 34;
constexpr int permitted_violation = 47;
constexpr int application_verification = 50;
constexpr int hostname_mismatch = 62;

constexpr std::uint32_t cn_no_match = 0x800B010F;

constexpr KnownStatus known_statuses[] = {
    {0x800B0101, "CERT_E_EXPIRED", cert_has_expired},
    {0x800B0102, "CERT_E_VALIDITYPERIODNESTING", 0},
    {0x800B0103, "CERT_E_ROLE", invalid_ca},
    {0x800B0104, "CERT_E_PATHLENCONST", path_length_exceeded},
    {0x800B0105, "CERT_E_CRITICAL", unhandled_critical_extension},
    {0x800B0106, "CERT_E_PURPOSE", invalid_purpose},
    {0x800B0107, "CERT_E_ISSUERCHAINING", unable_to_get_issuer_locally},
    {0x800B0108, "CERT_E_MALFORMED", 0},
    {0x800B0109, "CERT_E_UNTRUSTEDROOT", unable_to_get_issuer_locally},
    {0x800B010A, "CERT_E_CHAINING", unable_to_get_issuer_locally},
    {0x800B010C, "CERT_E_REVOKED", cert_revoked},
    {0x800B010D, "CERT_E_UNTRUSTEDTESTROOT", unable_to_get_issuer_locally},
    {0x800B010E, "CERT_E_REVOCATION_FAILURE", 0},
    {cn_no_match, "CERT_E_CN_NO_MATCH", hostname_mismatch},
    {0x800B0110, "CERT_E_WRONG_USAGE", invalid_purpose},
    {0x800B0111, "TRUST_E_EXPLICIT_DISTRUST", 0},
    {0x800B0112, "CERT_E_UNTRUSTEDCA", unable_to_get_issuer_locally},
    {0x800B0113, "CERT_E_INVALID_POLICY", 0},
    {0x800B0114, "CERT_E_INVALID_NAME", permitted_violation},
    {0x80096004, "TRUST_E_CERT_SIGNATURE", signature_failure},
    {0x80092010, "CRYPT_E_REVOKED", cert_revoked},
    {0x80092012, "CRYPT_E_NO_REVOCATION_CHECK", 0},
    {0x80092013, "CRYPT_E_REVOCATION_OFFLINE", 0},
};

// The chain's own error bits (CERT_TRUST_*) that refuse a chain whatever a
// policy says, and the status each stands for, most telling first. The
// policy normally reports them itself; Wine's, for one, lets a chain that
// ends without a root pass. Revocation the caller has judged; unknown
// revocation, unnested validity periods and weak-signature notes refuse
// nothing, as in the SSL policy.
struct TrustError {
    std::uint32_t bits;
    std::uint32_t status;
};
constexpr TrustError refusing_trust_errors[] = {
    {0x04000000, 0x800B0111},  // IS_EXPLICIT_DISTRUST: TRUST_E_EXPLICIT_DISTRUST
    {0x00010000, 0x800B010A},  // IS_PARTIAL_CHAIN: CERT_E_CHAINING
    {0x00000080, 0x800B010A},  // IS_CYCLIC: CERT_E_CHAINING
    {0x00000020, 0x800B0109},  // IS_UNTRUSTED_ROOT: CERT_E_UNTRUSTEDROOT
    {0x00000008, 0x80096004},  // IS_NOT_SIGNATURE_VALID: TRUST_E_CERT_SIGNATURE
    {0x00000001, 0x800B0101},  // IS_NOT_TIME_VALID: CERT_E_EXPIRED
    {0x00000004, 0x80092010},  // IS_REVOKED: CRYPT_E_REVOKED
    {0x00000010, 0x800B0110},  // IS_NOT_VALID_FOR_USAGE: CERT_E_WRONG_USAGE
    {0x00000400, 0x800B0103},  // INVALID_BASIC_CONSTRAINTS: CERT_E_ROLE
    {0x0000F800, 0x800B0114},  // name constraints: CERT_E_INVALID_NAME
    {0x08000000, 0x800B0105},  // HAS_NOT_SUPPORTED_CRITICAL_EXT: CERT_E_CRITICAL
    {0x00000200, 0x800B0113},  // INVALID_POLICY_CONSTRAINTS: CERT_E_INVALID_POLICY
    {0x00000100, 0x800B0108},  // INVALID_EXTENSION: CERT_E_MALFORMED
};

std::uint32_t status_of_trust_errors(std::uint32_t trust_errors) {
    for (const TrustError& error : refusing_trust_errors)
        if (trust_errors & error.bits) return error.status;
    return 0;
}

const KnownStatus* find_status(std::uint32_t status) {
    for (const KnownStatus& known : known_statuses)
        if (known.status == status) return &known;
    return nullptr;
}

std::string hex(std::uint32_t status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

}  // namespace

std::string chain_status_text(std::uint32_t status) {
    const KnownStatus* known = find_status(status);
    if (known == nullptr) return hex(status);
    return std::string(known->name) + " (" + hex(status) + ")";
}

ChainVerdict chain_verdict(std::uint32_t status, std::uint32_t status_without_name, std::uint32_t trust_errors) {
    ChainVerdict verdict;
    // A chain refused by its own errors stays refused, whatever the policy
    // said of it or of its name.
    if (status == 0 || status == cn_no_match) {
        const std::uint32_t chain_status = status_of_trust_errors(trust_errors);
        if (chain_status != 0) status = chain_status;
    }
    if (status == 0) {
        verdict.go_on = true;
        return verdict;
    }
    // A chain that is good but for the name: the TLS layer checks the name
    // itself after the handshake and says what Linux says.
    if (status == cn_no_match && status_without_name == 0) {
        verdict.go_on = true;
        verdict.verify_error = hostname_mismatch;
        return verdict;
    }
    if (status == cn_no_match) status = status_without_name;
    const KnownStatus* known = find_status(status);
    if (known != nullptr && known->verify_error != 0) {
        verdict.verify_error = known->verify_error;
        return verdict;
    }
    verdict.verify_error = application_verification;
    verdict.refusal = chain_status_text(status);
    return verdict;
}

std::string chain_refusal_cause(const std::string& refusal) {
    return "certificate not accepted by Windows: " + refusal;
}

}  // namespace tavrolin
