// What the TLS layer is told about a server's certificate chain that
// Windows' chain engine judged: the system's status turned into the code the
// TLS layer (OpenSSL) would give for the same fault, so that a refusal reads
// as on Linux. Plain numbers, no Windows header: the table is tested on every
// system; platform_windows_chain.cpp asks the engine.
#pragma once

#include <cstdint>
#include <string>

namespace tavrolin {

struct ChainVerdict {
    // The handshake goes on: the chain is good, or only the host name is
    // wrong (the TLS layer's own name check then refuses it in Linux's words,
    // and the verification result keeps the refusal should it not).
    bool go_on = false;
    int verify_error = 0;  // an X509_V_ERR_* code; 0 when the chain is good
    // For a status the TLS layer has no code for: the status's name and
    // number, for the failure text. Empty otherwise.
    std::string refusal;
};

// status: the SSL policy's answer (CertVerifyCertificateChainPolicy's
// dwError, or the failed call's error) for the chain with the host name;
// status_without_name: its answer for the same chain without a name, asked
// only when status says the name does not match; trust_errors: the chain's
// own error bits (its TrustStatus.dwErrorStatus), which refuse it even where
// a policy lets it pass.
ChainVerdict chain_verdict(std::uint32_t status, std::uint32_t status_without_name, std::uint32_t trust_errors);

// The name of a chain status ("CERT_E_EXPIRED (0x800B0101)"), or its number
// alone when it is not one of the certificate statuses.
std::string chain_status_text(std::uint32_t status);

// The failure text's words for a refusal that has no code of the TLS layer.
std::string chain_refusal_cause(const std::string& refusal);

}  // namespace tavrolin
