#include <cstdint>

#include "tools/fleet/summary.h"
#include "tools/record/html.h"
#include "tools/record/json_writer.h"

namespace torvane::fleet {

namespace {

using record::HtmlEscaped;
using record::JsonWriter;

void Strings(JsonWriter &json, const std::vector<std::string> &strings) {
  json.Open('[');
  for (const std::string &text : strings)
    json.String(text);
  json.Close(']');
}

std::uint64_t Count(std::size_t count) { return static_cast<std::uint64_t>(count); }

// A CSV field: quoted where it holds a comma, a quote or a line break.
std::string Field(const std::string &text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos)
    return text;
  std::string quoted = "\"";
  for (const char c : text)
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

} // namespace

std::string SummaryJson(const Summary &summary) {
  JsonWriter json;
  json.Open('{');
  json.Key("format").String("torvane-fleet-summary/1");
  json.Key("machines").Open('[');
  for (const Machine &machine : summary.machines) {
    const Checked &latest = machine.latest;
    json.Open('{');
    json.Key("name").String(latest.machine);
    json.Key("latest").Open('{');
    json.Key("file").String(latest.file);
    json.Key("time").String(latest.time);
    json.Key("verdict").String(latest.verdict);
    json.Key("failed_checks");
    Strings(json, latest.failedChecks);
    json.Key("library").Open('{');
    json.Key("path").String(latest.path);
    json.Key("file_version").String(latest.fileVersion);
    json.Key("sha256").String(latest.sha256);
    json.Key("authenticode_sha256").String(latest.authenticodeSha256);
    json.Key("signature").Open('{');
    json.Key("status").String(latest.signatureStatus);
    json.Key("signer").String(latest.signer);
    json.Close('}');
    json.Key("listed").Bool(latest.listed);
    json.Key("release_name").String(latest.releaseName);
    json.Close('}');
    json.Close('}');
    json.Key("older_records").Number(Count(machine.olderRecords));
    json.Key("attention");
    Strings(json, machine.attention);
    json.Close('}');
  }
  json.Close(']');
  const Summary::Totals &totals = summary.totals;
  json.Key("totals").Open('{');
  json.Key("machines").Number(Count(totals.machines));
  json.Key("passing").Number(Count(totals.passing));
  json.Key("failing").Number(Count(totals.failing));
  json.Key("not_listed").Number(Count(totals.notListed));
  json.Key("not_validly_signed").Number(Count(totals.notValidlySigned));
  json.Key("library_digests").Number(Count(totals.libraryDigests));
  json.Key("library_versions").Number(Count(totals.libraryVersions));
  json.Close('}');
  json.Key("inputs_skipped").Open('[');
  for (const Skipped &skipped : summary.skipped) {
    json.Open('{');
    json.Key("file").String(skipped.file);
    json.Key("why").String(skipped.why);
    json.Close('}');
  }
  json.Close(']');
  json.Close('}');
  return json.str();
}

std::string SummaryPage(const Summary &summary) {
  const Summary::Totals &totals = summary.totals;
  std::string page = std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta "
                                 "charset=\"utf-8\">\n<title>Torvane fleet summary</title>\n"
                                 "<style>\n") +
                     record::kPageStyle +
                     "tr.attention td { background: #fde8e8; font-weight: bold; }\n"
                     "table.machines th { width: auto; font-weight: bold; color: #000; }\n"
                     "</style>\n</head>\n<body>\n";
  const bool sound = FleetHolds(summary);
  std::size_t marked = 0;
  for (const Machine &machine : summary.machines)
    marked += machine.attention.empty() ? 0 : 1;
  page += std::string("<p class=\"verdict ") + (sound ? "pass\">" : "fail\">") +
          std::to_string(totals.machines) + " machines" +
          (marked > 0 ? ", " + std::to_string(marked) + " need attention" : std::string()) +
          "</p>\n";
  page += "<h2>Totals</h2>\n<table>\n";
  const auto total = [&page](const char *label, const char *key, std::size_t value) {
    page += std::string("<tr data-total=\"") + key + "\"><th>" + label + "</th><td>" +
            std::to_string(value) + "</td></tr>\n";
  };
  total("Machines", "machines", totals.machines);
  total("Passing", "passing", totals.passing);
  total("Failing", "failing", totals.failing);
  total("Not listed in the release's bill, or not compared", "not_listed", totals.notListed);
  total("Not validly signed where others are", "not_validly_signed", totals.notValidlySigned);
  total("Distinct libraries (SHA-256)", "library_digests", totals.libraryDigests);
  total("Distinct file versions", "library_versions", totals.libraryVersions);
  total("Files skipped", "inputs_skipped", summary.skipped.size());
  page += "</table>\n<h2>Machines</h2>\n<table class=\"machines\">\n"
          "<tr><th>Machine</th><th>Latest check (UTC)</th><th>Verdict</th><th>Listed</th>"
          "<th>Signature</th><th>Library SHA-256</th><th>Older records</th>"
          "<th>Needs attention</th></tr>\n";
  for (const Machine &machine : summary.machines) {
    const Checked &latest = machine.latest;
    page += std::string("<tr") + (machine.attention.empty() ? "" : " class=\"attention\"") +
            "><td>" + HtmlEscaped(latest.machine) + "</td><td>" + HtmlEscaped(latest.time) +
            "</td><td>" + HtmlEscaped(latest.verdict) + "</td><td>" + ListedWords(latest.listed) +
            "</td><td>" + HtmlEscaped(latest.signatureStatus) +
            (latest.signer ? ", " + HtmlEscaped(*latest.signer) : std::string()) +
            "</td><td class=\"hash\">" + HtmlEscaped(latest.sha256.value_or("not hashed")) +
            "</td><td>" + std::to_string(machine.olderRecords) + "</td><td>" +
            HtmlEscaped(machine.attention.empty() ? "" : "! " + Joined(machine.attention, "; ")) +
            "</td></tr>\n";
  }
  page += "</table>\n";
  if (!summary.skipped.empty()) {
    page += "<h2>Files skipped</h2>\n<table>\n";
    for (const Skipped &skipped : summary.skipped)
      page += "<tr><th>" + HtmlEscaped(skipped.file) + "</th><td>" + HtmlEscaped(skipped.why) +
              "</td></tr>\n";
    page += "</table>\n";
  }
  page += "<h2>Sign-off</h2>\n<table class=\"sign\">\n"
          "<tr><th>Performed by</th><td></td></tr>\n"
          "<tr><th>Reviewed by</th><td></td></tr>\n"
          "<tr><th>Date</th><td></td></tr>\n"
          "<tr><th>Signature</th><td></td></tr>\n"
          "</table>\n</body>\n</html>\n";
  return page;
}

std::string SummaryCsv(const Summary &summary) {
  std::string csv = "machine,time,verdict,failed_checks,path,file_version,sha256,"
                    "authenticode_sha256,signature_status,signer,listed,release_name,"
                    "older_records,attention\r\n";
  for (const Machine &machine : summary.machines) {
    const Checked &latest = machine.latest;
    const std::string fields[] = {latest.machine,
                                  latest.time,
                                  latest.verdict,
                                  Joined(latest.failedChecks, "; "),
                                  latest.path,
                                  latest.fileVersion.value_or(""),
                                  latest.sha256.value_or(""),
                                  latest.authenticodeSha256.value_or(""),
                                  latest.signatureStatus,
                                  latest.signer.value_or(""),
                                  latest.listed ? (*latest.listed ? "true" : "false") : "",
                                  latest.releaseName.value_or(""),
                                  std::to_string(machine.olderRecords),
                                  Joined(machine.attention, "; ")};
    std::vector<std::string> row;
    for (const std::string &field : fields)
      row.push_back(Field(field));
    csv += Joined(row, ",") + "\r\n";
  }
  return csv;
}

} // namespace torvane::fleet
