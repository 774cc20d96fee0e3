/*
 * Builds a throwaway TLS identity with OpenSSL and saves it as two PEM files. The certificate is
 * filled in field by field, signed with its own key, then written out beside that key. Failures
 * reported through check become exceptions, and the Owned handles release the OpenSSL objects
 * during unwinding.
 */
#include "test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace lumora::server::testing {

namespace {

// Free must return void, which is why BIOs use BIO_free_all: BIO_free returns int and would not
// match.
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

void addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    Owned<X509_EXTENSION, X509_EXTENSION_free> ext(
        X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    // X509_add_ext stores a copy, so ext still frees its own object; -1 appends.
    check(ext && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

}  // namespace

TestCertificate makeTestCertificate(const std::filesystem::path& dir)
{
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    Owned<X509, X509_free> cert(X509_new());
    // Version numbers are zero-based: 2 means X.509 v3, which extensions require.
    check(cert && X509_set_version(cert.get(), 2) == 1, "certificate");
    unsigned char serial[8];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clearing the top bit keeps the serial below 2^63, so its DER form needs no padding byte: a
    // first byte of 0xff becomes 0x7f.
    serial[0] &= 0x7f;
    Owned<BIGNUM, BN_free> bn(BN_bin2bn(serial, sizeof serial, nullptr));
    check(bn && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())), "serial");
    // Starting a minute in the past tolerates small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    check(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("lumora test"), -1, -1, 0);
    check(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // The signature covers the fields set above, so any new field or extension must be added
    // before this call.
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");

    TestCertificate out{(dir / "cert.pem").string(), (dir / "key.pem").string()};
    // The directory must already exist, otherwise opening fails and check throws.
    Owned<BIO, BIO_free_all> certFile(BIO_new_file(out.certFile.c_str(), "w"));
    check(certFile && PEM_write_bio_X509(certFile.get(), cert.get()) == 1, "writing the certificate");
    Owned<BIO, BIO_free_all> keyFile(BIO_new_file(out.keyFile.c_str(), "w"));
    check(keyFile && PEM_write_bio_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0,
                                              nullptr, nullptr) == 1,
          "writing the key");
    return out;
}

}  // namespace lumora::server::testing
