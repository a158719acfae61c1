// Prints the version of the libcurl that the exchange runs on (as linked,
// static or shared), so that whole-program tests of behaviour that an older
// libcurl lacks can skip with the reason.
#include <curl/curl.h>

#include <cstdio>

int main() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    std::printf("%s\n", info->version);
    return 0;
}
