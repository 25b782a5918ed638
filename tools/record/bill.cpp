#include "tools/record/bill.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <sstream>

#include "platform/host.h"
#include "tools/record/files.h"

namespace torvane::record {

bool ReadBill(const std::string &path, Bill &bill, std::string &error) {
  using boost::property_tree::ptree;
  std::string bytes;
  if (!ReadWholeFile(path, bytes, error)) {
    error = path + ": " + error;
    return false;
  }
  bill = Bill{platform::FullPath(path), {}};
  try {
    std::istringstream in(bytes);
    ptree bom;
    boost::property_tree::read_json(in, bom);
    if (bom.get<std::string>("bomFormat", "") != "CycloneDX") {
      error = path + ": not a CycloneDX bill of materials";
      return false;
    }
    // get_child answers its default by reference: one that outlives the loops.
    const ptree none;
    for (const auto &[ignored, component] : bom.get_child("components", none)) {
      if (component.get<std::string>("type", "") != "file")
        continue;
      Bill::File file{component.get<std::string>("name", ""), "", ""};
      for (const auto &[unused, hash] : component.get_child("hashes", none))
        if (hash.get<std::string>("alg", "") == "SHA-256")
          file.sha256 = hash.get<std::string>("content", "");
      for (const auto &[unused, property] : component.get_child("properties", none))
        if (property.get<std::string>("name", "") == "torvane:authenticode-sha256")
          file.authenticodeSha256 = property.get<std::string>("value", "");
      bill.files.push_back(file);
    }
  } catch (const boost::property_tree::json_parser_error &e) {
    error = path + ":" + std::to_string(e.line()) + ": not JSON: " + e.message();
    return false;
  }
  return true;
}

std::optional<std::string> InstalledBill() {
  const std::string folder = platform::ProgramFolder();
  const char s = platform::kFolderSeparator;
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
        return !digest.empty() && (authenticode ? file.authenticodeSha256 : file.sha256) == digest;
      });
  return found == bill.files.end() ? nullptr : &*found;
}

} // namespace torvane::record
