/*
 * Answers, through Win32 calls, what machine the program runs on, what a file holds, and which
 * versions and signature it carries. Strings go in and out as std::string; Widen and Narrow
 * convert them at the system calls. Reading, writing and moving return false on failure and fill
 * error through Reason. DescribeSignature takes its verdict from WinVerifyTrust alone;
 * DescribeSigner and DescribeTimestamp then parse the caller's certificate table for names and a
 * time, without changing that verdict. Handles, stores and messages are released by the function
 * or class that opened them.
 */
#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/machine.h"
#include "platform/utf16_win32.h"

namespace torvane::platform {

namespace {

std::string Reason(DWORD code) {
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address here.
  // The pointer stays null when the code has no text, which LocalFree accepts.
  wchar_t *message = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t *>(&message), 0, nullptr);
  std::string text = message != nullptr ? Narrow(message) : "";
  LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  // Without a system text the number itself is the reason, so the result is never empty: such a
  // code 70000 gives "Windows error 70000".
  return text.empty() ? "Windows error " + std::to_string(code) : text;
}

// A file opened for the whole of one call.
class File {
public:
  // While the handle is open others may read the file but not write or delete it, and opening
  // fails if someone already has it open for writing. A failed open leaves INVALID_HANDLE_VALUE,
  // which callers test through get().
  File(const std::string &path, DWORD access, DWORD disposition)
      : handle_(CreateFileW(Widen(path).c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~File() {
    if (handle_ != INVALID_HANDLE_VALUE)
      CloseHandle(handle_);
  }
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  HANDLE get() const { return handle_; }
  // Closes ahead of the destructor, which has no way to report a failure. The handle is marked
  // invalid whatever the result, so the destructor does not close it a second time.
  bool Close() {
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

private:
  HANDLE handle_;
};

// No time zone is converted, so the caller has to pass UTC. Milliseconds are dropped.
std::string Utc(const SYSTEMTIME &time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", time.wYear, time.wMonth,
                time.wDay, time.wHour, time.wMinute, time.wSecond);
  return text;
}

// With CERT_NAME_ISSUER_FLAG in flags the name is the issuer's instead of the subject's. A name
// longer than the buffer is cut, and a missing one comes back empty.
std::string CertificateName(PCCERT_CONTEXT certificate, DWORD type, DWORD flags) {
  wchar_t name[1024];
  CertGetNameStringW(certificate, type, flags, nullptr, name, 1024);
  return Narrow(name);
}

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// A message of PKCS #7 signed data, decoded.
class SignedMessage {
public:
  // TRUE marks the block as the last, so the whole message has to be passed at once. If decoding
  // fails the message is closed and the store is never opened.
  SignedMessage(const BYTE *bytes, DWORD size)
      : message_(CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr)) {
    if (message_ != nullptr && !CryptMsgUpdate(message_, bytes, size, TRUE)) {
      CryptMsgClose(message_);
      message_ = nullptr;
    }
    if (message_ != nullptr)
      store_ = CertOpenStore(CERT_STORE_PROV_MSG, kEncoding, 0, 0, message_);
  }
  ~SignedMessage() {
    if (store_ != nullptr)
      CertCloseStore(store_, 0);
    if (message_ != nullptr)
      CryptMsgClose(message_);
  }
  SignedMessage(const SignedMessage &) = delete;
  SignedMessage &operator=(const SignedMessage &) = delete;

  // True only when both the message and its store are open; check it before calling Parameter,
  // Certificate or SignerName.
  explicit operator bool() const { return store_ != nullptr; }

  // Asks for the size, then for the value; an empty vector means absent or failed. A
  // CMSG_SIGNER_INFO fetched this way has pointers into this same buffer, so the vector has to
  // outlive every use of the structure, and a copy's pointers would still lead to the original.
  std::vector<BYTE> Parameter(DWORD type) const {
    DWORD size = 0;
    std::vector<BYTE> value;
    if (CryptMsgGetParam(message_, type, 0, nullptr, &size) && size > 0) {
      value.resize(size);
      if (!CryptMsgGetParam(message_, type, 0, value.data(), &size))
        value.clear();
    }
    return value;
  }

  // The certificate of this message that has the issuer and serial number
  // given, or null.
  PCCERT_CONTEXT Certificate(const CERT_NAME_BLOB &issuer, const CRYPT_INTEGER_BLOB &serial) const {
    // The lookup goes by issuer and serial number, so the other fields stay zero. The caller owns
    // the context returned and frees it with CertFreeCertificateContext.
    CERT_INFO wanted{};
    wanted.Issuer = issuer;
    wanted.SerialNumber = serial;
    return CertGetSubjectCertificateFromStore(store_, kEncoding, &wanted);
  }

  // The name of the certificate of this message that made a signature.
  std::optional<std::string> SignerName(const CMSG_SIGNER_INFO &signer) const {
    PCCERT_CONTEXT certificate = Certificate(signer.Issuer, signer.SerialNumber);
    if (certificate == nullptr)
      return std::nullopt;
    const std::string name = CertificateName(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0);
    CertFreeCertificateContext(certificate);
    return name;
  }

private:
  HCRYPTMSG message_;
  HCERTSTORE store_ = nullptr;
};

// One DER element from the front of bytes: its tag and contents.
bool TakeElement(const BYTE *&at, const BYTE *end, BYTE &tag, const BYTE *&contents,
                 std::size_t &length) {
  // On false, at may already have moved and the outputs may be partly set, so a caller has to give
  // up rather than go on from there.
  if (end - at < 2)
    return false;
  tag = at[0];
  std::size_t size = at[1];
  at += 2;
  // A set high bit means the low seven bits count the length octets that follow. The bytes 30 82
  // 01 0A give tag 0x30, two octets and a length of 0x010A, 266; 30 0A gives a length of 10
  // directly.
  if (size & 0x80) {
    const std::size_t octets = size & 0x7F;
    // A count of zero is BER's indefinite length, which DER does not allow. More than four octets
    // could overflow a 32-bit size.
    if (octets == 0 || octets > 4 || static_cast<std::size_t>(end - at) < octets)
      return false;
    size = 0;
    for (std::size_t i = 0; i < octets; ++i)
      size = size << 8 | *at++;
  }
  // Compares the length with the bytes left instead of adding it to at, since a huge length could
  // carry the pointer past the buffer.
  if (static_cast<std::size_t>(end - at) < size)
    return false;
  contents = at;
  length = size;
  at += size;
  return true;
}

// The genTime of an RFC 3161 TSTInfo: its fifth element, after version,
// policy, message imprint and serial number; "YYYYMMDDhhmmss[.f]Z". The
// message's content may come still in its OCTET STRING.
std::optional<std::string> GenerationTime(const std::vector<BYTE> &info) {
  const BYTE *at = info.data();
  BYTE tag;
  const BYTE *contents;
  std::size_t length;
  if (!TakeElement(at, info.data() + info.size(), tag, contents, length))
    return std::nullopt;
  if (tag == 0x04) {
    at = contents;
    // The end is passed by value, so it is worked out from the wrapper before the call overwrites
    // contents and length with those of the element inside.
    if (!TakeElement(at, contents + length, tag, contents, length))
      return std::nullopt;
  }
  if (tag != 0x30)
    return std::nullopt;
  // Fixed before the loop, because each pass overwrites contents and length. After the fifth pass
  // they describe the time.
  const BYTE *end = contents + length;
  at = contents;
  for (int i = 0; i < 5; ++i)
    if (!TakeElement(at, end, tag, contents, length))
      return std::nullopt;
  // Tag 0x18 is GeneralizedTime, and 15 is fourteen digits and the Z. A fraction is dropped: a
  // value ending in 142233.5Z gives 14:22:33Z.
  if (tag != 0x18 || length < 15 || contents[length - 1] != 'Z')
    return std::nullopt;
  const std::string t(reinterpret_cast<const char *>(contents), 14);
  return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + "T" + t.substr(8, 2) + ":" +
         t.substr(10, 2) + ":" + t.substr(12, 2) + "Z";
}

// An attribute without values is passed over, so callers may read rgValue[0] of the result. The
// pointer leads into the signer's own data and lives no longer than that.
const CRYPT_ATTRIBUTE *Attribute(const CRYPT_ATTRIBUTES &attributes, const char *oid) {
  for (DWORD i = 0; i < attributes.cAttr; ++i)
    if (std::strcmp(attributes.rgAttr[i].pszObjId, oid) == 0 && attributes.rgAttr[i].cValue > 0)
      return &attributes.rgAttr[i];
  return nullptr;
}

template <typename T> std::vector<BYTE> Decoded(const char *type, const CRYPT_DATA_BLOB &blob) {
  DWORD size = 0;
  std::vector<BYTE> value;
  if (CryptDecodeObject(kEncoding, type, blob.pbData, blob.cbData, 0, nullptr, &size)) {
    // At least sizeof(T), so reading the buffer as a T stays inside it. It may be larger, because
    // what the structure points to is stored behind it.
    value.resize(size < sizeof(T) ? sizeof(T) : size);
    if (!CryptDecodeObject(kEncoding, type, blob.pbData, blob.cbData, 0, value.data(), &size))
      value.clear();
  }
  return value;
}

// The time stamp of a signer: an RFC 3161 token, or a counter-signature of
// the older kind, whose time is its signing time.
void DescribeTimestamp(const SignedMessage &outer, const CMSG_SIGNER_INFO &signer,
                       SignatureFacts &facts) {
  // The token is looked for first; the older kind is tried only when there is no token attribute,
  // not when a token fails to decode.
  if (const CRYPT_ATTRIBUTE *token = Attribute(signer.UnauthAttrs, "1.3.6.1.4.1.311.3.3.1")) {
    const SignedMessage stamp(token->rgValue[0].pbData, token->rgValue[0].cbData);
    if (!stamp)
      return;
    // Set before the signer is looked up, so the time is kept even if the authority cannot be
    // named.
    facts.timestampTime = GenerationTime(stamp.Parameter(CMSG_CONTENT_PARAM));
    const std::vector<BYTE> info = stamp.Parameter(CMSG_SIGNER_INFO_PARAM);
    if (info.empty())
      return;
    facts.timestampAuthority =
        stamp.SignerName(*reinterpret_cast<const CMSG_SIGNER_INFO *>(info.data()));
  } else if (const CRYPT_ATTRIBUTE *counter =
                 Attribute(signer.UnauthAttrs, szOID_RSA_counterSign)) {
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
    // A counter-signature carries no certificates of its own, so its signer is sought in the outer
    // message, whereas a token is a signed message with its own store.
    facts.timestampAuthority = outer.SignerName(countersigner);
  }
}

// The signer, its issuer and the time stamp, from the first entry of a
// certificate table: WIN_CERTIFICATE's length, revision and type, then the
// PKCS #7 signed data.
void DescribeSigner(const std::string &certificates, SignatureFacts &facts) {
  if (certificates.size() < 8)
    return;
  const auto *bytes = reinterpret_cast<const BYTE *>(certificates.data());
  // Little-endian, and the eight header bytes are counted in: 08 1A 00 00 is 0x1A08, 6664, which
  // leaves 6656 bytes of signed data. The cast keeps a top byte of 0x80 or more from being shifted
  // into an int's sign bit.
  const DWORD length =
      bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<DWORD>(bytes[3]) << 24;
  const WORD type = static_cast<WORD>(bytes[6] | bytes[7] << 8);
  // Below 8 the subtraction of the header would wrap round, and above the table's size the decoder
  // would read past its end.
  if (type != WIN_CERT_TYPE_PKCS_SIGNED_DATA || length < 8 || length > certificates.size())
    return;
  const SignedMessage message(bytes + 8, length - 8);
  if (!message)
    return;
  const std::vector<BYTE> info = message.Parameter(CMSG_SIGNER_INFO_PARAM);
  if (info.empty())
    return;
  const auto &signer = *reinterpret_cast<const CMSG_SIGNER_INFO *>(info.data());
  // If the message lacks the signer's certificate the names stay unset, but the time stamp is
  // still described.
  if (PCCERT_CONTEXT certificate = message.Certificate(signer.Issuer, signer.SerialNumber)) {
    facts.signer = CertificateName(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0);
    facts.issuer =
        CertificateName(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, CERT_NAME_ISSUER_FLAG);
    wchar_t subject[2048];
    CertNameToStrW(kEncoding, &certificate->pCertInfo->Subject,
                   CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG, subject, 2048);
    facts.signerSubject = Narrow(subject);
    CertFreeCertificateContext(certificate);
  }
  DescribeTimestamp(message, signer, facts);
}

} // namespace

MachineFacts DescribeMachine() {
  MachineFacts facts;
  wchar_t text[512];
  DWORD size = 512;
  if (GetComputerNameW(text, &size))
    facts.name = Narrow(text);
  // GetComputerNameW has overwritten size with the length of the name, so the capacity is set
  // again.
  size = 512;
  if (GetUserNameW(text, &size))
    facts.user = Narrow(text);

  // RtlGetVersion answers what the system is; GetVersionEx what the
  // program's manifest lets it see.
  using RtlGetVersionFunction = LONG(WINAPI *)(OSVERSIONINFOEXW *);
  // Every Win32 process has ntdll.dll loaded, so the handle needs neither loading nor freeing.
  const auto getVersion = reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (getVersion != nullptr && getVersion(&version) == 0) {
    facts.osVersion =
        std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion);
    facts.osBuild = std::to_string(version.dwBuildNumber);
    // Adds the service pack where there is one, as in "7601 Service Pack 1".
    if (version.szCSDVersion[0] != 0)
      facts.osBuild += " " + Narrow(version.szCSDVersion);
  }
  facts.osName = "Windows";
  HKEY key;
  // KEY_WOW64_64KEY gives a 32-bit program the 64-bit view of the registry. If the key or value
  // cannot be read, osName stays "Windows".
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
    DWORD type = 0;
    // A registry string may lack its terminator, so room for one is held back: at most 1022 bytes
    // arrive, and the zero lands at index 511 at the latest.
    DWORD bytes = sizeof text - sizeof(wchar_t);
    if (RegQueryValueExW(key, L"ProductName", nullptr, &type, reinterpret_cast<BYTE *>(text),
                         &bytes) == ERROR_SUCCESS &&
        type == REG_SZ) {
      text[bytes / sizeof(wchar_t)] = 0;
      facts.osName = Narrow(text);
    }
    RegCloseKey(key);
  }

  SYSTEM_INFO system{};
  // Under WOW64 this reports the real system, where GetSystemInfo would report x86 to a 32-bit
  // program.
  GetNativeSystemInfo(&system);
  switch (system.wProcessorArchitecture) {
  case PROCESSOR_ARCHITECTURE_INTEL:
    facts.architecture = "x86";
    break;
  case PROCESSOR_ARCHITECTURE_AMD64:
    facts.architecture = "x64";
    break;
  case PROCESSOR_ARCHITECTURE_IA64:
    facts.architecture = "ia64";
    break;
  case 12: // PROCESSOR_ARCHITECTURE_ARM64
    facts.architecture = "arm64";
    break;
  default:
    facts.architecture = "processor architecture " + std::to_string(system.wProcessorArchitecture);
  }
  BOOL wow64 = FALSE;
  facts.wow64 = IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
  return facts;
}

// A folder counts as well, and a path whose attributes cannot be read counts as absent.
bool FileExists(const std::string &path) {
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ReadWholeFile(const std::string &path, std::string &bytes, std::string &error) {
  File file(path, GENERIC_READ, OPEN_EXISTING);
  if (file.get() == INVALID_HANDLE_VALUE) {
    error = Reason(GetLastError());
    return false;
  }
  bytes.clear();
  char buffer[1 << 16];
  DWORD got = 0;
  BOOL read;
  // A successful read of zero bytes is the end of the file, so read is false after the loop only
  // on an error. In that case bytes keeps what had arrived.
  while ((read = ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) && got > 0)
    bytes.append(buffer, got);
  if (!read)
    error = Reason(GetLastError());
  return read != 0;
}

bool WriteWholeFile(const std::string &path, const std::string &bytes, std::string &error) {
  // CREATE_ALWAYS empties an existing file at once, so a later failure leaves path incomplete.
  File file(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (file.get() == INVALID_HANDLE_VALUE) {
    error = Reason(GetLastError());
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    // Pieces are at most 1 MiB, so the size fits a DWORD: 2,621,440 bytes go out as 1,048,576
    // twice and then 524,288.
    const DWORD chunk =
        static_cast<DWORD>(bytes.size() - done < (1u << 20) ? bytes.size() - done : (1u << 20));
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &put, nullptr)) {
      error = Reason(GetLastError());
      return false;
    }
    done += put;
  }
  // Success is reported only after the flush and the close, as a write error may show up that
  // late. If the flush fails, the destructor closes the file.
  if (!FlushFileBuffers(file.get()) || !file.Close()) {
    error = Reason(GetLastError());
    return false;
  }
  return true;
}

bool MoveFileOver(const std::string &from, const std::string &to, std::string &error) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails rather than turning into a copy.
  // MOVEFILE_WRITE_THROUGH holds the return until the move is on disk.
  if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  error = Reason(GetLastError());
  return false;
}

void RemoveFile(const std::string &path) { DeleteFileW(Widen(path).c_str()); }

// The provider is asked for by its type: Windows XP SP3 has the one of
// type PROV_RSA_AES, which knows SHA-256, under a name of its own.
struct Sha256::State {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  // Members are initialised in the order declared, so provider and hash have to stand above this
  // one, which fills them.
  bool sound = CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES,
                                    CRYPT_VERIFYCONTEXT | CRYPT_SILENT) &&
               CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash);
};

Sha256::Sha256() : state_(new State) {}

Sha256::~Sha256() {
  // The hash goes before the provider it was created from; a zero handle was never created.
  if (state_->hash != 0)
    CryptDestroyHash(state_->hash);
  if (state_->provider != 0)
    CryptReleaseContext(state_->provider, 0);
}

void Sha256::Add(const void *bytes, std::size_t size) {
  const auto *at = static_cast<const BYTE *>(bytes);
  while (state_->sound && size > 0) {
    // CryptHashData takes a DWORD length, so 3 GiB go in as three calls. After a failure the rest
    // of the input is skipped and Finish answers nullopt.
    const DWORD chunk = size < (1u << 30) ? static_cast<DWORD>(size) : (1u << 30);
    state_->sound = CryptHashData(state_->hash, at, chunk, 0) != 0;
    at += chunk;
    size -= chunk;
  }
}

std::optional<std::string> Sha256::Finish() {
  BYTE digest[32];
  DWORD size = sizeof digest;
  if (!state_->sound || !CryptGetHashParam(state_->hash, HP_HASHVAL, digest, &size, 0))
    return std::nullopt;
  // Once its value is read, a hash takes no more data, so a later Add does nothing and a second
  // Finish answers nullopt. The digest is returned as raw bytes, not as hex.
  state_->sound = false;
  return std::string(reinterpret_cast<const char *>(digest), size);
}

// VS_VERSIONINFO: its length, the value's length, the type and the key
// "VS_VERSION_INFO", then, on a 32-bit boundary, VS_FIXEDFILEINFO.
bool ReadFileVersions(const std::string &path, std::string &file, std::string &product) {
  // Loaded as data, the file runs none of its code and may be built for another processor.
  const HMODULE module = LoadLibraryExW(Widen(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr)
    return false;
  bool found = false;
  if (const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), RT_VERSION)) {
    const DWORD size = SizeofResource(module, resource);
    const HGLOBAL loaded = LoadResource(module, resource);
    const auto *bytes =
        static_cast<const BYTE *>(loaded != nullptr ? LockResource(loaded) : nullptr);
    // Three 16-bit fields take 6 bytes and the sixteen UTF-16 units of the key, terminator
    // included, 32; 38 rounds up to 40.
    constexpr DWORD kFixed = 40;
    VS_FIXEDFILEINFO fixed;
    if (bytes != nullptr && size >= kFixed + sizeof fixed) {
      std::memcpy(&fixed, bytes + kFixed, sizeof fixed);
      const auto dotted = [](DWORD high, DWORD low) {
        return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
               std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
      };
      found = fixed.dwSignature == 0xFEEF04BD;
      if (found) {
        file = dotted(fixed.dwFileVersionMS, fixed.dwFileVersionLS);
        product = dotted(fixed.dwProductVersionMS, fixed.dwProductVersionLS);
      }
    }
  }
  FreeLibrary(module);
  return found;
}

SignatureFacts DescribeSignature(const std::string &path, const std::string &certificates) {
  // Generic verification, no user interface, revocation from what this
  // machine has cached only: plant PCs are often offline.
  std::wstring wide = Widen(path);
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  // Points into wide, which therefore has to live through both WinVerifyTrust calls.
  file.pcwszFilePath = wide.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const auto code = static_cast<std::uint32_t>(
      WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data));
  // The verifying call leaves state in data that only a closing call with the same structure
  // releases. Its result is not used; the verdict is already in code.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

  SignatureFacts facts;
  facts.code = code;
  const bool table = !certificates.empty();
  switch (code) {
  case 0:
    facts.status = "valid";
    break;
  case static_cast<std::uint32_t>(TRUST_E_NOSIGNATURE):
  case static_cast<std::uint32_t>(TRUST_E_SUBJECT_FORM_UNKNOWN):
    // A file that does carry a certificate table is not called unsigned when the system finds no
    // signature in it.
    facts.status = table ? "invalid" : "unsigned";
    break;
  case static_cast<std::uint32_t>(TRUST_E_BAD_DIGEST):
  case static_cast<std::uint32_t>(CRYPT_E_HASH_VALUE):
  case static_cast<std::uint32_t>(CRYPT_E_BAD_MSG):
  case static_cast<std::uint32_t>(CRYPT_E_ASN1_BADTAG):
  case static_cast<std::uint32_t>(CRYPT_E_ASN1_CORRUPT):
  case static_cast<std::uint32_t>(CRYPT_E_ASN1_EOD):
  case static_cast<std::uint32_t>(TRUST_E_NO_SIGNER_CERT):
    facts.status = "invalid";
    break;
  default: // untrusted root, revoked, expired without a time stamp, ...
    facts.status = "untrusted";
  }
  // Done whatever the verdict, so facts.signer tells whom the table names, not that the signature
  // holds.
  if (table)
    DescribeSigner(certificates, facts);
  return facts;
}

} // namespace torvane::platform
