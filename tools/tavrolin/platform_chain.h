// Windows: the system's certificate chain engine judges the server's
// certificates, so that the roots Windows trusts count (those added by policy
// or by an antivirus, and those it fetches on demand) and nothing else does.
// TLS itself is OpenSSL's, as on Linux. platform_windows_chain.cpp.
#pragma once

#include <string>

namespace tavrolin::platform {

// Makes the chain engine the judge on an OpenSSL context (an SSL_CTX, as
// libcurl hands it to its context callback) for every handshake made with
// it. False when it cannot be installed.
bool judge_chains_by_system(void* ssl_context);

// Why the chain engine last refused a chain, when the TLS layer has no code
// for the reason (chain_verdict.h): its status's name and number. Empty when
// the last refusal had a code, or none happened on this thread.
std::string last_chain_refusal();

}  // namespace tavrolin::platform
