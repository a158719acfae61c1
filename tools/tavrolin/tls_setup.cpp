// TLS set-up of the client, and the trust store's bundle read on demand.
#include "tls_setup.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform.h"
#include "trust_store.h"
#if defined(_WIN32)
#include "platform_chain.h"
#endif

namespace tavrolin::transport {

namespace {

#if !defined(_WIN32)
// An unset variable and one set to nothing both come back empty, and choose_trust_store takes
// empty as not given.
std::string getenv_text(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// A handshake with an HTTPS proxy reads its own option, so both are set together. Null clears the
// path libcurl would otherwise use.
void set_trusted_bundle(CURL* easy, const char* file) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, file);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, file);
}

// libcurl reads neither SSL_CERT_FILE nor SSL_CERT_DIR itself; the system's
// store is where libcurl was built to look.
void set_trust_store(HttpClient& client) {
    CURL* easy = client.easy;
    TrustSettings settings{getenv_text("SSL_CERT_FILE"), getenv_text("SSL_CERT_DIR"), {}, {}};
    // These stay null when libcurl has no built-in path to report; the strings belong to libcurl
    // and are not freed here.
    char* system_file = nullptr;
    char* system_dir = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CAINFO, &system_file);
    curl_easy_getinfo(easy, CURLINFO_CAPATH, &system_dir);
    // With an error code, a path that cannot be examined counts as absent instead of throwing.
    auto exists = [](const std::string& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error);
    };
    if (system_file != nullptr) settings.system_file = system_bundle(system_file, exists);
    if (system_dir != nullptr) settings.system_dir = system_dir;
    const TrustStore store = choose_trust_store(settings, platform::holds_hashed_certificates);
    const char* dir = store.dir.empty() ? nullptr : store.dir.c_str();
    // With /etc/ssl/certs/ca-certificates.crt inside a hashed /etc/ssl/certs, store.file is empty:
    // null goes in here, and the bundle's path waits in the client for read_bundle_for_issuer.
    set_trusted_bundle(easy, store.file.empty() ? nullptr : store.file.c_str());
    if (exists(store.file_when_dir_lacks_issuer)) client.bundle_when_dir_lacks_issuer = store.file_when_dir_lacks_issuer;
    curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, dir);
}
#endif

#if defined(_WIN32)
// Any result but CURLE_OK makes libcurl abandon the connection.
CURLcode judge_by_system(CURL*, void* ssl_context, void*) {
    return platform::judge_chains_by_system(ssl_context) ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}
#endif

// Other values, zero included, return false, so a chain refused for another reason does not cause
// a second attempt.
bool no_trusted_issuer(long verify_result) {
    switch (verify_result) {
        case 2: case 18: case 19: case 20: case 21:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The one place of the client's TLS set-up: each system's own certificate
// check sits here.
void set_up_tls(HttpClient& client) {
    CURL* easy = client.easy;
    // The option is read as a variadic long, hence the cast.
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
#if !defined(_WIN32)
    set_trust_store(client);
#else
    // Windows' chain engine judges the server's certificates (platform_chain.h).
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, judge_by_system);
#endif
}

bool read_bundle_for_issuer(HttpClient& client, CURLcode code) {
    // An empty path means there is no bundle in reserve, or that it has already been used.
    if (code != CURLE_PEER_FAILED_VERIFICATION || client.bundle_when_dir_lacks_issuer.empty()) return false;
    long service_result = 0, proxy_result = 0;
    curl_easy_getinfo(client.easy, CURLINFO_SSL_VERIFYRESULT, &service_result);
    curl_easy_getinfo(client.easy, CURLINFO_PROXY_SSL_VERIFYRESULT, &proxy_result);
    // Either handshake may be the one that failed, so one matching result is enough.
    if (!no_trusted_issuer(service_result) && !no_trusted_issuer(proxy_result)) return false;
    // Emptying the reserve makes the next call return false, which limits the run to one such
    // retry.
    client.trusted_bundle = std::exchange(client.bundle_when_dir_lacks_issuer, {});
    // CURLOPT_CAPATH is left as set, so the directory still counts beside the bundle.
    curl_easy_setopt(client.easy, CURLOPT_CAINFO, client.trusted_bundle.c_str());
    curl_easy_setopt(client.easy, CURLOPT_PROXY_CAINFO, client.trusted_bundle.c_str());
    return true;
}

}  // namespace tavrolin::transport
