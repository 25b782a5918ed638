// A record's signature verified with CryptoAPI within Windows XP SP3's
// functions: CryptVerifyDetachedMessageSignature over the bytes, then the
// signer's chain at the record's time with the roots as an additional
// store, taken only where its root is byte for byte one of them (the
// system's own roots trust nothing here). CRYPT32, which is no KnownDLL,
// is loaded from the system folder.
#include <windows.h>

#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "tools/fleet/record_authentication.h"
#include "tools/record/digest.h"
#include "tools/system/system_libraries_win32.h"
#include "tools/system/utf16_win32.h"

namespace torvane::fleet {

namespace {

// Checks a detached CMS signature over a record's bytes and gives the signer's names and digest,
// or words for why it is refused. VerifyDetachedSignature goes from the signature's form to the
// signature itself, its digest, the certificate chain, the pinned root and the certificate's use;
// the first step that fails writes the reason and ends the check. CertificateOfPem turns a PEM
// block into DER, the form in which roots are stored and compared. Both call CRYPT32 through one
// shared table of function pointers, filled on first use, so both test the table's error before
// they call anything through it.
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// The types come from the header's own declarations through decltype, which does not use the
// functions and so makes no import of CRYPT32. A function added here must also be resolved in
// LoadCryptography, or its pointer stays null while error is empty.
struct Cryptography {
  decltype(&::CertAddEncodedCertificateToStore) CertAddEncodedCertificateToStore = nullptr;
  decltype(&::CertAddStoreToCollection) CertAddStoreToCollection = nullptr;
  decltype(&::CertCloseStore) CertCloseStore = nullptr;
  decltype(&::CertCreateCertificateContext) CertCreateCertificateContext = nullptr;
  decltype(&::CertFreeCertificateChain) CertFreeCertificateChain = nullptr;
  decltype(&::CertFindExtension) CertFindExtension = nullptr;
  decltype(&::CertFreeCertificateContext) CertFreeCertificateContext = nullptr;
  decltype(&::CertGetCertificateChain) CertGetCertificateChain = nullptr;
  decltype(&::CertGetEnhancedKeyUsage) CertGetEnhancedKeyUsage = nullptr;
  decltype(&::CertGetNameStringW) CertGetNameStringW = nullptr;
  decltype(&::CertOpenStore) CertOpenStore = nullptr;
  decltype(&::CryptDecodeObject) CryptDecodeObject = nullptr;
  decltype(&::CryptGetMessageCertificates) CryptGetMessageCertificates = nullptr;
  decltype(&::CryptGetMessageSignerCount) CryptGetMessageSignerCount = nullptr;
  decltype(&::CryptMsgClose) CryptMsgClose = nullptr;
  decltype(&::CryptMsgGetParam) CryptMsgGetParam = nullptr;
  decltype(&::CryptMsgOpenToDecode) CryptMsgOpenToDecode = nullptr;
  decltype(&::CryptMsgUpdate) CryptMsgUpdate = nullptr;
  decltype(&::CryptStringToBinaryA) CryptStringToBinaryA = nullptr;
  decltype(&::CryptVerifyDetachedMessageSignature) CryptVerifyDetachedMessageSignature = nullptr;
  std::string error; // why they cannot be had; empty where they can
};

// Each step reports into the one error string, so a caller tests that instead of twenty pointers.
// Where the library itself does not load, the pointers all stay null.
Cryptography LoadCryptography() {
  Cryptography loaded;
  const HMODULE crypt32 = system::LoadSystemLibrary(L"crypt32.dll", loaded.error);
  if (crypt32 == nullptr)
    return loaded;
  system::ResolveSystemFunction(crypt32, "CertAddEncodedCertificateToStore",
                                loaded.CertAddEncodedCertificateToStore, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertAddStoreToCollection",
                                loaded.CertAddStoreToCollection, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertCloseStore", loaded.CertCloseStore, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertCreateCertificateContext",
                                loaded.CertCreateCertificateContext, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertFreeCertificateChain",
                                loaded.CertFreeCertificateChain, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertFindExtension", loaded.CertFindExtension,
                                loaded.error);
  system::ResolveSystemFunction(crypt32, "CertFreeCertificateContext",
                                loaded.CertFreeCertificateContext, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertGetCertificateChain", loaded.CertGetCertificateChain,
                                loaded.error);
  system::ResolveSystemFunction(crypt32, "CertGetEnhancedKeyUsage", loaded.CertGetEnhancedKeyUsage,
                                loaded.error);
  system::ResolveSystemFunction(crypt32, "CertGetNameStringW", loaded.CertGetNameStringW,
                                loaded.error);
  system::ResolveSystemFunction(crypt32, "CertOpenStore", loaded.CertOpenStore, loaded.error);
  system::ResolveSystemFunction(crypt32, "CryptDecodeObject", loaded.CryptDecodeObject,
                                loaded.error);
  system::ResolveSystemFunction(crypt32, "CryptMsgClose", loaded.CryptMsgClose, loaded.error);
  system::ResolveSystemFunction(crypt32, "CryptMsgGetParam", loaded.CryptMsgGetParam, loaded.error);
  system::ResolveSystemFunction(crypt32, "CryptMsgOpenToDecode", loaded.CryptMsgOpenToDecode,
                                loaded.error);
  system::ResolveSystemFunction(crypt32, "CryptMsgUpdate", loaded.CryptMsgUpdate, loaded.error);
  system::ResolveSystemFunction(crypt32, "CryptGetMessageCertificates",
                                loaded.CryptGetMessageCertificates, loaded.error);
  system::ResolveSystemFunction(crypt32, "CryptGetMessageSignerCount",
                                loaded.CryptGetMessageSignerCount, loaded.error);
  system::ResolveSystemFunction(crypt32, "CryptStringToBinaryA", loaded.CryptStringToBinaryA,
                                loaded.error);
  system::ResolveSystemFunction(crypt32, "CryptVerifyDetachedMessageSignature",
                                loaded.CryptVerifyDetachedMessageSignature, loaded.error);
  return loaded;
}

// Loaded once, at the first call, and kept for the life of the process. A failed load is kept too:
// later calls find the same error and do not try again.
const Cryptography &Crypto() {
  static const Cryptography loaded = LoadCryptography();
  return loaded;
}

// What the calls give, each released once.
struct Store {
  // Null stands for a call that failed, and is not released. Copying one of these structs would
  // release its handle twice, so each stays a local of the function that made the call.
  HCERTSTORE handle = nullptr;
  ~Store() {
    if (handle != nullptr)
      Crypto().CertCloseStore(handle, 0);
  }
};
// Owns the certificate context. A pointer taken from it, such as pCertInfo or pbCertEncoded, is
// good only while this lives.
struct Certificate {
  PCCERT_CONTEXT context = nullptr;
  ~Certificate() {
    if (context != nullptr)
      Crypto().CertFreeCertificateContext(context);
  }
};
// Owns the chain and, through it, the certificates of its elements, which are read but not freed
// one by one.
struct Chain {
  PCCERT_CHAIN_CONTEXT context = nullptr;
  ~Chain() {
    if (context != nullptr)
      Crypto().CertFreeCertificateChain(context);
  }
};

struct Message {
  HCRYPTMSG handle = nullptr;
  ~Message() {
    if (handle != nullptr)
      Crypto().CryptMsgClose(handle);
  }
};

// No copy is made: the pointer is good only while the string lives unchanged.
const BYTE *Bytes(const std::string &text) { return reinterpret_cast<const BYTE *>(text.data()); }

// The parameter's meaning depends on the type: for CERT_NAME_RDN_TYPE it points to the string
// format flags, for CERT_NAME_DNS_TYPE it is null. The buffer holds 1023 characters and the
// terminator; a longer name comes back cut, and one the certificate lacks comes back empty.
std::string Name(PCCERT_CONTEXT certificate, DWORD type, void *parameter) {
  wchar_t name[1024] = L"";
  Crypto().CertGetNameStringW(certificate, type, 0, parameter, name, 1024);
  return system::Narrow(name);
}

// The record's time as CryptoAPI counts it: 100 ns since 1601, UTC.
FILETIME FileTime(std::int64_t seconds) {
  // 11644473600 is the seconds from 1601 to 1970. For seconds = 0 the ticks are
  // 116444736000000000, or 0x019DB1DED53E8000, which splits into low 0xD53E8000 and high
  // 0x019DB1DE. The time must not lie before 1601, as the sum is cast to unsigned.
  const auto ticks = static_cast<unsigned long long>(seconds + 11644473600LL) * 10000000ULL;
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// A parameter of a decoded message, whole.
std::vector<BYTE> Parameter(HCRYPTMSG message, DWORD type) {
  // The first call, with no buffer, asks only for the size; the second fills the buffer and sets
  // size to what it wrote. A failure of either gives an empty vector, which the caller must test
  // before it reads a structure from it.
  DWORD size = 0;
  if (!Crypto().CryptMsgGetParam(message, type, 0, nullptr, &size))
    return {};
  std::vector<BYTE> buffer(size);
  if (!Crypto().CryptMsgGetParam(message, type, 0, buffer.data(), &size))
    return {};
  buffer.resize(size);
  return buffer;
}

// Why the one signer's digest is not SHA-256 of the bytes, where it is
// not: its algorithm, and, where it signed attributes, the messageDigest
// among them (which not every CryptoAPI compares with the content).
std::optional<std::string> WhyNotOverBytes(const std::string &signature, const std::string &bytes) {
  // Opened a second time, as the verifying call hands back only the certificate and not the
  // signer's info. Only the signature goes into this message, whole and in one final update; the
  // content is hashed separately below.
  const Cryptography &crypto = Crypto();
  Message message{
      crypto.CryptMsgOpenToDecode(kEncoding, CMSG_DETACHED_FLAG, 0, 0, nullptr, nullptr)};
  if (message.handle == nullptr ||
      !crypto.CryptMsgUpdate(message.handle, Bytes(signature), static_cast<DWORD>(signature.size()),
                             TRUE))
    return std::string("its signature is no detached CMS signature of one signer");
  // The structure's pointers lead into this same buffer, so info must outlive signer and must not
  // be resized or copied in its place.
  std::vector<BYTE> info = Parameter(message.handle, CMSG_SIGNER_INFO_PARAM);
  const auto *signer = reinterpret_cast<const CMSG_SIGNER_INFO *>(info.data());
  if (info.empty() || signer->HashAlgorithm.pszObjId == nullptr ||
      std::string(signer->HashAlgorithm.pszObjId) != szOID_NIST_sha256)
    return std::string("its signature's digest is not SHA-256");
  // With no signed attributes the loop below does nothing: the signature is then over the
  // content's digest directly, which the caller has already had verified. If this digest cannot be
  // computed, a messageDigest attribute is refused.
  const std::optional<std::string> digest = record::Sha256Hex(bytes);
  for (DWORD i = 0; i < signer->AuthAttrs.cAttr; ++i) {
    const CRYPT_ATTRIBUTE &attribute = signer->AuthAttrs.rgAttr[i];
    if (std::string(attribute.pszObjId) != szOID_RSA_messageDigest)
      continue;
    // Decoded stays empty unless the attribute has exactly one value and that value decodes as an
    // octet string; empty is refused below like a digest that differs.
    DWORD size = 0;
    std::vector<BYTE> decoded;
    if (attribute.cValue == 1 &&
        crypto.CryptDecodeObject(kEncoding, X509_OCTET_STRING, attribute.rgValue[0].pbData,
                                 attribute.rgValue[0].cbData, 0, nullptr, &size)) {
      decoded.resize(size);
      if (!crypto.CryptDecodeObject(kEncoding, X509_OCTET_STRING, attribute.rgValue[0].pbData,
                                    attribute.rgValue[0].cbData, 0, decoded.data(), &size))
        decoded.clear();
    }
    // May be a null pointer here. It is read only after decoded.empty() has been tested, so the
    // order of the conditions below matters.
    const auto *blob = reinterpret_cast<const CRYPT_DATA_BLOB *>(decoded.data());
    if (decoded.empty() || !digest ||
        record::Hex(std::string(reinterpret_cast<const char *>(blob->pbData), blob->cbData)) !=
            *digest)
      return std::string("its signature does not verify over its bytes");
  }
  return std::nullopt;
}

// A certificate's extension of that OID, decoded as structure: nullopt
// where it has none, empty where it cannot be decoded.
std::optional<std::vector<BYTE>> Extension(PCCERT_CONTEXT certificate, const char *oid,
                                           LPCSTR structure) {
  // The two ways of having nothing are kept apart because callers treat them differently: without
  // the extension DnsName falls back to the CN and IsCa says no, while with one that does not
  // decode DnsName gives nothing and IsCa says yes.
  const CERT_INFO *info = certificate->pCertInfo;
  const CERT_EXTENSION *extension =
      Crypto().CertFindExtension(oid, info->cExtension, info->rgExtension);
  if (extension == nullptr)
    return std::nullopt;
  DWORD size = 0;
  std::vector<BYTE> decoded;
  if (Crypto().CryptDecodeObject(kEncoding, structure, extension->Value.pbData,
                                 extension->Value.cbData, 0, nullptr, &size)) {
    decoded.resize(size);
    if (!Crypto().CryptDecodeObject(kEncoding, structure, extension->Value.pbData,
                                    extension->Value.cbData, 0, decoded.data(), &size))
      decoded.clear();
  }
  // The decoded structure holds pointers into this buffer. Returning the local moves it into the
  // optional, which keeps them good; a copy of the vector would still point into the old one.
  return decoded;
}

// The first dNSName of the subject alternative names; the subject's CN
// (CERT_NAME_DNS_TYPE's fallback) only where the certificate has no such
// extension, so that an email or other name never lets the CN stand in.
std::string DnsName(PCCERT_CONTEXT certificate) {
  const std::optional<std::vector<BYTE>> names =
      Extension(certificate, szOID_SUBJECT_ALT_NAME2, X509_ALTERNATE_NAME);
  if (!names)
    return Name(certificate, CERT_NAME_DNS_TYPE, nullptr);
  // Read only once the loop's condition has found names not empty. An extension with an email
  // address, then a.example, then b.example gives a.example; one with only an email address gives
  // an empty string.
  const auto *info = reinterpret_cast<const CERT_ALT_NAME_INFO *>(names->data());
  for (DWORD i = 0; !names->empty() && i < info->cAltEntry; ++i)
    if (info->rgAltEntry[i].dwAltNameChoice == CERT_ALT_NAME_DNS_NAME)
      return system::Narrow(info->rgAltEntry[i].pwszDNSName);
  return {};
}

// A basic constraints extension that cannot be decoded counts as a CA's, so that the doubt leads
// to refusal. A certificate without the extension is not taken for a CA's.
bool IsCa(PCCERT_CONTEXT certificate) {
  const std::optional<std::vector<BYTE>> constraints =
      Extension(certificate, szOID_BASIC_CONSTRAINTS2, X509_BASIC_CONSTRAINTS2);
  return constraints &&
         (constraints->empty() ||
          reinterpret_cast<const CERT_BASIC_CONSTRAINTS2_INFO *>(constraints->data())->fCA);
}

// Whether the outer DER element spans exactly the bytes: bytes after it
// are refused, as the OpenSSL half refuses them, whatever the system's
// decoder lets pass.
bool IsOneDerElement(const std::string &der) {
  // A tag and a length byte are the least there can be. The tag's value is not looked at, only the
  // length.
  if (der.size() < 2)
    return false;
  // Below 0x80 the byte is itself the length: 30 03 must be followed by three bytes, five in all.
  // Otherwise its low seven bits count the length bytes that follow: 30 82 01 00 has two, giving
  // 256, so 260 bytes in all.
  const auto first = static_cast<unsigned char>(der[1]);
  if (first < 0x80)
    return der.size() == 2u + first;
  const std::size_t count = first & 0x7fu;
  // A count of 0 is the indefinite length, which DER does not allow. At most four bytes keep the
  // length within a 32-bit size_t, and the size test keeps the loop inside the string and the
  // subtraction at the end from wrapping.
  if (count == 0 || count > 4 || der.size() < 2 + count)
    return false;
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i)
    length = length << 8 | static_cast<unsigned char>(der[2 + i]);
  return der.size() - 2 - count == length;
}

// Looks only at the extended key usage extension, not at a property set on the certificate in a
// store. A certificate without that extension, or with other uses alone, gives false, which is
// stricter than the chain's own usage check.
bool ForClientAuthentication(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  if (!Crypto().CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, nullptr,
                                        &size))
    return false;
  std::vector<BYTE> buffer(size);
  auto *usage = reinterpret_cast<PCERT_ENHKEY_USAGE>(buffer.data());
  if (!Crypto().CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, usage,
                                        &size))
    return false;
  for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
    if (std::string(usage->rgpszUsageIdentifier[i]) == szOID_PKIX_KP_CLIENT_AUTH)
      return true;
  return false;
}

// The chain's failure in the words of the rule it breaks; the posix
// half's words for the same.
std::string ChainWords(DWORD status) {
  // A status can carry several bits, and the first match here gives the words: 0x11, both out of
  // date and wrong for the use, is reported as out of date. A status with none of the three is
  // given as a number, such as 0x00000008.
  if ((status & CERT_TRUST_IS_NOT_TIME_VALID) != 0)
    return "its signer's certificate (or one above it) was not valid at the record's time";
  if ((status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) != 0)
    return "its signer's certificate is not for Client Authentication";
  if ((status & CERT_TRUST_IS_PARTIAL_CHAIN) != 0)
    return "its signer's certificate is not issued under the roots given";
  // The longest text is 63 characters and the terminator, as the number is eight hexadecimal
  // digits.
  char words[96];
  std::snprintf(words, sizeof words, "its signer's certificate does not hold: trust status 0x%08lx",
                static_cast<unsigned long>(status));
  return words;
}

} // namespace

std::optional<std::string> CertificateOfPem(const std::string &block) {
  // Without this test the calls below could go through null pointers.
  if (!Crypto().error.empty())
    return std::nullopt;
  // Asks for the size first, then decodes. CRYPT_STRING_BASE64HEADER takes only text within BEGIN
  // and END lines, not bare base64.
  DWORD size = 0;
  if (!Crypto().CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                     CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
    return std::nullopt;
  std::string der(size, '\0');
  if (!Crypto().CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                     CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE *>(&der[0]),
                                     &size, nullptr, nullptr))
    return std::nullopt;
  // The second call sets size to the bytes it wrote. The string is cut to that, since a root is
  // later compared by length as well as content.
  der.resize(size);
  // Made only to learn whether the bytes parse as a certificate. The context is released on
  // return, and the caller gets the DER bytes.
  const Certificate parsed{
      Crypto().CertCreateCertificateContext(kEncoding, Bytes(der), static_cast<DWORD>(der.size()))};
  if (parsed.context == nullptr)
    return std::nullopt;
  return der;
}

// On true, signer is filled and why is left as it was; on false, why holds the reason and signer
// is left as it was. The roots must be DER certificates, and at is in seconds since 1970, UTC.
bool VerifyDetachedSignature(const std::string &bytes, const std::string &signature,
                             const RecordRoots &roots, std::int64_t at, RecordSigner &signer,
                             std::string &why) {
  const Cryptography &crypto = Crypto();
  if (!crypto.error.empty()) {
    why = "its signature cannot be checked: " + crypto.error;
    return false;
  }
  // The form is tested before the signature is verified. A signature that cannot be parsed gives a
  // signer count of -1, so it is refused here along with one of no signers or of several.
  const auto length = static_cast<DWORD>(signature.size());
  if (!IsOneDerElement(signature) ||
      crypto.CryptGetMessageSignerCount(kEncoding, Bytes(signature), length) != 1) {
    why = "its signature is no detached CMS signature of one signer";
    return false;
  }
  // The signature over exactly the bytes first; the signer's chain, at
  // the record's time and not now, after.
  CRYPT_VERIFY_MESSAGE_PARA parameters{};
  // The fields left at zero include the callback that finds the signer's certificate, so CryptoAPI
  // takes it from the signature itself. Success therefore shows only that the holder of some
  // certificate signed these bytes; who that is gets settled by the chain.
  parameters.cbSize = sizeof parameters;
  parameters.dwMsgAndCertEncodingType = kEncoding;
  // Two parallel arrays of one entry each, as the content is given in a single piece.
  const BYTE *content[] = {Bytes(bytes)};
  DWORD contentLength[] = {static_cast<DWORD>(bytes.size())};
  // Receives the signer's certificate, which all the checks below are made on. Declared before the
  // stores and the chain, it is released after them.
  Certificate held;
  if (!crypto.CryptVerifyDetachedMessageSignature(&parameters, 0, Bytes(signature), length, 1,
                                                  content, contentLength, &held.context)) {
    why = "its signature does not verify over its bytes";
    return false;
  }
  if (const std::optional<std::string> notOver = WhyNotOverBytes(signature, bytes)) {
    why = *notOver;
    return false;
  }
  // The chain is sought among the roots and the certificates the
  // signature holds, and the system's stores; only its root decides.
  Store pinned{crypto.CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr)};
  Store carried{crypto.CryptGetMessageCertificates(kEncoding, 0, 0, Bytes(signature), length)};
  Store both{crypto.CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr)};
  // The collection refers to its member stores and does not copy them, so the roots added to
  // pinned after this are still found through it.
  if (pinned.handle == nullptr || carried.handle == nullptr || both.handle == nullptr ||
      !crypto.CertAddStoreToCollection(both.handle, pinned.handle, 0, 0) ||
      !crypto.CertAddStoreToCollection(both.handle, carried.handle, 0, 1)) {
    why = "its signer's certificate cannot be checked: no store for its chain";
    return false;
  }
  // The result of each add is not looked at: the store only helps to build the chain, and the byte
  // comparison below decides. A root given twice leaves the one already stored in place.
  for (const std::string &root : roots.certificates)
    crypto.CertAddEncodedCertificateToStore(pinned.handle, X509_ASN_ENCODING, Bytes(root),
                                            static_cast<DWORD>(root.size()),
                                            CERT_STORE_ADD_USE_EXISTING, nullptr);
  // Asks for a chain good for Client Authentication. A certificate in it that is limited to other
  // uses sets CERT_TRUST_IS_NOT_VALID_FOR_USAGE in the status.
  CERT_CHAIN_PARA chainParameters{};
  chainParameters.cbSize = sizeof chainParameters;
  LPSTR clientAuthentication[] = {const_cast<LPSTR>(szOID_PKIX_KP_CLIENT_AUTH)};
  chainParameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chainParameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  chainParameters.RequestedUsage.Usage.rgpszUsageIdentifier = clientAuthentication;
  // The chain's validity is judged at this time, so a record stays verifiable after its signer's
  // certificate has expired.
  FILETIME time = FileTime(at);
  // Freed before the stores it was built from, as locals are destroyed in reverse order.
  Chain chain;
  // Never fetched from the addresses a certificate from the share names.
  if (!crypto.CertGetCertificateChain(nullptr, held.context, &time, both.handle, &chainParameters,
                                      CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr,
                                      &chain.context)) {
    why = "its signer's certificate cannot be checked: no chain";
    return false;
  }
  // A root not among the system's is what the pins are for; nothing else
  // is let pass.
  const DWORD status = chain.context->TrustStatus.dwErrorStatus & ~CERT_TRUST_IS_UNTRUSTED_ROOT;
  // A status of 0x20, an untrusted root alone, has become 0 and goes on to the comparison with the
  // pins. 0x21 has become 0x01 and is refused as not valid at the record's time.
  if (status != CERT_TRUST_NO_ERROR) {
    why = ChainWords(status);
    return false;
  }
  // Exactly one simple chain is taken. Any other count leaves simple null, then top null, and the
  // record is refused below as not issued under the roots.
  const CERT_SIMPLE_CHAIN *simple =
      chain.context->cChain == 1 ? chain.context->rgpChain[0] : nullptr;
  // Elements run from the signer's certificate at 0 up to the root at the end. The pointer is
  // borrowed from chain and not released here.
  const CERT_CONTEXT *top = simple != nullptr && simple->cElement > 0
                                ? simple->rgpElement[simple->cElement - 1]->pCertContext
                                : nullptr;
  // The sizes are compared first, so that std::equal never reads past the end of the chain's
  // certificate. A certificate of the same name and key but other bytes is no match, and an empty
  // list of roots matches nothing.
  bool underRoot = false;
  for (const std::string &root : roots.certificates)
    underRoot = underRoot || (top != nullptr && top->cbCertEncoded == root.size() &&
                              std::equal(root.begin(), root.end(),
                                         reinterpret_cast<const char *>(top->pbCertEncoded)));
  if (!underRoot) {
    why = ChainWords(CERT_TRUST_IS_PARTIAL_CHAIN);
    return false;
  }
  // The chain takes a certificate that names no use at all: the use
  // itself is asked for.
  if (!ForClientAuthentication(held.context)) {
    // The status had no such bit by now, so the constant is passed to get the same words as when
    // the chain itself finds the wrong use.
    why = ChainWords(CERT_TRUST_IS_NOT_VALID_FOR_USAGE);
    return false;
  }
  // A signer must be an end certificate, even where its chain and its use are in order.
  if (IsCa(held.context)) {
    why = kSignerIsCa;
    return false;
  }
  // The reverse flag turns round the order of the name's parts as encoded: C, O, CN reads as CN,
  // O, C. Name takes the flags by address, so they need a variable.
  DWORD x500 = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG;
  signer.subject = Name(held.context, CERT_NAME_RDN_TYPE, &x500);
  // Taken over the certificate's whole encoding. It is empty if the digest cannot be computed, and
  // dnsName is empty if the certificate gives no such name; neither changes the result, so a
  // caller that relies on one must test it.
  signer.sha256 =
      record::Sha256Hex(std::string(reinterpret_cast<const char *>(held.context->pbCertEncoded),
                                    held.context->cbCertEncoded))
          .value_or("");
  signer.dnsName = DnsName(held.context);
  return true;
}

} // namespace torvane::fleet
