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
  // The certificate (SHA-256 fingerprint) that signed the files of a
  // signed release, as its own bill gives it (torvane:signer-sha256);
  // nothing for an unsigned build's bill.
  std::optional<std::string> signerSha256;
  std::vector<File> files;
};

// False, with error saying why in one line, for a bill that cannot be read,
// is not a CycloneDX bill of materials, or names more than one signer.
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

// How the tool stands to the bill's entries for it (a name ending
// /torvane-host or /torvane-host.exe), judged as the library is: "file"
// where one has its SHA-256, "code" where only its Authenticode SHA-256
// (the released tool, signed differently), "none" where neither.
const char *ToolMatch(const Bill &bill, const std::optional<std::string> &sha256,
                      const std::optional<std::string> &authenticodeSha256);

// Whether a file so matched ("file", "code", "none") is the release's: the
// released file; or, against an unsigned build's bill (no releaseSigner), the released code
// under a valid signature. Against a signed release's bill only its exact
// bytes are: the same code under any other signature, or none, is not.
bool Released(const std::string &match, const std::string &signatureStatus,
              const std::optional<std::string> &releaseSigner);

} // namespace torvane::record

#endif
