#include "trust_store.h"

#include <utility>

namespace tavrolin {

namespace {

std::string parent_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Where distributions keep the bundle of every certificate they trust.
constexpr const char* bundle_locations[] = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Gentoo
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // CentOS, RHEL
    "/etc/ssl/ca-bundle.pem",                             // openSUSE
    "/etc/ssl/cert.pem",                                  // Alpine
};

}  // namespace

std::string system_bundle(const std::string& built_in, const std::function<bool(const std::string&)>& exists) {
    if (!built_in.empty() && exists(built_in)) return built_in;
    for (const char* location : bundle_locations) {
        if (exists(location)) return location;
    }
    return built_in;
}

TrustStore choose_trust_store(const TrustSettings& settings,
                              const std::function<bool(const std::string&)>& is_hashed) {
    const bool file_given = !settings.cert_file.empty();
    const bool dir_given = !settings.cert_dir.empty();
    TrustStore store{file_given ? settings.cert_file : settings.system_file,
                     dir_given ? settings.cert_dir : settings.system_dir, {}};
    // Only when both parts are the system's: a bundle given by the user is
    // read, and beside a directory given by the user the system's bundle
    // still counts as OpenSSL has it.
    if (!file_given && !dir_given && !store.file.empty() && !store.dir.empty() &&
        parent_of(store.file) == without_trailing_slashes(store.dir) && is_hashed(store.dir))
        store.file_when_dir_lacks_issuer = std::exchange(store.file, {});
    return store;
}

}  // namespace tavrolin
