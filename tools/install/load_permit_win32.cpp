#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <optional>

#include "platform/utf16_win32.h"
#include "platform/windows_error_win32.h"
#include "tools/install/accounts_win32.h"
#include "tools/install/load_permit.h"
#include "tools/record/bill.h"
#include "tools/record/digest.h"
#include "tools/record/files.h"
#include "tools/record/pe_file.h"

namespace torvane::install {

namespace {

using platform::Narrow;
using platform::WindowsErrorText;

struct LocalFreeDeleter {
  void operator()(void *memory) const { LocalFree(memory); }
};

Protection Read(const std::string &path, Protection::Role role) {
  Protection step;
  step.path = path;
  step.role = role;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = ReadSecurity(path, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                   &owner, &dacl, &descriptor);
  if (error != ERROR_SUCCESS) {
    step.unread = WindowsErrorText(error);
    return step;
  }
  const std::unique_ptr<void, LocalFreeDeleter> held(descriptor);
  step.owner = Describe(owner);
  step.noDacl = dacl == nullptr;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void *ace = nullptr;
    if (!GetAce(dacl, i, &ace))
      continue;
    const auto *header = static_cast<const ACE_HEADER *>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
      continue;
    auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
    const bool inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    // Named only where it may be named in a line.
    step.allowed.push_back(
        {Describe(&allowed->SidStart, !inheritOnly && MayChange(role, allowed->Mask)),
         allowed->Mask, inheritOnly});
  }
  return step;
}

// The file, its folder and each folder above, to the root.
std::vector<Protection> ProtectionChain(const std::string &path) {
  std::vector<Protection> chain{Read(path, Protection::Role::kFile)};
  std::string folder = path;
  Protection::Role role = Protection::Role::kFolder;
  for (std::size_t end; (end = folder.find_last_of("\\/")) != std::string::npos;) {
    folder.resize(end);
    // A drive's root is "C:\", not "C:".
    const bool root = folder.size() == 2 && folder[1] == ':';
    chain.push_back(Read(root ? folder + "\\" : folder, role));
    role = Protection::Role::kAbove;
    if (root)
      break;
  }
  return chain;
}

// The file's bytes through a handle that others may read but neither write
// nor delete; the handle is left open in held.
bool ReadHeld(const std::string &path, HANDLE &held, std::string &bytes, std::string &error) {
  held = CreateFileW(record::WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    held = nullptr;
    error = WindowsErrorText(GetLastError());
    return false;
  }
  char buffer[1 << 16];
  DWORD got = 0;
  BOOL read;
  while ((read = ReadFile(held, buffer, sizeof buffer, &got, nullptr)) && got > 0)
    bytes.append(buffer, got);
  if (!read)
    error = WindowsErrorText(GetLastError());
  return read != 0;
}

// Whether the bill lists the bytes: a PE file by the digest Authenticode
// signs, which signing leaves as it was; anything else by its SHA-256.
bool Listed(const record::Bill &bill, const std::string &bytes) {
  const record::PeFile pe = record::ReadPeFile(bytes);
  if (pe.kind == record::PeFile::Kind::kPe && pe.authenticodeSha256)
    return record::FindByDigest(bill, *pe.authenticodeSha256, true) != nullptr;
  const std::optional<std::string> sha256 = record::Sha256Hex(bytes);
  return sha256 && record::FindByDigest(bill, *sha256, false) != nullptr;
}

} // namespace

LoadPermit::LoadPermit(const std::string &path) {
  LoadFacts facts;
  facts.elevated = RunsElevated();
  // Where there is no file, there is nothing to load: the load fails and
  // says so.
  if (!facts.elevated ||
      GetFileAttributesW(record::WidePath(path).c_str()) == INVALID_FILE_ATTRIBUTES)
    return;
  facts.otherWriters = OtherWriters(ProtectionChain(path), RunningSid());
  if (facts.otherWriters.empty())
    return;
  record::Bill bill;
  std::string error;
  if (const std::optional<std::string> found = record::InstalledBill();
      found && record::ReadBill(*found, bill, error))
    facts.bill = *found;
  HANDLE held = nullptr;
  std::string bytes;
  if (facts.bill && !ReadHeld(path, held, bytes, error))
    facts.readError = error;
  else if (facts.bill)
    facts.listed = Listed(bill, bytes);
  decision_ = DecideLoad(facts);
  if (decision_.way == LoadWay::kLoadHeld)
    held_ = held;
  else if (held != nullptr)
    CloseHandle(held);
}

LoadPermit::~LoadPermit() {
  if (held_ != nullptr)
    CloseHandle(static_cast<HANDLE>(held_));
}

} // namespace torvane::install
