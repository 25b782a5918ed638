#!/usr/bin/env python3
"""A plant's certificates and records signed where they are made, for the
summary's tests:

  record_signing.py root BASE --name CN
  record_signing.py machine FILE --issuer BASE --dns NAME [--not-before T] [--not-after T]
                              [--no-use] [--email-only] [--ca]
  record_signing.py sign RECORD FILE [--named OTHER]
  record_signing.py as-host NAME PROGRAM [ARGUMENT]...

root: a CA certificate, BASE.pem, and its key, BASE.key.
machine: a machine's certificate for Client Authentication issued under
BASE, its DNS name NAME.plant.example, valid from a day ago for a year (or
between the RFC 3339 times given; --no-use: naming no extended key use at
all; --email-only: its alternative name an email address alone, its CN
NAME; --ca: a CA's basic constraints); FILE holds the certificate and then its key, readable by its owner
alone.
sign: the record's signature as the check makes it where it signs: its
record_signer names FILE's certificate, and RECORD.p7s is a detached CMS
signature (SHA-256, the certificate included) over exactly its bytes;
--named: its record_signer names OTHER's certificate instead.
as-host: runs the program under the host name NAME (in a UTS namespace of
its own: run it under unshare -u).
Failures are one line on standard error; exit status 1.
"""
import argparse
import datetime
import hashlib
import json
import os
import socket
import subprocess
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

NOW = datetime.datetime.now(datetime.timezone.utc)


def new_key():
    # RSA, as a plant's CA issues machines' keys: Windows XP's CryptoAPI
    # knows no ECDSA.
    return rsa.generate_private_key(public_exponent=65537, key_size=2048)


def when(text, default):
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00")) if text else default


def private_pem(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


def certificate(subject, issuer, issuer_key, key, not_before, not_after, extensions):
    builder = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer)
               .public_key(key.public_key()).serial_number(x509.random_serial_number())
               .not_valid_before(not_before).not_valid_after(not_after))
    for extension, critical in extensions:
        builder = builder.add_extension(extension, critical=critical)
    return builder.sign(issuer_key, hashes.SHA256())


def make_root(args):
    key = new_key()
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, args.name)])
    cert = certificate(name, name, key, key, NOW - datetime.timedelta(days=3650),
                       NOW + datetime.timedelta(days=3650),
                       [(x509.BasicConstraints(ca=True, path_length=None), True),
                        (x509.KeyUsage(False, False, False, False, False, True, True, False,
                                       False), True)])
    with open(args.base + ".pem", "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(args.base + ".key", "wb") as f:
        f.write(private_pem(key))


def make_machine(args):
    with open(args.issuer + ".pem", "rb") as f:
        issuer = x509.load_pem_x509_certificate(f.read())
    with open(args.issuer + ".key", "rb") as f:
        issuer_key = serialization.load_pem_private_key(f.read(), None)
    key = new_key()
    dns = args.dns if args.email_only else args.dns + ".plant.example"
    alternative = x509.RFC822Name("it@plant.example") if args.email_only else x509.DNSName(dns)
    extensions = [(x509.SubjectAlternativeName([alternative]), False),
                  (x509.BasicConstraints(ca=args.ca, path_length=None), True)]
    if not args.no_use:
        extensions.append((x509.ExtendedKeyUsage([ExtendedKeyUsageOID.CLIENT_AUTH]), False))
    cert = certificate(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, dns)]), issuer.subject,
                       issuer_key, key, when(args.not_before, NOW - datetime.timedelta(days=1)),
                       when(args.not_after, NOW + datetime.timedelta(days=365)), extensions)
    descriptor = os.open(args.file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM) + private_pem(key))


def sign(args):
    with open(args.named or args.file, "rb") as f:
        cert = x509.load_pem_x509_certificate(f.read())
    with open(args.record, encoding="utf-8") as f:
        record = json.load(f)
    record["record_signer"] = {
        "signed": True, "subject": cert.subject.rfc4514_string(),
        "sha256": hashlib.sha256(cert.public_bytes(serialization.Encoding.DER)).hexdigest()}
    with open(args.record, "w", encoding="utf-8") as f:
        json.dump(record, f, indent=2)
    subprocess.run(["openssl", "cms", "-sign", "-binary", "-md", "sha256", "-outform", "DER",
                    "-in", args.record, "-signer", args.file, "-out", args.record + ".p7s"],
                   check=True)


def as_host(args):
    socket.sethostname(args.name)
    os.execv(args.program, [args.program] + args.arguments)


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    root = commands.add_parser("root")
    root.add_argument("base")
    root.add_argument("--name", required=True)
    machine = commands.add_parser("machine")
    machine.add_argument("file")
    machine.add_argument("--issuer", required=True)
    machine.add_argument("--dns", required=True)
    machine.add_argument("--not-before")
    machine.add_argument("--not-after")
    machine.add_argument("--no-use", action="store_true")
    machine.add_argument("--email-only", action="store_true")
    machine.add_argument("--ca", action="store_true")
    signing = commands.add_parser("sign")
    signing.add_argument("record")
    signing.add_argument("file")
    signing.add_argument("--named")
    host = commands.add_parser("as-host")
    host.add_argument("name")
    host.add_argument("program")
    host.add_argument("arguments", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    run = {"root": make_root, "machine": make_machine, "sign": sign, "as-host": as_host}
    try:
        run[args.command](args)
    except (OSError, ValueError, subprocess.CalledProcessError) as error:
        print(f"record_signing.py {args.command}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
