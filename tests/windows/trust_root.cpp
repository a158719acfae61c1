// Adds a certificate to the current user's trusted roots of the Wine prefix,
// or removes it again, as a machine's administrator would on Windows:
//   trust_root add|remove CERTIFICATE.pem
// The Windows tests trust their throw-away authority this way.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: trust_root add|remove CERTIFICATE.pem\n", stderr);
        return 2;
    }
    const std::wstring action = argv[1];
    std::ifstream file(argv[2], std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        std::fputs("no certificate in the file\n", stderr);
        return 1;
    }
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr);
    if (action == L"add") {
        if (!CertAddEncodedCertificateToSystemStoreW(L"Root", der.data(), size)) {
            std::fprintf(stderr, "adding failed: 0x%08lx\n", GetLastError());
            return 1;
        }
        return 0;
    }
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
    if (store == nullptr || wanted == nullptr) return 1;
    PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
    if (found != nullptr) CertDeleteCertificateFromStore(found);
    CertFreeCertificateContext(wanted);
    CertCloseStore(store, 0);
    return 0;
}
