#include "tools/record/json_writer.h"
#include "tools/record/record.h"
#include "tools/utf.h"

namespace torvane::record {

namespace {

void Signature(JsonWriter &json, const SignatureFacts &signature) {
  json.Key("signature").Open('{');
  json.Key("status").String(signature.status);
  json.Key("code").String(CodeText(signature.code));
  json.Key("message").String(signature.message);
  json.Key("revocation").String(signature.revocation);
  json.Key("signer").String(signature.signer);
  json.Key("signer_sha256").String(signature.signerSha256);
  json.Key("signer_subject").String(signature.signerSubject);
  json.Key("issuer").String(signature.issuer);
  json.Key("timestamp");
  if (signature.timestampTime || signature.timestampAuthority) {
    json.Open('{');
    json.Key("time").String(signature.timestampTime);
    json.Key("authority").String(signature.timestampAuthority);
    json.Close('}');
  } else {
    json.Null();
  }
  json.Close('}');
}

} // namespace

std::string RecordJson(const Record &record) {
  const Record::Library &library = record.library;
  const MachineFacts &machine = record.machine;
  JsonWriter json;
  json.Open('{');
  json.Key("format").String(kRecordFormat);
  json.Key("id").String(record.id);
  json.Key("time").String(UtcText(record.start));
  json.Key("duration_s").Number(record.durationSeconds);
  json.Key("user").String(machine.account);
  json.Key("machine").Open('{');
  json.Key("name").String(machine.name);
  json.Key("os").Open('{');
  json.Key("name").String(machine.osName);
  json.Key("version").String(machine.osVersion);
  json.Key("build").String(machine.osBuild);
  json.Close('}');
  json.Key("architecture").String(machine.architecture);
  json.Key("process").String(kProcessBits);
  json.Key("wow64").Bool(machine.wow64);
  json.Close('}');
  json.Key("tool").Open('{');
  json.Key("version").String(record.tool.version);
  json.Key("platform").String(record.tool.platform);
  json.Key("path").String(record.tool.path);
  json.Key("sha256").String(record.tool.sha256);
  json.Key("listed").Bool(record.tool.listed);
  json.Close('}');
  json.Key("library").Open('{');
  json.Key("path").String(library.path);
  json.Key("given_path").String(library.givenPath);
  json.Key("path_replaced")
      .Bool(tools::ValidUtf8(library.path) != library.path ||
            tools::ValidUtf8(library.givenPath) != library.givenPath);
  json.Key("loaded_path").String(library.loadedPath);
  json.Key("size").Number(library.size);
  json.Key("sha256").String(library.sha256);
  json.Key("authenticode_sha256").String(library.authenticodeSha256);
  json.Key("file_version").String(library.fileVersion);
  json.Key("product_version").String(library.productVersion);
  json.Key("interface_version").Number(library.interfaceVersion);
  json.Key("plc_id").Number(library.plcId);
  Signature(json, library.signature);
  json.Key("release").Open('{');
  json.Key("sbom").String(library.sbom);
  json.Key("sbom_sha256").String(library.sbomSha256);
  json.Key("version").String(library.releaseVersion);
  json.Key("commit").String(library.releaseCommit);
  json.Key("platform").String(library.releasePlatform);
  json.Key("match").String(library.match);
  json.Key("listed").Bool(library.listed);
  json.Key("name").String(library.releaseName);
  json.Close('}');
  json.Close('}');
  if (const std::optional<Record::HostCopy> &copy = record.hostCopy) {
    json.Key("host_copy").Open('{');
    json.Key("path").String(copy->path);
    json.Key("sha256").String(copy->sha256);
    json.Key("placement").String(copy->placement);
    json.Key("staged").String(copy->staged);
    json.Close('}');
  }
  json.Key("reasons").Open('{');
  for (const auto &[field, why] : record.reasons)
    json.Key(field).String(why);
  json.Close('}');
  json.Key("checks").Open('[');
  for (const tools::CheckOutcome &check : record.checks) {
    json.Open('{');
    json.Key("name").String(check.name);
    json.Key("passed").Bool(check.passed);
    json.Key("detail").String(check.passed ? std::nullopt
                                           : std::optional<std::string>(check.detail));
    json.Close('}');
  }
  json.Close(']');
  const std::size_t failed = FailedChecks(record);
  json.Key("passed").Number(static_cast<std::uint64_t>(record.checks.size() - failed));
  json.Key("failed").Number(static_cast<std::uint64_t>(failed));
  json.Key("verdict").String(Passes(record) ? "pass" : "fail");
  json.Key("qualified").Bool(Qualified(record));
  json.Close('}');
  return json.Take();
}

} // namespace torvane::record
