// Where a Unix client looks for the certificates it trusts: the system's store
// unless SSL_CERT_FILE or SSL_CERT_DIR name another, each replacing only its own
// part, as OpenSSL's own defaults do.
#pragma once

#include <functional>
#include <string>

namespace tavrolin {

struct TrustSettings {
    std::string cert_file;     // SSL_CERT_FILE, empty when unset
    std::string cert_dir;      // SSL_CERT_DIR, empty when unset
    std::string system_file;   // the system's bundle of all trusted certificates, if any
    std::string system_dir;    // the system's directory of them, if any
};

// A bundle file, read whole when the client starts a TLS session, and a
// directory in which certificates are found by the hash of their subject and
// read only when a chain needs them. Empty: not used.
struct TrustStore {
    std::string file;
    std::string dir;
    // A bundle that counts too but is read only when dir holds no issuer for
    // a chain (then file becomes this one). Empty: none.
    std::string file_when_dir_lacks_issuer;
};

// The system's store often comes in both forms: the bundle inside the
// directory that holds the hashed names. Then the directory is read first,
// and the bundle only for a chain whose issuer the directory lacks (a
// certificate appended to the bundle without a hash link): every certificate
// of either form counts, as OpenSSL's own defaults have it, and no run whose
// chain the directory serves pays for parsing every certificate of the
// bundle. is_hashed tells whether a directory holds hashed certificate names.
TrustStore choose_trust_store(const TrustSettings& settings,
                              const std::function<bool(const std::string&)>& is_hashed);

// The system's bundle: the one the client was built to read when it is there,
// else the first of the places other Linux distributions keep theirs (one
// binary built on Debian runs on them too), else the built-in one, so that a
// failure names it. exists tells whether a file is there.
std::string system_bundle(const std::string& built_in, const std::function<bool(const std::string&)>& exists);

}  // namespace tavrolin
