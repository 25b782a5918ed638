// The record signed by CryptoAPI (CryptSignMessage) with a certificate of
// the local machine's My store, whose key only its administrators and
// SYSTEM may use; CRYPT32 loaded from the system folder.
#include <windows.h>

#include <wincrypt.h>

#include <cwctype>
#include <utility>
#include <vector>

#include "tools/record/digest.h"
#include "tools/record/record_signing.h"
#include "tools/system/system_libraries_win32.h"
#include "tools/system/utf16_win32.h"
#include "tools/system/windows_error_win32.h"

namespace torvane::record {

namespace {

using system::Narrow;
using system::Widen;

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// The functions of CRYPT32 that signing needs, which is no KnownDLL:
// loaded from the system folder at their first use.
struct Cryptography {
  decltype(&::CertCloseStore) CertCloseStore = nullptr;
  decltype(&::CertCreateCertificateContext) CertCreateCertificateContext = nullptr;
  decltype(&::CertDuplicateCertificateContext) CertDuplicateCertificateContext = nullptr;
  decltype(&::CertEnumCertificatesInStore) CertEnumCertificatesInStore = nullptr;
  decltype(&::CertFreeCertificateContext) CertFreeCertificateContext = nullptr;
  decltype(&::CertGetCertificateContextProperty) CertGetCertificateContextProperty = nullptr;
  decltype(&::CertGetEnhancedKeyUsage) CertGetEnhancedKeyUsage = nullptr;
  decltype(&::CertGetNameStringW) CertGetNameStringW = nullptr;
  decltype(&::CertNameToStrW) CertNameToStrW = nullptr;
  decltype(&::CertOpenStore) CertOpenStore = nullptr;
  decltype(&::CertSetCertificateContextProperty) CertSetCertificateContextProperty = nullptr;
  decltype(&::CertVerifyTimeValidity) CertVerifyTimeValidity = nullptr;
  decltype(&::CryptSignMessage) CryptSignMessage = nullptr;
  std::string error; // why they cannot be had; empty where they can
};

Cryptography LoadCryptography() {
  Cryptography loaded;
  const HMODULE crypt32 = system::LoadSystemLibrary(L"crypt32.dll", loaded.error);
  if (crypt32 == nullptr)
    return loaded;
  system::ResolveSystemFunction(crypt32, "CertCloseStore", loaded.CertCloseStore, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertCreateCertificateContext",
                                loaded.CertCreateCertificateContext, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertDuplicateCertificateContext",
                                loaded.CertDuplicateCertificateContext, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertEnumCertificatesInStore",
                                loaded.CertEnumCertificatesInStore, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertFreeCertificateContext",
                                loaded.CertFreeCertificateContext, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertGetCertificateContextProperty",
                                loaded.CertGetCertificateContextProperty, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertGetEnhancedKeyUsage", loaded.CertGetEnhancedKeyUsage,
                                loaded.error);
  system::ResolveSystemFunction(crypt32, "CertGetNameStringW", loaded.CertGetNameStringW,
                                loaded.error);
  system::ResolveSystemFunction(crypt32, "CertNameToStrW", loaded.CertNameToStrW, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertOpenStore", loaded.CertOpenStore, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertSetCertificateContextProperty",
                                loaded.CertSetCertificateContextProperty, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertVerifyTimeValidity", loaded.CertVerifyTimeValidity,
                                loaded.error);
  system::ResolveSystemFunction(crypt32, "CryptSignMessage", loaded.CryptSignMessage, loaded.error);
  return loaded;
}

const Cryptography &Crypto() {
  static const Cryptography loaded = LoadCryptography();
  return loaded;
}

std::string CertificateBytes(PCCERT_CONTEXT certificate) {
  return std::string(reinterpret_cast<const char *>(certificate->pbCertEncoded),
                     certificate->cbCertEncoded);
}

// A property of the certificate's, or nothing where it has none.
std::optional<std::string> Property(PCCERT_CONTEXT certificate, DWORD id) {
  DWORD size = 0;
  if (!Crypto().CertGetCertificateContextProperty(certificate, id, nullptr, &size))
    return std::nullopt;
  std::string value(size, '\0');
  if (!Crypto().CertGetCertificateContextProperty(certificate, id, value.data(), &size))
    return std::nullopt;
  value.resize(size);
  return value;
}

bool ForClientAuthentication(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  if (!Crypto().CertGetEnhancedKeyUsage(certificate, 0, nullptr, &size) || size == 0)
    return false;
  std::vector<BYTE> buffer(size);
  auto *usage = reinterpret_cast<CERT_ENHKEY_USAGE *>(buffer.data());
  if (!Crypto().CertGetEnhancedKeyUsage(certificate, 0, usage, &size))
    return false;
  for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
    if (std::string(usage->rgpszUsageIdentifier[i]) == szOID_PKIX_KP_CLIENT_AUTH)
      return true;
  return false;
}

// Whether the certificate's DNS name (its subject alternative name's, or
// else its subject's CN) has the computer's name as its first label, in
// any letter case.
bool NamesComputer(PCCERT_CONTEXT certificate, const std::wstring &computer) {
  wchar_t name[1024];
  Crypto().CertGetNameStringW(certificate, CERT_NAME_DNS_TYPE, 0, nullptr, name, 1024);
  std::wstring label(name);
  label = label.substr(0, label.find(L'.'));
  if (computer.empty() || label.size() != computer.size())
    return false;
  for (std::size_t i = 0; i < label.size(); ++i)
    if (std::towupper(label[i]) != std::towupper(computer[i]))
      return false;
  return true;
}

// The local machine's My store, opened to read.
HCERTSTORE OpenMachineStore(std::string &error) {
  if (!Crypto().error.empty()) {
    error = Crypto().error;
    return nullptr;
  }
  const HCERTSTORE store = Crypto().CertOpenStore(
      CERT_STORE_PROV_SYSTEM_W, 0, 0,
      CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG,
      L"My");
  if (store == nullptr)
    error = "the local machine's My store cannot be opened: " +
            system::WindowsErrorText(GetLastError());
  return store;
}

// The certificate --sign-with names in the store, or null with error.
PCCERT_CONTEXT FindCertificate(HCERTSTORE store, const std::string &named,
                               const std::string &computer, std::string &error) {
  const bool machine = named == "machine";
  std::string wanted;
  for (const char c : named)
    wanted += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  const bool hex = wanted.find_first_not_of("0123456789abcdef") == std::string::npos &&
                   (wanted.size() == 40 || wanted.size() == 64);
  if (!machine && !hex) {
    error = named + ": neither machine nor a certificate's SHA-1 thumbprint (40 hex digits) or "
                    "SHA-256 fingerprint (64)";
    return nullptr;
  }
  const std::wstring name = Widen(computer);
  PCCERT_CONTEXT chosen = nullptr;
  std::size_t seen = 0;
  for (PCCERT_CONTEXT at = nullptr;
       (at = Crypto().CertEnumCertificatesInStore(store, at)) != nullptr;) {
    ++seen;
    const bool hasKey = Property(at, CERT_KEY_PROV_INFO_PROP_ID).has_value();
    if (hex) {
      const std::optional<std::string> sha1 = Property(at, CERT_SHA1_HASH_PROP_ID);
      if ((sha1 && Hex(*sha1) == wanted) || Sha256Hex(CertificateBytes(at)) == wanted) {
        if (!hasKey) {
          error = named + ": that certificate of the local machine's My store has no private "
                          "key there";
          Crypto().CertFreeCertificateContext(at);
          return nullptr;
        }
        chosen = Crypto().CertDuplicateCertificateContext(at);
        Crypto().CertFreeCertificateContext(at);
        return chosen;
      }
      continue;
    }
    if (!hasKey || Crypto().CertVerifyTimeValidity(nullptr, at->pCertInfo) != 0 ||
        !ForClientAuthentication(at) || !NamesComputer(at, name))
      continue;
    // Of several, the newest.
    if (chosen == nullptr ||
        CompareFileTime(&at->pCertInfo->NotBefore, &chosen->pCertInfo->NotBefore) > 0) {
      if (chosen != nullptr)
        Crypto().CertFreeCertificateContext(chosen);
      chosen = Crypto().CertDuplicateCertificateContext(at);
    }
  }
  if (chosen == nullptr && hex)
    error = named + ": no certificate of that fingerprint in the local machine's My store";
  else if (chosen == nullptr)
    error = "machine: none of the " + std::to_string(seen) +
            " certificates of the local machine's My store is this computer's (" + computer +
            "): one with its private key there, valid now, for Client Authentication, whose DNS "
            "name's first label is " +
            computer;
  return chosen;
}

// The certificate as CryptSignMessage is to sign with it. A CryptoAPI key
// is opened here, in the key set its provider info names (the machine's),
// and handed over as the key context on a copy of the certificate of its
// own: not every system's own lookup of that info keeps the machine key set
// (Wine's does not). A key of PROV_RSA_FULL (the type PFX imports and older
// enrolment put keys in) signs no SHA-256 there: its container is opened
// through the RSA and AES provider, which does. Any other key (a CNG one)
// as it is.
PCCERT_CONTEXT SigningCertificate(PCCERT_CONTEXT certificate, std::string &error) {
  const std::optional<std::string> info = Property(certificate, CERT_KEY_PROV_INFO_PROP_ID);
  const auto *provider =
      info ? reinterpret_cast<const CRYPT_KEY_PROV_INFO *>(info->data()) : nullptr;
  if (provider == nullptr ||
      (provider->dwProvType != PROV_RSA_FULL && provider->dwProvType != PROV_RSA_AES))
    return Crypto().CertDuplicateCertificateContext(certificate);
  const wchar_t *name = provider->dwProvType == PROV_RSA_AES ? provider->pwszProvName : nullptr;
  CERT_KEY_CONTEXT key{};
  key.cbSize = sizeof key;
  key.dwKeySpec = provider->dwKeySpec;
  if (!CryptAcquireContextW(&key.hCryptProv, provider->pwszContainerName, name, PROV_RSA_AES,
                            (provider->dwFlags & CRYPT_MACHINE_KEYSET) | CRYPT_SILENT)) {
    error = "its key cannot be opened: " + system::WindowsErrorText(GetLastError());
    return nullptr;
  }
  PCCERT_CONTEXT copy = Crypto().CertCreateCertificateContext(kEncoding, certificate->pbCertEncoded,
                                                              certificate->cbCertEncoded);
  // The copy, once it holds the key context, releases the provider with it.
  if (copy == nullptr ||
      !Crypto().CertSetCertificateContextProperty(copy, CERT_KEY_CONTEXT_PROP_ID, 0, &key)) {
    error = "its key cannot be handed over: " + system::WindowsErrorText(GetLastError());
    CryptReleaseContext(key.hCryptProv, 0);
    if (copy != nullptr)
      Crypto().CertFreeCertificateContext(copy);
    return nullptr;
  }
  return copy;
}

} // namespace

struct RecordKey::State {
  HCERTSTORE store = nullptr;
  PCCERT_CONTEXT certificate = nullptr;
  ~State() {
    if (certificate != nullptr)
      Crypto().CertFreeCertificateContext(certificate);
    if (store != nullptr)
      Crypto().CertCloseStore(store, 0);
  }
};

RecordKey::RecordKey(std::unique_ptr<State> state, RecordSigner signer)
    : state_(std::move(state)), signer_(std::move(signer)) {}

RecordKey::~RecordKey() = default;

std::unique_ptr<RecordKey> RecordKey::Open(const std::string &named, const std::string &computer,
                                           std::string &error) {
  auto state = std::make_unique<State>();
  if ((state->store = OpenMachineStore(error)) == nullptr)
    return nullptr;
  const PCCERT_CONTEXT found = FindCertificate(state->store, named, computer, error);
  if (found == nullptr)
    return nullptr;
  state->certificate = SigningCertificate(found, error);
  Crypto().CertFreeCertificateContext(found);
  if (state->certificate == nullptr) {
    error = named + ": " + error;
    return nullptr;
  }
  RecordSigner signer;
  wchar_t subject[2048];
  Crypto().CertNameToStrW(kEncoding, &state->certificate->pCertInfo->Subject,
                          CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG, subject, 2048);
  signer.subject = Narrow(subject);
  const std::optional<std::string> fingerprint = Sha256Hex(CertificateBytes(state->certificate));
  if (!fingerprint) {
    error = named + ": the certificate's fingerprint cannot be made";
    return nullptr;
  }
  signer.sha256 = *fingerprint;
  std::unique_ptr<RecordKey> key(new RecordKey(std::move(state), std::move(signer)));
  // A key the system cannot sign with (one whose provider knows no
  // SHA-256, say) is told before the check, not after it.
  std::string probe;
  if (!key->Sign({}, probe, error)) {
    error = named + ": certificate " + key->signer().sha256 + ": " + error;
    return nullptr;
  }
  return key;
}

bool RecordKey::Sign(const std::string &bytes, std::string &signature, std::string &error) const {
  PCCERT_CONTEXT certificate = state_->certificate;
  CRYPT_SIGN_MESSAGE_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.dwMsgEncodingType = kEncoding;
  parameters.pSigningCert = certificate;
  parameters.HashAlgorithm.pszObjId = const_cast<char *>(szOID_NIST_sha256);
  parameters.cMsgCert = 1;
  parameters.rgpMsgCert = &certificate;
  // No one sees a prompt for the key in the session the check at install
  // runs in.
  parameters.dwFlags = CRYPT_MESSAGE_SILENT_KEYSET_FLAG;
  const BYTE *parts[] = {reinterpret_cast<const BYTE *>(bytes.data())};
  DWORD sizes[] = {static_cast<DWORD>(bytes.size())};
  DWORD size = 0;
  if (!Crypto().CryptSignMessage(&parameters, TRUE, 1, parts, sizes, nullptr, &size)) {
    error = "the certificate's key does not sign: " + system::WindowsErrorText(GetLastError());
    return false;
  }
  signature.assign(size, '\0');
  if (!Crypto().CryptSignMessage(&parameters, TRUE, 1, parts, sizes,
                                 reinterpret_cast<BYTE *>(signature.data()), &size)) {
    error = "the certificate's key does not sign: " + system::WindowsErrorText(GetLastError());
    return false;
  }
  signature.resize(size);
  return true;
}

} // namespace torvane::record
