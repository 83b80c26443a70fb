/*
 * Makes EC keys and X.509 certificates with OpenSSL and writes them out as PEM. The constructor
 * builds a self-signed certificate, writes it to disk and keeps it with its key in the Authority;
 * issueServerIdentity later signs a fresh server key with that pair and writes two more files.
 * Both go through makeCertificate and differ in the issuer and the extension list they pass. A
 * failed OpenSSL step ends in fail, which throws std::runtime_error, while the unique_ptr aliases
 * free what was made so far.
 */
#include "receiver/throwaway_ca.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "launch/private_directory.h"

namespace orn::receiver {
namespace {

// Turns an OpenSSL free function into a stateless deleter type, so that each alias below frees its
// object with the matching function.
template <auto Free>
struct Release {
  template <class T>
  void operator()(T* object) const noexcept {
    Free(object);
  }
};

using Key = std::unique_ptr<EVP_PKEY, Release<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Release<X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Release<X509_EXTENSION_free>>;
using BigNumber = std::unique_ptr<BIGNUM, Release<BN_free>>;
using MemoryBio = std::unique_ptr<BIO, Release<BIO_free_all>>;

constexpr long kValidBeforeNowSeconds = 60 * 60;  // tolerates a client clock a little behind
constexpr int kSerialBits = 63;                   // positive, and unique enough between CAs

// Takes the oldest entry off OpenSSL's error queue for the message. The queue may be empty and a
// code may have no text, so both cases fall back to a fixed phrase.
[[noreturn]] void fail(const std::string& step) {
  const unsigned long code = ERR_get_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  throw std::runtime_error("throwaway CA: " + step + " failed (" + (reason != nullptr ? reason : "no reason given") + ")");
}

void check(bool succeeded, const std::string& step) {
  if (!succeeded) fail(step);
}

Key makeKey() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  check(key != nullptr, "making an EC key");
  return key;
}

// The value is in OpenSSL's extension configuration syntax, where a leading "critical," marks the
// extension critical. The pointer is not owned; the callers here pass string literals.
struct ExtensionText {
  int nid;
  const char* value;
};

// A certificate for `subjectKey` named `commonName`, signed by the issuer (itself when the issuer
// certificate is null).
Certificate makeCertificate(EVP_PKEY* subjectKey, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                            std::chrono::seconds validity, const std::vector<ExtensionText>& extensions) {
  Certificate certificate(X509_new());
  check(certificate != nullptr, "making a certificate");
  X509* cert = certificate.get();
  check(X509_set_version(cert, X509_VERSION_3) == 1, "setting the version");

  // At 63 bits the serial stays below 2^63, so it fits eight bytes with the sign bit clear.
  BigNumber serial(BN_new());
  check(serial && BN_rand(serial.get(), kSerialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "drawing a serial");
  check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr, "setting the serial");
  // Both times are offsets from the present: with the one-day default, notBefore is 3600 seconds
  // ago and notAfter 86400 seconds ahead.
  check(X509_gmtime_adj(X509_getm_notBefore(cert), -kValidBeforeNowSeconds) != nullptr, "setting notBefore");
  check(X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(validity.count())) != nullptr, "setting notAfter");
  check(X509_set_pubkey(cert, subjectKey) == 1, "setting the public key");

  // The name belongs to the certificate, so the entry added below edits it in place and nothing
  // needs freeing.
  X509_NAME* name = X509_get_subject_name(cert);
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                                   -1, -1, 0) == 1,
        "naming the subject");
  // A self-signed certificate takes its issuer name from its own subject, so the subject must be
  // complete before this point.
  X509* signer = issuer != nullptr ? issuer : cert;
  check(X509_set_issuer_name(cert, X509_get_subject_name(signer)) == 1, "naming the issuer");

  // The context lets extension values draw on the certificates: "hash" is computed from the
  // subject's public key, and "keyid:always" reads the signer's key identifier. The public key
  // must therefore be set already.
  X509V3_CTX context;
  X509V3_set_ctx(&context, signer, cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    // X509_add_ext stores a copy, so the local extension is still freed at the end of each turn.
    check(extension != nullptr && X509_add_ext(cert, extension.get(), -1) == 1, std::string("adding ") + value);
  }
  // Signing comes last because the signature covers every field set above. X509_sign returns the
  // signature's size, hence the test for more than zero.
  check(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "signing");
  return certificate;
}

// Empties a memory BIO in one read, sized by the bytes it has pending; a shorter read counts as a
// failure.
std::string drain(BIO* bio) {
  std::string text(BIO_ctrl_pending(bio), '\0');
  check(BIO_read(bio, text.data(), static_cast<int>(text.size())) == static_cast<int>(text.size()), "reading PEM");
  return text;
}

std::string certificatePem(X509* certificate) {
  MemoryBio bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_X509(bio.get(), certificate) == 1, "writing a certificate");
  return drain(bio.get());
}

// With no cipher or passphrase given, the PEM holds the key unencrypted, so whoever can read the
// text has the key.
std::string privateKeyPem(EVP_PKEY* key) {
  MemoryBio bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "writing a key");
  return drain(bio.get());
}

}  // namespace

// Defined here so that the header needs no OpenSSL types.
struct ThrowawayCa::Authority {
  Key key;
  Certificate certificate;
};

ThrowawayCa::ThrowawayCa(const std::filesystem::path& directory, const std::string& name, std::chrono::seconds validity)
    : directory_(directory), name_(name), validity_(validity), certificateFile_(directory / (name + "-ca.pem")) {
  Key key = makeKey();
  // A null issuer together with the CA's own key makes the certificate self-signed. Its subject
  // key identifier is what the server certificates later refer to.
  Certificate certificate = makeCertificate(key.get(), "Orrindel throwaway CA " + name, nullptr, key.get(), validity_,
                                            {{NID_basic_constraints, "critical,CA:TRUE"},
                                             {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                             {NID_subject_key_identifier, "hash"}});
  host::writePrivateFile(certificateFile_, certificatePem(certificate.get()));
  authority_ = std::make_unique<Authority>(Authority{std::move(key), std::move(certificate)});
}

// Defaulted here, where Authority is complete, because the unique_ptr must be able to delete it.
ThrowawayCa::~ThrowawayCa() = default;

// Each call draws a new key but uses the same two file names: a CA named "a" writes "a-server.pem"
// and "a-server-key.pem".
ServerIdentity ThrowawayCa::issueServerIdentity() const {
  Key key = makeKey();
  Certificate certificate = makeCertificate(key.get(), "localhost", authority_->certificate.get(), authority_->key.get(),
                                            validity_,
                                            {{NID_basic_constraints, "critical,CA:FALSE"},
                                             {NID_key_usage, "critical,digitalSignature"},
                                             {NID_ext_key_usage, "serverAuth"},
                                             {NID_subject_key_identifier, "hash"},
                                             {NID_authority_key_identifier, "keyid:always"},
                                             {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"}});
  ServerIdentity identity{directory_ / (name_ + "-server.pem"), directory_ / (name_ + "-server-key.pem")};
  host::writePrivateFile(identity.certificateFile, certificatePem(certificate.get()));
  host::writePrivateFile(identity.privateKeyFile, privateKeyPem(key.get()));
  return identity;
}

}  // namespace orn::receiver
