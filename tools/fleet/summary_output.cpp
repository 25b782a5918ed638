/*
 * Turns a finished Summary into its three outputs, JSON, a printable HTML page and CSV, each built
 * in memory and returned as one string. The three writers only read the Summary and share no
 * state, so they can be called in any order. The JSON is the fullest, with the hash of each file
 * read; the page gives totals, machine rows and the files passed over; the CSV has the machine
 * rows alone. Text from records is made fit for each format as it is written: by HtmlEscaped for
 * the page, by CsvField for the CSV, by the JSON values for the JSON. An absent value stays apart
 * from a false or a zero: null in JSON, an empty field in CSV, words or nothing on the page.
 */
#include <cstdint>
#include <cstdio>

#include "tools/fleet/summary.h"
#include "tools/record/html.h"
#include "tools/record/json_text.h"
#include "tools/utf.h"

namespace torvane::fleet {

namespace {

using record::HtmlEscaped;
using record::Nullable;
namespace json = boost::json;

// An empty list gives an empty array, never null, so a reader can loop over it without a test.
json::array Strings(const std::vector<std::string> &strings) {
  return json::array(strings.begin(), strings.end());
}

// The count becomes an unsigned 64-bit value, so it is written as a JSON integer whatever type
// std::size_t is on the platform.
json::value Count(std::size_t count) { return static_cast<std::uint64_t>(count); }

// Serves the four lists of files with a reason: skipped, set aside, left out and second names.
// Their entries therefore have one shape, and a member added here appears in all four.
json::value PassedJson(const Passed &passed) {
  // Boost.JSON makes an object of a braced list only where each element is a pair that starts with
  // a string; otherwise the list becomes an array. The nested lists below rely on the same rule.
  return {{"file", passed.file}, {"why", passed.why}};
}

// One row of the machines array: the row's own name and path, its latest record nested under
// "latest", and its marks. The host's copy, newerSetAside and pendingStaged have no member of
// their own here, so a reader learns of them only from what the attention texts say.
json::value MachineJson(const Machine &machine) {
  const Checked &latest = machine.latest;
  // Nullable writes an absent optional as null, so the keys are the same in each row. The listings
  // go out by ListingKey, the fixed keys the CSV uses too, not by the words shown on the page.
  return {{"name", machine.name},
          {"library_path", machine.libraryPath},
          {"latest",
           {{"file", latest.file},
            {"file_sha256", latest.fileSha256},
            {"format", latest.format},
            {"id", Nullable(latest.id)},
            {"time", latest.time},
            {"verdict", latest.verdict},
            {"failed_checks", Strings(latest.failedChecks)},
            {"inconsistencies", Strings(latest.inconsistencies)},
            {"authentication", latest.authentication},
            {"tool",
             {{"sha256", Nullable(latest.toolSha256)},
              {"authenticode_sha256", Nullable(latest.toolAuthenticodeSha256)},
              {"signature_status", Nullable(latest.toolSignatureStatus)},
              {"signer_sha256", Nullable(latest.toolSignerSha256)},
              {"match", ListingKey(latest.toolListing)},
              {"listed", Nullable(latest.toolListed)}}},
            {"library",
             {{"file_version", Nullable(latest.fileVersion)},
              {"sha256", Nullable(latest.sha256)},
              {"authenticode_sha256", Nullable(latest.authenticodeSha256)},
              {"signature",
               {{"status", latest.signatureStatus},
                {"signer", Nullable(latest.signer)},
                {"signer_sha256", Nullable(latest.signerSha256)}}},
              {"listing", ListingKey(latest.listing)},
              {"release_name", Nullable(latest.releaseName)},
              {"qualified", Nullable(latest.qualified)}}}}},
          {"older_records", Count(machine.olderRecords)},
          {"attention", Strings(machine.attention)}};
}

// What the summary was judged against, in words.
std::string ReleaseWords(const Summary &summary) {
  // This return also guards the dereference below: release is empty when nothing was given to
  // compare with.
  if (!summary.release)
    return "nothing was compared with a release (no --release)";
  const record::Bill &bill = *summary.release;
  return "judged against the release " + bill.version.value_or("(no version)") + ", " +
         bill.platform.value_or("(no platform)") + ", commit " +
         bill.commit.value_or("(none given)") + ": bill " + bill.path + ", SHA-256 " +
         bill.sha256.value_or("(not computed)");
}

} // namespace

// The steps depend on their order. ConsoleText goes first, so the test for a formula sees the
// character that will really stand first, and no line break is left that would need quoting. The
// apostrophe goes in before the quoting, so it ends up inside the quotes. For example, =A1,"x"
// becomes '=A1,"x" and then "'=A1,""x""".
std::string CsvField(const std::string &text) {
  std::string field = tools::ConsoleText(text);
  // The test for empty must come first, since front() on an empty string is undefined. A plain
  // negative number is marked as well: -5 becomes '-5.
  if (!field.empty() && std::string("=+-@").find(field.front()) != std::string::npos)
    field.insert(0, 1, '\'');
  if (field.find_first_of(",\"") == std::string::npos)
    return field;
  // Inside a quoted field a quote is written twice, as RFC 4180 asks; other characters are copied
  // as they are.
  std::string quoted = "\"";
  for (const char c : field)
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string SummaryJson(const Summary &summary) {
  // Row by row: a fleet's summary held as one value takes several times
  // the text it prints.
  std::string out;
  // The root object writes its text into out as members are added, so members appear in the order
  // of the calls below.
  record::IndentedObject root(out);
  // Must stay the first member: kSummaryStart, by which a summary's JSON is known, expects
  // "format" right after the opening brace.
  root.Member("format", kSummaryFormat);
  root.Member("made", json::string_view(summary.made));
  root.Member("tool", {{"version", summary.toolVersion}, {"sha256", Nullable(summary.toolSha256)}});
  root.Member("folders", Strings(summary.folders));
  // A default json::value is null, and that is what "release" holds when no bill was given.
  json::value release;
  if (const auto &bill = summary.release)
    release = {{"sbom", bill->path},
               {"sha256", Nullable(bill->sha256)},
               {"version", Nullable(bill->version)},
               {"commit", Nullable(bill->commit)},
               {"platform", Nullable(bill->platform)}};
  root.Member("release", release);
  root.Member("compared", json::string_view(ReleaseWords(summary)));
  root.Member("authentication", {{"record_roots", Nullable(summary.recordRoots)},
                                 {"words", summary.authenticationWords}});
  root.Member("reference_signer", {{"sha256", Nullable(summary.referenceSigner)},
                                   {"words", summary.referenceSignerWords}});
  // MachineJson is called to make the value of a row, so the rows need not be gathered into one
  // large array first.
  root.Array("machines", summary.machines, MachineJson);
  const Summary::Totals &totals = summary.totals;
  // Without a release nothing can be qualified or not, so these two totals are null. A 0 here
  // means that a comparison was made and found none.
  const auto compared = [&summary](std::size_t count) {
    return summary.release ? Count(count) : json::value(nullptr);
  };
  root.Member("totals", {{"machines", Count(totals.machines)},
                         {"passing", Count(totals.passing)},
                         {"failing", Count(totals.failing)},
                         {"inconsistent", Count(totals.inconsistent)},
                         {"qualified", compared(totals.qualified)},
                         {"not_qualified", compared(totals.notQualified)},
                         {"not_validly_signed", Count(totals.notValidlySigned)},
                         {"library_digests", Count(totals.libraryDigests)},
                         {"library_versions", Count(totals.libraryVersions)}});
  root.Array("inputs", summary.inputs, [](const Input &input) -> json::value {
    return {{"file", input.file}, {"sha256", input.sha256}};
  });
  root.Array("inputs_skipped", summary.skipped, PassedJson);
  root.Array("set_aside", summary.setAside, PassedJson);
  root.Array("left_out", summary.leftOut, PassedJson);
  root.Array("second_names", summary.secondNames, PassedJson);
  // Ends the object, so it must come after the last member and before out is returned.
  root.Close();
  return out;
}

std::string SummaryPage(const Summary &summary) {
  const Summary::Totals &totals = summary.totals;
  // The page's own rules follow record::kPageStyle because, at equal specificity, the later CSS
  // rule wins.
  std::string page = std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta "
                                 "charset=\"utf-8\">\n<title>Torvane fleet summary, " +
                                 HtmlEscaped(summary.made) + "</title>\n<style>\n") +
                     record::kPageStyle +
                     "@page { size: A4 landscape; }\n"
                     "tr.attention td { background: #fde8e8; font-weight: bold; }\n"
                     "table.machines { table-layout: auto; font-size: 8pt; }\n"
                     "table.machines th { width: auto; font-weight: bold; color: #000; }\n"
                     "</style>\n</head>\n<body>\n";
  // Decides only the pass or fail class of the headline. It comes from FleetHolds and not from the
  // count of marked rows, which is zero for a fleet without rows although such a fleet does not
  // hold.
  const bool sound = FleetHolds(summary);
  std::size_t marked = 0;
  // Counts rows, not names: a machine with two library paths, both marked, adds 2.
  for (const Machine &machine : summary.machines)
    marked += machine.attention.empty() ? 0 : 1;
  page += "<h1>Torvane fleet summary</h1>\n";
  page += std::string("<p class=\"verdict ") + (sound ? "pass\">" : "fail\">") +
          std::to_string(totals.machines) + " machines" +
          (marked > 0 ? ", " + std::to_string(marked) + " need attention" : std::string()) +
          "</p>\n";
  page += "<p class=\"authentication\">" + HtmlEscaped(summary.authenticationWords) +
          (summary.setAside.empty()
               ? std::string()
               : "; " + std::to_string(summary.setAside.size()) + " set aside as no evidence") +
          "</p>\n";
  page += "<p class=\"release\">" + HtmlEscaped(ReleaseWords(summary)) + "; " +
          HtmlEscaped(summary.referenceSignerWords) + ".</p>\n";
  page += "<table>\n<tr><th>Made (UTC)</th><td>" + HtmlEscaped(summary.made) +
          "</td></tr>\n<tr><th>By</th><td>torvane-host " + HtmlEscaped(summary.toolVersion) +
          ", SHA-256 <span class=\"hash\">" +
          HtmlEscaped(summary.toolSha256.value_or("(not computed)")) +
          "</span></td></tr>\n<tr><th>From</th><td class=\"path\">" +
          HtmlEscaped(Joined(summary.folders, "; ")) + "</td></tr>\n<tr><th>Inputs</th><td>" +
          std::to_string(summary.inputs.size()) +
          " files, each with its SHA-256 in the summary's JSON</td></tr>\n</table>\n";
  page += "<h2>Totals</h2>\n<table>\n";
  // Label, key and value go in unescaped, so pass only literals and numbers. The key is the name
  // the JSON uses: its totals member or, for the last two, the array whose length is shown. A
  // script can thus find a figure by data-total whatever its label says.
  const auto total = [&page](const char *label, const char *key, const std::string &value) {
    page += std::string("<tr data-total=\"") + key + "\"><th>" + label + "</th><td>" + value +
            "</td></tr>\n";
  };
  const auto number = [](std::size_t value) { return std::to_string(value); };
  const std::string uncompared = "not compared";
  total("Machines", "machines", number(totals.machines));
  total("Passing", "passing", number(totals.passing));
  total("Failing", "failing", number(totals.failing));
  total("Inconsistent records", "inconsistent", number(totals.inconsistent));
  total("Qualified", "qualified", summary.release ? number(totals.qualified) : uncompared);
  total("Not qualified", "not_qualified",
        summary.release ? number(totals.notQualified) : uncompared);
  total("Not validly signed where others are", "not_validly_signed",
        number(totals.notValidlySigned));
  total("Distinct libraries (SHA-256)", "library_digests", number(totals.libraryDigests));
  total("Distinct file versions", "library_versions", number(totals.libraryVersions));
  total("Files skipped", "inputs_skipped", number(summary.skipped.size()));
  total("Records set aside", "set_aside", number(summary.setAside.size()));
  page += "</table>\n<h2>Machines</h2>\n<table class=\"machines\">\n"
          "<tr><th>Machine</th><th>Library path</th><th>Latest check (UTC)</th><th>Verdict</th>"
          "<th>Release</th><th>Signature</th><th>Library SHA-256</th><th>Record</th>"
          "<th>Authenticated</th><th>Older records</th><th>Needs attention</th></tr>\n";
  for (const Machine &machine : summary.machines) {
    const Checked &latest = machine.latest;
    // Three outcomes: nothing where the record was not compared, otherwise ", qualified" or ", not
    // qualified" after the listing's words.
    const std::string qualified =
        latest.qualified ? (*latest.qualified ? ", qualified" : ", not qualified") : "";
    // Cells must keep the order of the header row above. What comes from a record is escaped; only
    // the listing's words, the qualified text and the count go in as they are. A marked row has
    // both the attention class and a leading "! " in its last cell, so the mark still shows where
    // backgrounds are not printed.
    page += std::string("<tr") + (machine.attention.empty() ? "" : " class=\"attention\"") +
            "><td>" + HtmlEscaped(machine.name) + "</td><td class=\"path\">" +
            HtmlEscaped(machine.libraryPath) + "</td><td>" + HtmlEscaped(latest.time) +
            "</td><td>" + HtmlEscaped(latest.verdict) + "</td><td>" + ListingWords(latest.listing) +
            qualified + "</td><td>" + HtmlEscaped(latest.signatureStatus) +
            (latest.signer ? ", " + HtmlEscaped(*latest.signer) : std::string()) +
            "</td><td class=\"hash\">" + HtmlEscaped(latest.sha256.value_or("not hashed")) +
            "</td><td class=\"path\">" + HtmlEscaped(latest.file) +
            (latest.id ? "<br>" + HtmlEscaped(*latest.id) : std::string()) + "</td><td>" +
            HtmlEscaped(latest.authentication) + "</td><td>" +
            std::to_string(machine.olderRecords) + "</td><td>" +
            HtmlEscaped(machine.attention.empty() ? "" : "! " + Joined(machine.attention, "; ")) +
            "</td></tr>\n";
  }
  page += "</table>\n";
  // Each file passed over, each left out and each other name of a file
  // read, by name and why.
  const auto passedOver = [&page](const char *title, const std::vector<Passed> &files) {
    // An empty list leaves out its heading too, so the page shows a section only where there is
    // something to list.
    if (files.empty())
      return;
    page += std::string("<h2>") + title + "</h2>\n<table>\n";
    for (const Passed &passed : files)
      page += "<tr><th>" + HtmlEscaped(passed.file) + "</th><td>" + HtmlEscaped(passed.why) +
              "</td></tr>\n";
    page += "</table>\n";
  };
  passedOver("Files skipped", summary.skipped);
  passedOver("Records set aside: no evidence, counted for no machine and against none",
             summary.setAside);
  passedOver("Files left out", summary.leftOut);
  passedOver("Other names of files read", summary.secondNames);
  page += "<h2>Sign-off</h2>\n<table class=\"sign\">\n"
          "<tr><th>Performed by</th><td></td></tr>\n"
          "<tr><th>Reviewed by</th><td></td></tr>\n"
          "<tr><th>Date</th><td></td></tr>\n"
          "<tr><th>Signature</th><td></td></tr>\n"
          "</table>\n</body>\n</html>\n";
  return page;
}

// A summary without machines gives the header row alone. Totals, skipped files and records set
// aside have no place here; they are in the JSON and on the page.
std::string SummaryCsv(const Summary &summary) {
  std::string csv = "machine,library_path,time,verdict,failed_checks,inconsistencies,record,"
                    "record_id,file_version,sha256,authenticode_sha256,signature_status,signer,"
                    "listing,release_name,qualified,older_records,attention,authentication\r\n";
  // Null gives an empty field, so a row that was never compared is not read as "false".
  const auto flag = [](const std::optional<bool> &value) {
    return value ? (*value ? "true" : "false") : "";
  };
  for (const Machine &machine : summary.machines) {
    const Checked &latest = machine.latest;
    // These 19 values stand in the order of the 19 names in the header, and nothing checks that
    // they agree: add, drop or move a column in both places. Lists are joined with "; " into one
    // field, so two failed checks still fill a single column.
    const std::string fields[] = {machine.name,
                                  machine.libraryPath,
                                  latest.time,
                                  latest.verdict,
                                  Joined(latest.failedChecks, "; "),
                                  Joined(latest.inconsistencies, "; "),
                                  latest.file,
                                  latest.id.value_or(""),
                                  latest.fileVersion.value_or(""),
                                  latest.sha256.value_or(""),
                                  latest.authenticodeSha256.value_or(""),
                                  latest.signatureStatus,
                                  latest.signer.value_or(""),
                                  ListingKey(latest.listing),
                                  latest.releaseName.value_or(""),
                                  flag(latest.qualified),
                                  std::to_string(machine.olderRecords),
                                  Joined(machine.attention, "; "),
                                  latest.authentication};
    std::vector<std::string> row;
    // Each field is quoted before the row is joined, so the commas added by Joined are the only
    // ones outside quotes. Quoting the joined row would turn it into a single field.
    for (const std::string &field : fields)
      row.push_back(CsvField(field));
    csv += Joined(row, ",") + "\r\n";
  }
  return csv;
}

} // namespace torvane::fleet
