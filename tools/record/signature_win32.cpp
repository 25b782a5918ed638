// A signature's facts from WinVerifyTrust and CryptMsg, loaded from the system folder.
#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/record/digest.h"
#include "tools/record/pe_file.h"
#include "tools/record/signature.h"
#include "tools/system/system_libraries_win32.h"
#include "tools/system/utf16_win32.h"
#include "tools/system/windows_error_win32.h"

namespace torvane::record {

namespace {

using system::Narrow;
using system::Widen;

// The functions of CRYPT32 and WINTRUST the signature's facts need, which
// are no KnownDLLs: loaded from the system folder at their first use.
struct Cryptography {
  // Each pointer takes its type from the SDK's declaration through decltype, which does not
  // evaluate the function's name and so asks for no import of it. The pointers stay null until
  // LoadCryptography resolves them.
  decltype(&::CertCloseStore) CertCloseStore = nullptr;
  decltype(&::CertFreeCertificateContext) CertFreeCertificateContext = nullptr;
  decltype(&::CertGetNameStringW) CertGetNameStringW = nullptr;
  decltype(&::CertGetSubjectCertificateFromStore) CertGetSubjectCertificateFromStore = nullptr;
  decltype(&::CertNameToStrW) CertNameToStrW = nullptr;
  decltype(&::CertOpenStore) CertOpenStore = nullptr;
  decltype(&::CryptDecodeObject) CryptDecodeObject = nullptr;
  decltype(&::CryptMsgClose) CryptMsgClose = nullptr;
  decltype(&::CryptMsgGetParam) CryptMsgGetParam = nullptr;
  decltype(&::CryptMsgOpenToDecode) CryptMsgOpenToDecode = nullptr;
  decltype(&::CryptMsgUpdate) CryptMsgUpdate = nullptr;
  decltype(&::WinVerifyTrust) WinVerifyTrust = nullptr;
  std::string error; // why they cannot be had; empty where they can
};

// Both libraries are tried before either is tested, and if one is absent every pointer stays null.
// DescribeSignature reads error before anything calls through the table, and a new caller must do
// the same.
Cryptography LoadCryptography() {
  Cryptography loaded;
  const HMODULE crypt32 = system::LoadSystemLibrary(L"crypt32.dll", loaded.error);
  const HMODULE wintrust = system::LoadSystemLibrary(L"wintrust.dll", loaded.error);
  if (crypt32 == nullptr || wintrust == nullptr)
    return loaded;
  system::ResolveSystemFunction(crypt32, "CertCloseStore", loaded.CertCloseStore, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertFreeCertificateContext",
                                loaded.CertFreeCertificateContext, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertGetNameStringW", loaded.CertGetNameStringW,
                                loaded.error);
  system::ResolveSystemFunction(crypt32, "CertGetSubjectCertificateFromStore",
                                loaded.CertGetSubjectCertificateFromStore, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertNameToStrW", loaded.CertNameToStrW, loaded.error);
  system::ResolveSystemFunction(crypt32, "CertOpenStore", loaded.CertOpenStore, loaded.error);
  system::ResolveSystemFunction(crypt32, "CryptDecodeObject", loaded.CryptDecodeObject,
                                loaded.error);
  system::ResolveSystemFunction(crypt32, "CryptMsgClose", loaded.CryptMsgClose, loaded.error);
  system::ResolveSystemFunction(crypt32, "CryptMsgGetParam", loaded.CryptMsgGetParam, loaded.error);
  system::ResolveSystemFunction(crypt32, "CryptMsgOpenToDecode", loaded.CryptMsgOpenToDecode,
                                loaded.error);
  system::ResolveSystemFunction(crypt32, "CryptMsgUpdate", loaded.CryptMsgUpdate, loaded.error);
  system::ResolveSystemFunction(wintrust, "WinVerifyTrust", loaded.WinVerifyTrust, loaded.error);
  return loaded;
}

// The local static loads the table once, at the first call, even with several threads. A failed
// load is kept too and not tried again in this process.
const Cryptography &Crypto() {
  static const Cryptography loaded = LoadCryptography();
  return loaded;
}

// Formats without converting, so the time given must be UTC already; milliseconds are dropped. The
// result, such as "2024-03-05T07:08:09Z", is 20 characters and has the same form as
// TimeStampTime's.
std::string Utc(const SYSTEMTIME &time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", time.wYear, time.wMonth,
                time.wDay, time.wHour, time.wMinute, time.wSecond);
  return text;
}

// A name that does not fit in 1024 wide characters, terminator included, is cut short. One the
// certificate does not have comes back as an empty string, not as nothing.
std::string CertificateName(PCCERT_CONTEXT certificate, DWORD type, DWORD flags) {
  wchar_t name[1024];
  Crypto().CertGetNameStringW(certificate, type, flags, nullptr, name, 1024);
  return Narrow(name);
}

// The certificate functions read one half of this value and the message functions the other, so
// the same constant serves both.
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// A message of PKCS #7 signed data, decoded.
class SignedMessage {
public:
  // Message type 0 leaves the type to be read from the bytes' own header. The TRUE given to
  // CryptMsgUpdate marks these bytes as the whole message, with no more to follow.
  SignedMessage(const BYTE *bytes, DWORD size)
      : message_(Crypto().CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr)) {
    if (message_ != nullptr && !Crypto().CryptMsgUpdate(message_, bytes, size, TRUE)) {
      Crypto().CryptMsgClose(message_);
      // Nulled so that the destructor does not close the handle again and no store is opened on
      // it.
      message_ = nullptr;
    }
    if (message_ != nullptr)
      store_ = Crypto().CertOpenStore(CERT_STORE_PROV_MSG, kEncoding, 0, 0, message_);
  }
  ~SignedMessage() {
    // Released in the reverse order of opening, since the store was opened on the message.
    if (store_ != nullptr)
      Crypto().CertCloseStore(store_, 0);
    if (message_ != nullptr)
      Crypto().CryptMsgClose(message_);
  }
  // A copy would close both handles a second time.
  SignedMessage(const SignedMessage &) = delete;
  SignedMessage &operator=(const SignedMessage &) = delete;

  // The store is opened only on a decoded message, so this one test covers both handles. The other
  // methods need it to be true.
  explicit operator bool() const { return store_ != nullptr; }

  // Asks for the size first, then for the data; a failure of either call gives an empty vector.
  // Index 0 means the first signer where signer info is asked for. Pointers inside a returned
  // structure lead into this same buffer, so the vector must outlive every use of them.
  std::vector<BYTE> Parameter(DWORD type) const {
    DWORD size = 0;
    std::vector<BYTE> value;
    if (Crypto().CryptMsgGetParam(message_, type, 0, nullptr, &size) && size > 0) {
      value.resize(size);
      if (!Crypto().CryptMsgGetParam(message_, type, 0, value.data(), &size))
        value.clear();
    }
    return value;
  }

  // The certificate of this message that has the issuer and serial number
  // given, or null.
  PCCERT_CONTEXT Certificate(const CERT_NAME_BLOB &issuer, const CRYPT_INTEGER_BLOB &serial) const {
    // The lookup reads only the issuer and serial number, so the rest stays zero. The caller owns
    // the context returned and must free it.
    CERT_INFO wanted{};
    wanted.Issuer = issuer;
    wanted.SerialNumber = serial;
    return Crypto().CertGetSubjectCertificateFromStore(store_, kEncoding, &wanted);
  }

  // The name of the certificate of this message that made a signature.
  std::optional<std::string> SignerName(const CMSG_SIGNER_INFO &signer) const {
    PCCERT_CONTEXT certificate = Certificate(signer.Issuer, signer.SerialNumber);
    if (certificate == nullptr)
      return std::nullopt;
    const std::string name = CertificateName(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0);
    Crypto().CertFreeCertificateContext(certificate);
    return name;
  }

private:
  HCRYPTMSG message_;
  HCERTSTORE store_ = nullptr;
};

// An attribute without values is passed over, so callers may read rgValue[0] of the result
// unchecked. The result points into the attributes given and lives no longer than they do.
const CRYPT_ATTRIBUTE *Attribute(const CRYPT_ATTRIBUTES &attributes, const char *oid) {
  for (DWORD i = 0; i < attributes.cAttr; ++i)
    if (std::strcmp(attributes.rgAttr[i].pszObjId, oid) == 0 && attributes.rgAttr[i].cValue > 0)
      return &attributes.rgAttr[i];
  return nullptr;
}

template <typename T> std::vector<BYTE> Decoded(const char *type, const CRYPT_DATA_BLOB &blob) {
  DWORD size = 0;
  std::vector<BYTE> value;
  if (Crypto().CryptDecodeObject(kEncoding, type, blob.pbData, blob.cbData, 0, nullptr, &size)) {
    // At least a whole T, so that callers can view the buffer as one. It is often larger, because
    // the data that T's pointers lead to is placed behind it in the same buffer.
    value.resize(size < sizeof(T) ? sizeof(T) : size);
    if (!Crypto().CryptDecodeObject(kEncoding, type, blob.pbData, blob.cbData, 0, value.data(),
                                    &size))
      value.clear();
  }
  return value;
}

// The time stamp of a signer: an RFC 3161 token, or a counter-signature of
// the older kind, whose time is its signing time.
void DescribeTimestamp(const SignedMessage &outer, const CMSG_SIGNER_INFO &signer,
                       SignatureFacts &facts) {
  // The token has precedence: once one is found, the counter-signature is not looked at, even if
  // the token cannot be decoded.
  if (const CRYPT_ATTRIBUTE *token = Attribute(signer.UnauthAttrs, "1.3.6.1.4.1.311.3.3.1")) {
    const SignedMessage stamp(token->rgValue[0].pbData, token->rgValue[0].cbData);
    if (!stamp)
      return;
    const std::vector<BYTE> content = stamp.Parameter(CMSG_CONTENT_PARAM);
    // Empty content is shorter than the two bytes TimeStampTime needs for its first element, so
    // the time then stays unset.
    facts.timestampTime = TimeStampTime(content.data(), content.size());
    const std::vector<BYTE> info = stamp.Parameter(CMSG_SIGNER_INFO_PARAM);
    if (info.empty())
      return;
    facts.timestampAuthority =
        stamp.SignerName(*reinterpret_cast<const CMSG_SIGNER_INFO *>(info.data()));
  } else if (const CRYPT_ATTRIBUTE *counter =
                 Attribute(signer.UnauthAttrs, szOID_RSA_counterSign)) {
    // A counter-signature is a bare signer info, not a message of its own. It is therefore decoded
    // directly, and its certificate is looked up in the outer message.
    const std::vector<BYTE> info =
        Decoded<CMSG_SIGNER_INFO>(PKCS7_SIGNER_INFO, counter->rgValue[0]);
    if (info.empty())
      return;
    const auto &countersigner = *reinterpret_cast<const CMSG_SIGNER_INFO *>(info.data());
    if (const CRYPT_ATTRIBUTE *when = Attribute(countersigner.AuthAttrs, szOID_RSA_signingTime)) {
      const std::vector<BYTE> time = Decoded<FILETIME>(szOID_RSA_signingTime, when->rgValue[0]);
      SYSTEMTIME utc;
      if (!time.empty() &&
          FileTimeToSystemTime(reinterpret_cast<const FILETIME *>(time.data()), &utc))
        facts.timestampTime = Utc(utc);
    }
    facts.timestampAuthority = outer.SignerName(countersigner);
  }
}

// The signer, its issuer and the time stamp, from the PKCS #7 signed data
// of the certificate table's first entry.
void DescribeSigner(const std::string &certificates, SignatureFacts &facts) {
  const std::optional<std::string> signature = FirstSignature(certificates);
  if (!signature)
    return;
  const SignedMessage message(reinterpret_cast<const BYTE *>(signature->data()),
                              static_cast<DWORD>(signature->size()));
  if (!message)
    return;
  const std::vector<BYTE> info = message.Parameter(CMSG_SIGNER_INFO_PARAM);
  if (info.empty())
    return;
  // A view into info, which must stay alive until DescribeTimestamp has returned.
  const auto &signer = *reinterpret_cast<const CMSG_SIGNER_INFO *>(info.data());
  // A certificate missing from the message leaves the signer's fields unset but does not stop the
  // time stamp from being read.
  if (PCCERT_CONTEXT certificate = message.Certificate(signer.Issuer, signer.SerialNumber)) {
    facts.signer = CertificateName(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0);
    facts.signerSha256 = Sha256Hex(std::string(
        reinterpret_cast<const char *>(certificate->pbCertEncoded), certificate->cbCertEncoded));
    facts.issuer =
        CertificateName(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, CERT_NAME_ISSUER_FLAG);
    wchar_t subject[2048];
    // The flag reverses the encoded order: a subject stored as C, O, CN reads "CN=..., O=...,
    // C=...".
    Crypto().CertNameToStrW(kEncoding, &certificate->pCertInfo->Subject,
                            CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG, subject, 2048);
    facts.signerSubject = Narrow(subject);
    Crypto().CertFreeCertificateContext(certificate);
  }
  DescribeTimestamp(message, signer, facts);
}

// WinVerifyTrust's answer for the file: generic verification, no user
// interface, revocation of the whole chain from what this machine has
// cached only (plant PCs are often offline), or none.
std::uint32_t VerifyTrust(const std::wstring &path, DWORD revocation) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  // Borrowed, not copied: path must outlive both calls below.
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = revocation;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // The answer is a signed LONG, so 0x800B0100 arrives as -2146762496; the cast gives back the
  // unsigned value that Classify compares.
  const auto code = static_cast<std::uint32_t>(
      Crypto().WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data));
  // The verify call leaves state behind in data, which only a second call with the same structure
  // releases. The code is taken from the first call, as this one's result says nothing of the
  // file.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  Crypto().WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return code;
}

} // namespace

SignatureFacts DescribeSignature(const std::string &path, const PeFile &pe) {
  // Without the functions there is no answer from the system, so code stays unset and only the
  // message tells why.
  if (const std::string &missing = Crypto().error; !missing.empty()) {
    SignatureFacts facts;
    facts.status = "error";
    facts.message = missing;
    return facts;
  }
  const std::wstring wide = Widen(path);
  const std::uint32_t withRevocation = VerifyTrust(wide, WTD_REVOKE_WHOLECHAIN);
  std::optional<std::uint32_t> withoutRevocation;
  // Asked again only where revocation was the obstacle. If the first answer is 0x80092013
  // (offline) and the second 0, JudgeSignature gives "valid" with revocation "unchecked" and code
  // 0.
  if (RevocationUnknown(withRevocation))
    withoutRevocation = VerifyTrust(wide, WTD_REVOKE_NONE);
  const bool table = pe.certificateTable;
  const SignatureJudgement judgement =
      JudgeSignature(withRevocation, withoutRevocation, table, pe.kind == PeFile::Kind::kPe);
  SignatureFacts facts;
  facts.status = judgement.status;
  facts.code = judgement.code;
  if (const std::string words = system::WindowsErrorWords(judgement.code); !words.empty())
    facts.message = words;
  // Null for an unsigned file, and a std::string must not be built from a null pointer.
  if (judgement.revocation != nullptr)
    facts.revocation = judgement.revocation;
  // Done whatever the judgement, so an untrusted or damaged signature can still name its signer.
  // These names are what the file's certificates claim, and status alone tells how the system
  // judged them.
  if (!pe.certificates.empty())
    DescribeSigner(pe.certificates, facts);
  return facts;
}

} // namespace torvane::record
