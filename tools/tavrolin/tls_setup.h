// The client's TLS: versions, certificate checks and the trust store, set up
// once per run, and the one retry a trust store's layout may need.
#pragma once

#include <curl/curl.h>

#include "http_client.h"

namespace tavrolin::transport {

// TLS 1.2 and later, the server's certificate and name checked against the
// system's trust store (each system's own way).
void set_up_tls(HttpClient& client);

// A certificate chain whose issuer the trust store's hashed directory lacks
// is checked once more with the store's bundle read too: the failed
// handshake sent nothing of the request. True when that is to be done; from
// then on the bundle is read for every handshake of the run.
bool read_bundle_for_issuer(HttpClient& client, CURLcode code);

}  // namespace tavrolin::transport
