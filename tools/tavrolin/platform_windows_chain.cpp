// The server's certificates judged by Windows' chain engine: OpenSSL hands
// over the certificates the server sent, CertGetCertificateChain builds the
// chain from them and the system's stores (fetching a missing issuer or root
// as Windows does), CertVerifyCertificateChainPolicy applies the SSL policy
// with the host name, and the outcome goes back to OpenSSL as its own
// verification code (chain_verdict.h), so that libcurl and the exchange
// report it as on Linux.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include "platform_chain.h"

#include <windows.h>
#include <wincrypt.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chain_verdict.h"

namespace tavrolin::platform {
namespace {

thread_local std::string chain_refusal;

// Each fetch of a missing issuer or root, and of revocation data, gives up
// after this long, so that a network that silently drops such fetches still
// leaves the handshake within its 10 seconds (Windows' own limits are 15 s
// per address and 20 s in all).
constexpr DWORD fetch_limit_ms = 3000;

// SECURITY_FLAG_IGNORE_REVOCATION of the SSL policy's checks (wininet.h).
constexpr DWORD ignore_revocation = 0x00000080;

struct Store {
    HCERTSTORE handle = nullptr;
    ~Store() {
        if (handle != nullptr) CertCloseStore(handle, 0);
    }
};

struct Certificate {
    PCCERT_CONTEXT context = nullptr;
    ~Certificate() {
        if (context != nullptr) CertFreeCertificateContext(context);
    }
};

struct Chain {
    PCCERT_CHAIN_CONTEXT context = nullptr;
    ~Chain() {
        if (context != nullptr) CertFreeCertificateChain(context);
    }
};

std::vector<unsigned char> der_of(X509* certificate) {
    int length = i2d_X509(certificate, nullptr);
    if (length <= 0) return {};
    std::vector<unsigned char> der(static_cast<std::size_t>(length));
    unsigned char* end = der.data();
    i2d_X509(certificate, &end);
    return der;
}

std::wstring wide(const char* text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), length);
    result.resize(static_cast<std::size_t>(length - 1));
    return result;
}

std::uint32_t last_error_status() {
    return static_cast<std::uint32_t>(HRESULT_FROM_WIN32(GetLastError()));
}

// The SSL policy's answer for chain; name null: the name is not checked.
std::uint32_t policy_status(PCCERT_CHAIN_CONTEXT chain, const wchar_t* name) {
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA extra{};
    extra.cbSize = sizeof extra;
    extra.dwAuthType = AUTHTYPE_SERVER;
    extra.pwszServerName = const_cast<wchar_t*>(name);
    // Revocation is judged from the chain's own status (chain_verdict): the
    // policy leaves it alone, and what the cache does not know is no reason
    // to refuse.
    extra.fdwChecks = ignore_revocation;
    CERT_CHAIN_POLICY_PARA para{};
    para.cbSize = sizeof para;
    para.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
    para.pvExtraPolicyPara = &extra;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &para, &status)) return last_error_status();
    return static_cast<std::uint32_t>(status.dwError);
}

// The verdict on the chain that starts with leaf and goes on with sent (what
// the server sent, the leaf among it); name: the host name, or null for an
// address (no name goes out with the handshake; the TLS layer's own check
// judges an address, as on Linux).
ChainVerdict judge(X509* leaf, STACK_OF(X509) * sent, const char* name) {
    Store others;
    others.handle = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    if (others.handle == nullptr) return chain_verdict(last_error_status(), 0, 0);
    for (int i = 0; sent != nullptr && i < sk_X509_num(sent); ++i) {
        std::vector<unsigned char> der = der_of(sk_X509_value(sent, i));
        if (der.empty()) continue;
        CertAddEncodedCertificateToStore(others.handle, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                         CERT_STORE_ADD_ALWAYS, nullptr);
    }
    std::vector<unsigned char> leaf_der = der_of(leaf);
    Certificate certificate;
    certificate.context = CertCreateCertificateContext(X509_ASN_ENCODING, leaf_der.data(),
                                                       static_cast<DWORD>(leaf_der.size()));
    if (certificate.context == nullptr) return chain_verdict(last_error_status(), 0, 0);

    LPSTR server_auth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = server_auth;
    para.dwUrlRetrievalTimeout = fetch_limit_ms;
    // Revocation: a revocation Windows already holds (a list or an answer
    // another program fetched) refuses the certificate; none is fetched
    // during the handshake, as the Linux build fetches none.
    const DWORD flags = CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY |
                        CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT;
    Chain chain;
    if (!CertGetCertificateChain(nullptr, certificate.context, nullptr, others.handle, &para, flags, nullptr,
                                 &chain.context))
        return chain_verdict(last_error_status(), 0, 0);

    std::wstring wide_name = name != nullptr ? wide(name) : std::wstring();
    const std::uint32_t status = policy_status(chain.context, name != nullptr ? wide_name.c_str() : nullptr);
    const std::uint32_t without_name = status == 0x800B010F ? policy_status(chain.context, nullptr) : 0;
    return chain_verdict(status, without_name, chain.context->TrustStatus.dwErrorStatus);
}

int verify_with_system(X509_STORE_CTX* context, void*) {
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const char* name = ssl != nullptr ? SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name) : nullptr;
    ChainVerdict verdict = judge(X509_STORE_CTX_get0_cert(context), X509_STORE_CTX_get0_untrusted(context), name);
    chain_refusal = verdict.refusal;
    X509_STORE_CTX_set_error(context, verdict.verify_error);
    return verdict.go_on ? 1 : 0;
}

}  // namespace

bool judge_chains_by_system(void* ssl_context) {
    if (ssl_context == nullptr) return false;
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_context), verify_with_system, nullptr);
    return true;
}

std::string last_chain_refusal() {
    return chain_refusal;
}

}  // namespace tavrolin::platform
