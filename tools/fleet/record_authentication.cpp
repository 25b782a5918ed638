/*
 * Decides whether a record counts as evidence, from the signature file beside it and the roots
 * read from a PEM file. ReadRecordRoots fills the roots once, and WhyNoEvidence then takes each
 * record through reading, verifying and comparing, stopping at the first reason against it. It
 * needs the seconds that Judge sets in the Checked.
 */
#include "tools/fleet/record_authentication.h"

#include <algorithm>
#include <cctype>

#include "tools/fleet/summary.h"
#include "tools/record/files.h"
#include "tools/record/json_reader.h"

namespace torvane::fleet {

namespace {

// A detached signature with its certificates is a few kilobytes; a
// plant's roots a few certificates.
constexpr std::size_t kSignatureLimit = 64 * 1024;
constexpr std::size_t kRootsLimit = 1 << 20;

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

} // namespace

bool ReadRecordRoots(const std::string &file, RecordRoots &roots, std::string &error) {
  std::string text, identity;
  if (!record::ReadRegularFile(file, kRootsLimit, false, text, identity, error)) {
    error = file + ": " + error;
    return false;
  }
  roots.file = file;
  const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
  // Text between the blocks is skipped. Certificates are appended to what roots already holds, so
  // the caller should pass an empty one.
  for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at)) {
    const std::size_t stop = text.find(end, at);
    // A block without its end line counts as no certificate, so a file cut short is refused, not
    // read in part.
    const std::optional<std::string> der =
        stop == std::string::npos ? std::nullopt
                                  : CertificateOfPem(text.substr(at, stop + end.size() - at));
    if (!der) {
      error = file + ": certificate " + std::to_string(roots.certificates.size() + 1) +
              " is no certificate";
      return false;
    }
    roots.certificates.push_back(*der);
    at = stop + end.size();
  }
  if (roots.certificates.empty()) {
    error = file + ": no PEM certificate in it";
    return false;
  }
  return true;
}

bool NamesMachine(const std::string &dnsName, const std::string &machine) {
  const std::string label = dnsName.substr(0, dnsName.find('.'));
  // A name without a dot is its own label. The sizes are compared before std::equal, which reads
  // as many characters of machine as the label has. PC7.plant.example names pc7 but not pc70.
  return !machine.empty() && label.find('*') == std::string::npos &&
         label.size() == machine.size() &&
         std::equal(label.begin(), label.end(), machine.begin(),
                    [](char a, char b) { return Lower(a) == Lower(b); });
}

std::string SignatureFile(const std::string &record) { return record + ".p7s"; }

std::optional<std::string> WhyNoEvidence(const Checked &checked, const std::string &bytes,
                                         const RecordRoots &roots, std::string &signedBy) {
  std::string signature, identity, error;
  const std::string file = SignatureFile(checked.file);
  if (!record::ReadRegularFile(file, kSignatureLimit, false, signature, identity, error)) {
    // Tells a signature that is there but cannot be read from a record that was never signed.
    std::string present;
    return record::EntryIdentity(file, present, error)
               ? "its signature " + file + " cannot be read: " + error
               : "unsigned: no signature " + file + " beside it";
  }
  if (!checked.seconds)
    return std::string("its time cannot be placed, so neither can its certificate's validity");
  RecordSigner signer;
  if (!VerifyDetachedSignature(bytes, signature, roots, *checked.seconds, signer, error))
    return error;
  const std::string machine = checked.machine.value_or("");
  if (!NamesMachine(signer.dnsName, machine))
    return "signed by the certificate of " + signer.dnsName + " (" + signer.sha256 +
           "), which does not name its machine " + machine;
  // An absent recordSigner equals no digest, so a record that names no signer is refused too.
  if (checked.recordSigner != signer.sha256)
    return "it names its signer " + checked.recordSigner.value_or("(none)") +
           ", not the certificate it is signed with, " + signer.sha256;
  // Written only on success; every refusal leaves signedBy as it was.
  signedBy = "signed by " + signer.subject + ", certificate " + signer.sha256;
  return std::nullopt;
}

} // namespace torvane::fleet
