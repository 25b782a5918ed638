/*
 * Finds the CycloneDX bill of a release, reads it into a Bill and matches digests against the
 * files it lists. BillOfRelease and InstalledBill only give a path, which ReadBill then opens,
 * checks and takes apart. FindByDigest and ToolMatch search the list so filled, and Released
 * judges a match word such as ToolMatch's together with the state of the signature and the bill's
 * signer. An empty digest stands for "not known" and matches no entry.
 */
#include "tools/record/bill.h"

#include <algorithm>

#include "tools/record/digest.h"
#include "tools/record/files.h"
#include "tools/record/json_reader.h"
#include "tools/system/host.h"

namespace torvane::record {

namespace {

// The value of the property of that name in an object's "properties".
std::optional<std::string> Property(const boost::json::value *object, const char *name) {
  // A null object is allowed and has no properties, so callers can pass on a member they did not
  // find without testing it.
  const boost::json::value *properties = object ? Member(*object, "properties") : nullptr;
  if (properties == nullptr || !properties->is_array())
    return std::nullopt;
  // The first property of that name decides; a later one of the same name is not looked at.
  for (const boost::json::value &property : properties->get_array())
    if (StringMember(property, "name") == std::optional<std::string>(name))
      return StringMember(property, "value");
  return std::nullopt;
}

// Anything but an array reads as the shared empty one, so callers can loop over the result
// untested. The reference otherwise points into the object, which must outlive it.
const boost::json::array &ArrayMember(const boost::json::value *object, const char *key) {
  static const boost::json::array none;
  const boost::json::value *member = object ? Member(*object, key) : nullptr;
  return member != nullptr && member->is_array() ? member->get_array() : none;
}

} // namespace

bool ReadBill(const std::string &path, Bill &bill, std::string &error) {
  std::string bytes, identity;
  if (!ReadRegularFile(path, kJsonFileLimit, true, bytes, identity, error)) {
    error = path + ": " + error;
    return false;
  }
  // Replaces whatever the caller's bill held, so nothing of an earlier reading remains. The digest
  // is taken from the same bytes that are parsed below, not from a second reading of the file.
  // After a later failure the bill is only partly filled and must not be used.
  bill = Bill{system::FullPath(path), Sha256Hex(bytes), {}, {}, {}, {}, {}};
  boost::json::value bom;
  if (!ParseJson(bytes, bom, error)) {
    error = path + ": " + error;
    return false;
  }
  if (StringMember(bom, "bomFormat") != std::optional<std::string>("CycloneDX")) {
    error = path + ": not a CycloneDX bill of materials";
    return false;
  }
  // A bill without metadata or a release component is still read; its version, commit or platform
  // then stays empty.
  const boost::json::value *metadata = Member(bom, "metadata");
  const boost::json::value *release = metadata ? Member(*metadata, "component") : nullptr;
  if (release != nullptr)
    bill.version = StringMember(*release, "version");
  bill.commit = Property(release, "torvane:commit");
  bill.platform = Property(metadata, "torvane:platform");
  for (const boost::json::value &component : ArrayMember(&bom, "components")) {
    if (StringMember(component, "type") != std::optional<std::string>("file"))
      continue;
    // A component lacking a name or digest is listed all the same, with empty strings in their
    // place.
    Bill::File file{StringMember(component, "name").value_or(""), "", ""};
    for (const boost::json::value &hash : ArrayMember(&component, "hashes"))
      if (StringMember(hash, "alg") == std::optional<std::string>("SHA-256"))
        file.sha256 = StringMember(hash, "content").value_or("");
    file.authenticodeSha256 = Property(&component, "torvane:authenticode-sha256").value_or("");
    // One signing gives one signer: a bill naming two is no release's.
    const std::optional<std::string> signer = Property(&component, "torvane:signer-sha256");
    // Components that name no signer are passed over: after one signed by A, one without a signer
    // changes nothing, and one signed by B fails the reading.
    if (signer && bill.signerSha256 && *signer != *bill.signerSha256) {
      error = path + ": two signers of its files, " + *bill.signerSha256 + " and " + *signer;
      return false;
    }
    if (signer)
      bill.signerSha256 = signer;
    bill.files.push_back(file);
  }
  return true;
}

std::optional<std::string> BillOfRelease(const std::string &release) {
  if (!IsFolder(release))
    return release;
  const char s = system::kFolderSeparator;
  // The fixed places are tried in this order before any search, so a bill in one of them settles
  // the matter even where others lie deeper.
  for (const std::string &place :
       {release + s + "share" + s + "doc" + s + "Torvane" + s + "sbom.cdx.json",
        release + s + "Torvane documents" + s + "sbom.cdx.json", release + s + "sbom.cdx.json"})
    if (FileExists(place))
      return place;
  // A folder an archive was unpacked into: the one bill below it.
  FolderWalk walk;
  std::string error;
  if (!ListFiles(release, "sbom.cdx.json", walk, error))
    return std::nullopt;
  // The separator in front makes the whole file name count: x/sbom.cdx.json is taken,
  // x/old-sbom.cdx.json is not. The test of the sizes comes first because the subtraction would
  // wrap round for a shorter path.
  const std::string name = std::string(1, s) + "sbom.cdx.json";
  std::vector<std::string> bills;
  for (const std::string &file : walk.files)
    if (file.size() > name.size() &&
        file.compare(file.size() - name.size(), name.size(), name) == 0)
      bills.push_back(file);
  // With two bills below the folder neither is picked, since nothing tells which one is the
  // release's.
  return bills.size() == 1 ? std::optional<std::string>(bills.front()) : std::nullopt;
}

std::optional<std::string> InstalledBill() {
  // Starts from the program's folder, not the working folder, so the answer does not depend on
  // where the tool is run.
  const std::string folder = system::ProgramFolder();
  const char s = system::kFolderSeparator;
  for (const std::string &place :
       {folder + s + ".." + s + "share" + s + "doc" + s + "Torvane" + s + "sbom.cdx.json",
        folder + s + "Torvane documents" + s + "sbom.cdx.json"})
    if (FileExists(place))
      return place;
  return std::nullopt;
}

const Bill::File *FindByDigest(const Bill &bill, const std::string &digest, bool authenticode) {
  const auto found =
      std::find_if(bill.files.begin(), bill.files.end(), [&](const Bill::File &file) {
        // Files that are no PE files have an empty Authenticode digest; without the first test an
        // empty digest would match one of them.
        return !digest.empty() && (authenticode ? file.authenticodeSha256 : file.sha256) == digest;
      });
  // The pointer is into bill.files, and holds only while that bill lives and its list is
  // unchanged.
  return found == bill.files.end() ? nullptr : &*found;
}

const char *ToolMatch(const Bill &bill, const std::optional<std::string> &sha256,
                      const std::optional<std::string> &authenticodeSha256) {
  const auto listed = [&bill](const std::optional<std::string> &digest, bool authenticode) {
    return digest && std::any_of(bill.files.begin(), bill.files.end(), [&](const Bill::File &file) {
             // With "/" in front, a tool at the release's root matches as one in bin/ does, while
             // a name such as my-torvane-host does not.
             const std::string name = "/" + file.name;
             const auto ends = [&name](const std::string &tool) {
               return name.size() >= tool.size() &&
                      name.compare(name.size() - tool.size(), tool.size(), tool) == 0;
             };
             return !digest->empty() &&
                    (authenticode ? file.authenticodeSha256 : file.sha256) == *digest &&
                    (ends("/torvane-host") || ends("/torvane-host.exe"));
           });
  };
  // The exact file is tried first, so a tool that matches by both digests is "file"; "code" is
  // left for one whose bytes differ.
  return listed(sha256, false) ? "file" : listed(authenticodeSha256, true) ? "code" : "none";
}

bool Released(const std::string &match, const std::string &signatureStatus,
              const std::optional<std::string> &releaseSigner) {
  // A "code" match with a "valid" signature passes where the bill names no signer, and fails once
  // it names one, even if that same signer made the signature.
  return match == "file" || (match == "code" && !releaseSigner && signatureStatus == "valid");
}

} // namespace torvane::record
