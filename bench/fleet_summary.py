#!/usr/bin/env python3
"""The fleet summary's time and peak memory over a share of signed records:

  fleet_summary.py HOST LIBRARY [--records N]

makes one record with the tool (HOST --check --library LIBRARY), then N
records of N machines from it (each its own machine name, identifier and
certificate under one root, signed as tests/record_signing.py signs), and
summarises them with /usr/bin/time -v twice: without --record-roots and
with it. Prints the elapsed time and the maximum resident size of each,
and fails where a summary does not count every machine. A benchmark, not
a test: nothing is timed against a bound.
"""
import argparse
import datetime
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from check_summary import record_name  # noqa: E402
from record_signing import NOW, certificate, new_key  # noqa: E402

from cryptography import x509  # noqa: E402
from cryptography.hazmat.primitives import hashes, serialization  # noqa: E402
from cryptography.hazmat.primitives.serialization import pkcs7  # noqa: E402
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID  # noqa: E402


def make_fleet(host, library, folder, count):
    made = os.path.join(folder, "made")
    subprocess.run([host, "--check", "--library", library, "--report-in", made], check=True,
                   stdout=subprocess.DEVNULL)
    [first] = [name for name in os.listdir(made) if name.endswith(".json")]
    with open(os.path.join(made, first), encoding="utf-8") as f:
        template = json.load(f)
    root_key = new_key()
    root_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Plant Root CA")])
    day = datetime.timedelta(days=1)
    root = certificate(root_name, root_name, root_key, root_key, NOW - day, NOW + 365 * day,
                       [(x509.BasicConstraints(ca=True, path_length=None), True)])
    roots = os.path.join(folder, "root.pem")
    with open(roots, "wb") as f:
        f.write(root.public_bytes(serialization.Encoding.PEM))
    # One key for every machine: only their certificates, names and
    # records differ, as far as the summary can tell.
    key = new_key()
    share = os.path.join(folder, "share")
    os.mkdir(share)
    for i in range(count):
        machine = f"PC-{i:05d}"
        dns = machine + ".plant.example"
        cert = certificate(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, dns)]),
                           root_name, root_key, key, NOW - day, NOW + 365 * day,
                           [(x509.SubjectAlternativeName([x509.DNSName(dns)]), False),
                            (x509.ExtendedKeyUsage([ExtendedKeyUsageOID.CLIENT_AUTH]), False)])
        record = dict(template, id=str(uuid.uuid4()))
        record["machine"] = dict(template["machine"], name=machine)
        record["record_signer"] = {
            "signed": True, "subject": cert.subject.rfc4514_string(),
            "sha256": hashlib.sha256(cert.public_bytes(serialization.Encoding.DER)).hexdigest()}
        data = json.dumps(record, indent=2).encode()
        path = os.path.join(share, record_name(record) + ".json")
        with open(path, "wb") as f:
            f.write(data)
        signature = (pkcs7.PKCS7SignatureBuilder().set_data(data)
                     .add_signer(cert, key, hashes.SHA256())
                     .sign(serialization.Encoding.DER, [pkcs7.PKCS7Options.DetachedSignature,
                                                        pkcs7.PKCS7Options.Binary]))
        with open(path + ".p7s", "wb") as f:
            f.write(signature)
    return share, roots


def measured(command):
    """The command's elapsed seconds and maximum resident kilobytes."""
    run = subprocess.run(["/usr/bin/time", "-v"] + command, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    elapsed = re.search(r"Elapsed \(wall clock\) time.*: (?:(\d+):)?(\d+):([\d.]+)", run.stderr)
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr)
    hours, minutes, seconds = elapsed.groups()
    return int(hours or 0) * 3600 + int(minutes) * 60 + float(seconds), int(peak.group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("library")
    parser.add_argument("--records", type=int, default=20000)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        share, roots = make_fleet(args.host, args.library, folder, args.records)
        for label, extra in (("not authenticated", []), ("--record-roots", ["--record-roots", roots])):
            report = os.path.join(folder, "summary")
            seconds, peak = measured([args.host, "--summary", share, "--report", report] + extra)
            with open(report + ".json", encoding="utf-8") as f:
                summary = json.load(f)
            if summary["totals"]["machines"] != args.records or summary["set_aside"]:
                print(f"fleet_summary.py: {label}: {summary['totals']['machines']} machines, "
                      f"{len(summary['set_aside'])} set aside", file=sys.stderr)
                return 1
            print(f"{args.records} signed records, {label}: {seconds:.2f} s, {peak / 1024:.0f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
