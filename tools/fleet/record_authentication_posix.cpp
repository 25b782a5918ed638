// A record's signature verified with OpenSSL's CMS and its store of the
// roots, at the record's time.
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "tools/fleet/record_authentication.h"
#include "tools/record/digest.h"

namespace torvane::fleet {

namespace {

template <typename T, void (*Free)(T *)> struct Freer {
  void operator()(T *object) const { Free(object); }
};
template <typename T, void (*Free)(T *)> using Owned = std::unique_ptr<T, Freer<T, Free>>;
using Bio = Owned<BIO, BIO_free_all>;
using Cms = Owned<CMS_ContentInfo, CMS_ContentInfo_free>;
using Certificate = Owned<X509, X509_free>;
using Store = Owned<X509_STORE, X509_STORE_free>;
using StoreContext = Owned<X509_STORE_CTX, X509_STORE_CTX_free>;
using Names = Owned<GENERAL_NAMES, GENERAL_NAMES_free>;

void FreeCertificates(STACK_OF(X509) * certificates) { sk_X509_pop_free(certificates, X509_free); }
using Certificates = Owned<STACK_OF(X509), FreeCertificates>;
// A stack whose certificates another object holds.
void FreeStack(STACK_OF(X509) * certificates) { sk_X509_free(certificates); }
using Borrowed = Owned<STACK_OF(X509), FreeStack>;

Bio Memory(const std::string &bytes) {
  return Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

Certificate FromDer(const std::string &der) {
  const auto *at = reinterpret_cast<const unsigned char *>(der.data());
  return Certificate(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
}

std::string Der(X509 *certificate) {
  unsigned char *der = nullptr;
  const int length = i2d_X509(certificate, &der);
  if (length <= 0)
    return {};
  std::string bytes(reinterpret_cast<char *>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

std::string Text(const ASN1_STRING *string) {
  return std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(string)),
                     static_cast<std::size_t>(ASN1_STRING_length(string)));
}

// The first dNSName of the subject alternative names; the subject's (last,
// most specific) CN only where the certificate has no such extension, so
// that an email or other name never lets the CN stand in.
std::string DnsName(X509 *certificate) {
  if (X509_get_ext_by_NID(certificate, NID_subject_alt_name, -1) >= 0) {
    const Names names(static_cast<GENERAL_NAMES *>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
      const GENERAL_NAME *name = sk_GENERAL_NAME_value(names.get(), i);
      if (name->type == GEN_DNS)
        return Text(name->d.dNSName);
    }
    return {};
  }
  const X509_NAME *subject = X509_get_subject_name(certificate);
  std::string found;
  for (int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); at >= 0;
       at = X509_NAME_get_index_by_NID(subject, NID_commonName, at))
    found = Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
  return found;
}

std::string Subject(X509 *certificate) {
  const Bio out(BIO_new(BIO_s_mem()));
  X509_NAME_print_ex(out.get(), X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253);
  char *text = nullptr;
  const long length = BIO_get_mem_data(out.get(), &text);
  return std::string(text, static_cast<std::size_t>(length));
}

// The chain's failure in the words of the rule it breaks.
std::string ChainWords(int error) {
  switch (error) {
  case X509_V_ERR_CERT_HAS_EXPIRED:
  case X509_V_ERR_CERT_NOT_YET_VALID:
    return "its signer's certificate (or one above it) was not valid at the record's time";
  case X509_V_ERR_INVALID_PURPOSE:
    return "its signer's certificate is not for Client Authentication";
  case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
  case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
  case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
  case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    return "its signer's certificate is not issued under the roots given";
  default:
    return std::string("its signer's certificate does not hold: ") +
           X509_verify_cert_error_string(error);
  }
}

} // namespace

std::optional<std::string> CertificateOfPem(const std::string &block) {
  const Bio in = Memory(block);
  const Certificate certificate(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
  if (!certificate)
    return std::nullopt;
  return Der(certificate.get());
}

bool VerifyDetachedSignature(const std::string &bytes, const std::string &signature,
                             const RecordRoots &roots, std::int64_t at, RecordSigner &signer,
                             std::string &why) {
  // Parsed whole, so that bytes after the DER are refused here as
  // CryptoAPI refuses them.
  const auto *at_der = reinterpret_cast<const unsigned char *>(signature.data());
  const Cms cms(d2i_CMS_ContentInfo(nullptr, &at_der, static_cast<long>(signature.size())));
  if (!cms ||
      at_der != reinterpret_cast<const unsigned char *>(signature.data()) + signature.size() ||
      OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || !CMS_is_detached(cms.get()) ||
      sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1) {
    why = "its signature is no detached CMS signature of one signer";
    return false;
  }
  X509_ALGOR *digest = nullptr;
  CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0), nullptr,
                           nullptr, &digest, nullptr);
  if (digest == nullptr || OBJ_obj2nid(digest->algorithm) != NID_sha256) {
    why = "its signature's digest is not SHA-256";
    return false;
  }
  const Store store(X509_STORE_new());
  for (const std::string &root : roots.certificates)
    if (const Certificate certificate = FromDer(root))
      X509_STORE_add_cert(store.get(), certificate.get());
  // The signature over exactly the bytes first; the signer's chain, at
  // the record's time and not now, after.
  const Bio content = Memory(bytes);
  if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr,
                 CMS_DETACHED | CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
    why = "its signature does not verify over its bytes";
    return false;
  }
  // The signer's certificate is the message's, for as long as it lives.
  const Borrowed signers(CMS_get0_signers(cms.get()));
  X509 *held = signers ? sk_X509_value(signers.get(), 0) : nullptr;
  const Certificates untrusted(CMS_get1_certs(cms.get()));
  const StoreContext context(X509_STORE_CTX_new());
  if (held == nullptr || !context ||
      X509_STORE_CTX_init(context.get(), store.get(), held, untrusted.get()) != 1) {
    why = "its signature names no certificate it holds";
    return false;
  }
  X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_CLIENT);
  X509_STORE_CTX_set_time(context.get(), 0, static_cast<time_t>(at));
  if (X509_verify_cert(context.get()) != 1) {
    why = ChainWords(X509_STORE_CTX_get_error(context.get()));
    return false;
  }
  // The purpose takes a certificate that names no use at all: the use
  // itself is asked for.
  if ((X509_get_extension_flags(held) & EXFLAG_XKUSAGE) == 0 ||
      (X509_get_extended_key_usage(held) & XKU_SSL_CLIENT) == 0) {
    why = ChainWords(X509_V_ERR_INVALID_PURPOSE);
    return false;
  }
  if ((X509_get_extension_flags(held) & EXFLAG_CA) != 0) {
    why = kSignerIsCa;
    return false;
  }
  signer.subject = Subject(held);
  signer.sha256 = record::Sha256Hex(Der(held)).value_or("");
  signer.dnsName = DnsName(held);
  return true;
}

} // namespace torvane::fleet
