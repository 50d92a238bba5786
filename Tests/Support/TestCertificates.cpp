/*
 * Builds a two-level certificate chain in memory with OpenSSL and writes it to three PEM files. A
 * self-signed authority comes first, because the server certificate takes its issuer name, key
 * identifier and signature from it. Each certificate is filled in completely before it is signed,
 * since the signature covers its names, dates and extensions. The authority's private key is never
 * written, so nothing more can be signed with it after `make` returns.
 */
#include "Support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace tarvish::testing {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

void require(bool condition, const char* what) {
    if (!condition) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    require(key != nullptr, "key generation");
    return key;
}

// `value` uses OpenSSL's configuration syntax, such as "critical,CA:TRUE". The context supplies
// the certificates that "hash" and "keyid" are computed from, so the subject's public key must
// already be set. For a self-signed certificate, pass it as both arguments.
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    require(extension != nullptr, "extension");
    // Adds a copy at the end of the list, so the local extension still has to be freed.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Leaves the issuer name, extensions and signature to the caller.
Certificate newCertificate(EVP_PKEY* key, const char* commonName, long serial) {
    Certificate certificate(X509_new(), X509_free);
    require(certificate != nullptr, "certificate");
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from an hour ago until a day from now, which tolerates a slightly slow clock.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    return certificate;
}

// A null certificate or key is skipped. The key is written without encryption, so loading it takes
// no password.
void writePEM(const std::filesystem::path& path, X509* certificate, EVP_PKEY* key) {
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "w"), std::fclose);
    require(file != nullptr, "file");
    if (certificate) require(PEM_write_X509(file.get(), certificate) == 1, "writing a certificate");
    if (key) require(PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "writing a key");
}

} // namespace

TestCertificates TestCertificates::make(const std::filesystem::path& folder, const std::vector<std::string>& hostNames) {
    Key authorityKey = newKey();
    Certificate authority = newCertificate(authorityKey.get(), "Corvane test authority", 1);
    X509_set_issuer_name(authority.get(), X509_get_subject_name(authority.get()));
    addExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must precede the server's "keyid" extension, which copies this identifier.
    addExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
    require(X509_sign(authority.get(), authorityKey.get(), EVP_sha256()) > 0, "signing the authority");

    Key serverKey = newKey();
    Certificate server = newCertificate(serverKey.get(), "127.0.0.1", 2);
    X509_set_issuer_name(server.get(), X509_get_subject_name(authority.get()));
    std::string names = "IP:127.0.0.1,DNS:localhost";
    for (const std::string& host : hostNames) names += ",DNS:" + host;
    addExtension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), authority.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), authority.get(), NID_subject_alt_name, names);
    addExtension(server.get(), authority.get(), NID_authority_key_identifier, "keyid");
    require(X509_sign(server.get(), authorityKey.get(), EVP_sha256()) > 0, "signing the server certificate");

    TestCertificates files{folder / "authority.pem", folder / "server.pem", folder / "server-key.pem"};
    writePEM(files.authority, authority.get(), nullptr);
    writePEM(files.certificate, server.get(), nullptr);
    writePEM(files.privateKey, nullptr, serverKey.get());
    return files;
}

} // namespace tarvish::testing
