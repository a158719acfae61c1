// Which bundle and which directory the client trusts, for every combination of
// SSL_CERT_FILE, SSL_CERT_DIR and the system's store.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "trust_store.h"

using namespace tavrolin;

namespace {

const std::string bundle = "/etc/ssl/certs/ca-certificates.crt";
const std::string hashed = "/etc/ssl/certs";

struct Case {
    const char* name;
    TrustSettings settings;
    bool dir_hashed;
    TrustStore expected;
};

}  // namespace

TEST(TrustStore, EachVariableReplacesOnlyItsOwnPart) {
    const Case cases[] = {
        {"system store in both forms: the directory, the bundle when it lacks an issuer", {"", "", bundle, hashed},
         true, {"", hashed, bundle}},
        {"trailing slash on the directory", {"", "", bundle, hashed + "/"}, true, {"", hashed + "/", bundle}},
        {"directory without hashed names: the bundle too", {"", "", bundle, hashed}, false, {bundle, hashed, ""}},
        {"bundle kept elsewhere than the directory", {"", "", "/etc/pki/ca.pem", hashed}, true,
         {"/etc/pki/ca.pem", hashed, ""}},
        {"no system directory", {"", "", bundle, ""}, false, {bundle, "", ""}},
        {"no system bundle", {"", "", "", hashed}, true, {"", hashed, ""}},
        {"SSL_CERT_FILE: that bundle beside the system directory", {"/tmp/ca.pem", "", bundle, hashed}, true,
         {"/tmp/ca.pem", hashed, ""}},
        {"SSL_CERT_FILE naming the system bundle is read as given", {bundle, "", bundle, hashed}, true,
         {bundle, hashed, ""}},
        {"SSL_CERT_DIR: the system bundle beside that directory", {"", "/tmp/certs", bundle, hashed}, true,
         {bundle, "/tmp/certs", ""}},
        {"SSL_CERT_DIR naming the system directory", {"", hashed, bundle, hashed}, true, {bundle, hashed, ""}},
        {"both given", {"/tmp/ca.pem", "/tmp/empty", bundle, hashed}, true, {"/tmp/ca.pem", "/tmp/empty", ""}},
    };
    for (const Case& c : cases) {
        bool asked = false;
        TrustStore store = choose_trust_store(c.settings, [&](const std::string& dir) {
            asked = true;
            EXPECT_EQ(dir, c.settings.system_dir) << c.name;
            return c.dir_hashed;
        });
        EXPECT_EQ(store.file, c.expected.file) << c.name;
        EXPECT_EQ(store.dir, c.expected.dir) << c.name;
        EXPECT_EQ(store.file_when_dir_lacks_issuer, c.expected.file_when_dir_lacks_issuer) << c.name;
        if (!c.settings.cert_file.empty() || !c.settings.cert_dir.empty()) {
            EXPECT_FALSE(asked) << c.name;
        }
    }
}

TEST(TrustStore, SystemBundleWhereTheDistributionKeepsIt) {
    struct BundleCase {
        const char* name;
        std::string built_in;
        std::set<std::string> present;
        std::string expected;
    };
    const BundleCase cases[] = {
        {"the built-in one when it is there", bundle, {bundle, "/etc/pki/tls/certs/ca-bundle.crt"}, bundle},
        {"Fedora's when the built-in one is missing", bundle, {"/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/cert.pem"},
         "/etc/pki/tls/certs/ca-bundle.crt"},
        {"Alpine's as the last place", bundle, {"/etc/ssl/cert.pem"}, "/etc/ssl/cert.pem"},
        {"none anywhere: the built-in one, so a failure names it", bundle, {}, bundle},
        {"no built-in one", "", {"/etc/ssl/ca-bundle.pem"}, "/etc/ssl/ca-bundle.pem"},
    };
    for (const BundleCase& c : cases) {
        const std::string chosen =
            system_bundle(c.built_in, [&](const std::string& path) { return c.present.count(path) > 0; });
        EXPECT_EQ(chosen, c.expected) << c.name;
    }
}
