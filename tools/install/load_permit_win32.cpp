// The load permit on Windows: the file read held, its protection and the bill judged.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <optional>

#include "tools/install/load_permit.h"
#include "tools/install/protection_win32.h"
#include "tools/record/bill.h"
#include "tools/record/digest.h"
#include "tools/record/files.h"
#include "tools/record/pe_file.h"
#include "tools/system/utf16_win32.h"
#include "tools/system/windows_error_win32.h"

namespace torvane::install {

namespace {

using system::WindowsErrorText;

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

// What tells the file a handle reaches from any other.
std::optional<std::string> Identity(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information))
    return std::nullopt;
  return std::to_string(information.dwVolumeSerialNumber) + ":" +
         std::to_string(information.nFileIndexHigh) + ":" +
         std::to_string(information.nFileIndexLow);
}

} // namespace

LoadPermit::LoadPermit(const std::string &path) : path_(path) {
  LoadFacts facts;
  facts.elevated = RunsElevated();
  if (!facts.elevated)
    return;
  HANDLE held = nullptr;
  std::string bytes, error;
  if (!ReadHeld(path, held, bytes, error)) {
    facts.readError = error;
  } else {
    const std::vector<Protection> chain = ProtectionChain(path);
    facts.otherWriters = OtherWriters(chain, RunningSid());
    facts.withdrawing = WithdrawingCommand(chain, RunningSid());
    record::Bill bill;
    if (const std::optional<std::string> found = record::InstalledBill();
        !facts.otherWriters.empty() && found && record::ReadBill(*found, bill, error)) {
      facts.bill = *found;
      facts.listed = Listed(bill, bytes);
    }
  }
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

std::unique_ptr<system::SharedLibrary> LoadPermit::Load(std::string &error) const {
  if (!allowed()) {
    error = why();
    return nullptr;
  }
  auto library = std::make_unique<system::SharedLibrary>(path_, error);
  if (!*library)
    return nullptr;
  if (held_ == nullptr)
    return library;
  // The handle keeps the file's bytes and name; the loader must have mapped
  // that file, not another put in a folder's place meanwhile.
  std::string mapped;
  const std::optional<std::string> held = Identity(static_cast<HANDLE>(held_));
  if (held && record::FileIdentity(library->FileName(), mapped) && mapped == *held)
    return library;
  error = "the loader mapped " + library->FileName() + ", not the file read and judged";
  return nullptr;
}

} // namespace torvane::install
