// The record of a self-check: what was checked, on which machine, of which
// exact file, signed by whom; as JSON (check-report.schema.json) and as a
// printable page.
#ifndef TORVANE_TOOLS_RECORD_H
#define TORVANE_TOOLS_RECORD_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "tools/check.h"

namespace torvane::tools {

// The files a release's bill of materials lists, with their hashes.
struct Bill {
  struct File {
    std::string name; // relative to the release's root, with "/"
    std::string sha256;
    std::string authenticodeSha256; // empty for a file that is no PE file
  };
  std::string path;
  std::vector<File> files;
};

// False, with error saying why in one line, for a bill that cannot be read
// or is not a CycloneDX bill of materials.
bool ReadBill(const std::string &path, Bill &bill, std::string &error);

// Where a release puts its bill, relative to this program: the archives'
// ../share/doc/Torvane/sbom.cdx.json, the Windows Installer package's
// "Torvane documents/sbom.cdx.json". The first that exists, or nothing.
std::optional<std::string> InstalledBill();

struct Record {
  std::string time; // UTC, ISO 8601
  platform::MachineFacts machine;
  std::string toolVersion;
  std::string toolPath;
  struct Library {
    std::string path;
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256;
    std::optional<std::string> authenticodeSha256;
    std::optional<std::string> fileVersion;
    std::optional<std::string> productVersion;
    std::optional<unsigned> interfaceVersion;
    std::optional<unsigned> plcId;
    platform::SignatureFacts signature;
    std::optional<std::string> sbom;
    std::optional<bool> listed;
  } library;
  std::vector<CheckOutcome> checks;
};

// Describes the library at path (as the host tool was given it) and this
// machine, with the outcomes of the check just run, against the bill where
// there is one.
Record MakeRecord(const std::string &path, const std::vector<CheckOutcome> &checks,
                  const std::optional<Bill> &bill);

std::string RecordJson(const Record &record);
std::string RecordPage(const Record &record);

// Makes room for base.json and base.html beside their places, so that a
// record that cannot be written is told before the check runs. False, with
// error saying why, and nothing left behind, where there is none.
bool PrepareRecord(const std::string &base, std::string &error);

// Writes base.json and base.html, each whole or not at all: each is written
// beside its place first, then moved there. False, with error saying why,
// and neither file left behind, when one cannot be written.
bool WriteRecord(const std::string &base, const Record &record, std::string &error);

} // namespace torvane::tools

#endif
