// The release's bill of materials, as far as the record compares a file
// with it: each shipped file's name and digests.
#ifndef TORVANE_TOOLS_RECORD_BILL_H
#define TORVANE_TOOLS_RECORD_BILL_H

#include <optional>
#include <string>
#include <vector>

namespace torvane::record {

struct Bill {
  struct File {
    std::string name; // relative to the release's root, with "/"
    std::string sha256;
    std::string authenticodeSha256; // empty for a file that is no PE file
  };
  std::string path;
  std::optional<std::string> sha256;  // of the bill's own file
  std::optional<std::string> version; // the release it describes, as the bill gives it
  std::optional<std::string> commit;
  std::optional<std::string> platform;
  std::vector<File> files;
};

// False, with error saying why in one line, for a bill that cannot be read
// or is not a CycloneDX bill of materials.
bool ReadBill(const std::string &path, Bill &bill, std::string &error);

// Where a release puts its bill, relative to this program: the archives'
// ../share/doc/Torvane/sbom.cdx.json, the Windows Installer package's
// "Torvane documents/sbom.cdx.json". The first that exists, or nothing.
std::optional<std::string> InstalledBill();

// The bill of a release given as its bill or as its unpacked folder: the
// folder's share/doc/Torvane/sbom.cdx.json, "Torvane documents/sbom.cdx.json"
// or sbom.cdx.json, or else the one file of that name below it; nothing
// where there is none, or more than one.
std::optional<std::string> BillOfRelease(const std::string &release);

// The bill's file with this digest, whatever its name: its Authenticode
// SHA-256 for a PE file's digest, its SHA-256 otherwise; null for none.
const Bill::File *FindByDigest(const Bill &bill, const std::string &digest, bool authenticode);

// Whether the bill lists the tool (torvane-host, torvane-host.exe) with
// this SHA-256.
bool ListsTheTool(const Bill &bill, const std::string &sha256);

} // namespace torvane::record

#endif
