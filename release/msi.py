#!/usr/bin/env python3
"""The Windows Installer package of an installed Windows tree, built with
wixl from release/Torvane.wxs, reproducibly:

  msi.py build TREE OUT --platform win32|win64 --version VERSION --commit COMMIT
  msi.py rebuild UNSIGNED-MSI TREE OUT

build makes the package of a release: its product code and package code
are UUIDs (version 5) of the version, the commit and the platform. rebuild
makes it anew around the binaries of TREE (the signed ones): the same
product, version and platform as UNSIGNED-MSI, with a package code of its
own, a UUID of the unsigned package's code and the SHA-256 of each binary.

Every time in the package (the summary information's, the files' in its
cabinet) is SOURCE_DATE_EPOCH. The Manufacturer is the CompanyName of the
DLL's version resource, and the files' versions the binaries' own.
"""
import datetime
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import uuid

from pe_check import NotPE, version_strings

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "Torvane.wxs")
NAMESPACE = uuid.UUID("6f3c1f0e-8a52-5d1e-9c1b-7a0d2f4e5b61")
PLATFORMS = {"win32": ("x86", "32-bit", "Intel;1033"), "win64": ("x64", "64-bit", "x64;1033")}
BINARIES = {"Library": "bin/Torvane.dll", "Tool": "bin/torvane-host.exe"}
DOCUMENTS = "share/doc/Torvane"


class Failure(Exception):
    """A package that cannot be made, told in one line."""


def run(*command, cwd=None, env=None):
    done = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure(f"{command[0]}: {(done.stderr or done.stdout).strip()}")
    return done.stdout


def properties(msi):
    """The Property table of a package."""
    table = {}
    for line in run("msiinfo", "export", msi, "Property").replace("\r", "").splitlines()[3:]:
        name, _, value = line.partition("\t")
        table[name] = value
    return table


def package_code(msi):
    for line in run("msiinfo", "suminfo", msi).splitlines():
        if line.startswith("Revision number (UUID): "):
            return uuid.UUID(line.split(": ", 1)[1])
    raise Failure(f"{msi}: no package code")


def make(tree, out, platform, version, product, package):
    arch, bits, template = PLATFORMS[platform]
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch or not epoch.isdigit():
        raise Failure("SOURCE_DATE_EPOCH is not set to a time")
    strings = version_strings(os.path.join(tree, BINARIES["Library"]))
    manufacturer = strings.get("CompanyName")
    if not manufacturer:
        raise Failure(f"{tree}/{BINARIES['Library']}: no CompanyName in its version resource")
    if not manufacturer.isascii():
        raise Failure(f"the publisher \"{manufacturer}\" (CompanyName, TORVANE_COMPANY_NAME) is "
                      "not ASCII, which wixl cannot write into a package")
    files = list(BINARIES.values()) + [os.path.join(DOCUMENTS, n) for n in
                                       ("integrators-guide.md", "integrators-guide.html",
                                        "THIRD-PARTY-NOTICES.txt", "sbom.cdx.json",
                                        "check-report.schema.json")]
    size = 0
    for name in files:
        path = os.path.join(tree, name)
        if not os.path.isfile(path):
            raise Failure(f"{tree}: no {name}")
        os.utime(path, (int(epoch), int(epoch)))
        size += os.path.getsize(path)
    # wixl and msibuild write the time they run at: the clock, stopped at
    # the commit's time, is what they see. A clock faked for the whole build
    # (check-release runs one three years ahead) would shift it: it starts
    # afresh.
    env = {k: v for k, v in os.environ.items() if not k.startswith("FAKETIME")}
    preload = [p for p in env.pop("LD_PRELOAD", "").split(":") if p and "faketime" not in p]
    if preload:
        env["LD_PRELOAD"] = ":".join(preload)
    env.update(TZ="UTC", LC_ALL="C")
    stopped = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc)
    # -f: the time as libfaketime reads it, a clock that stands still (the
    # wrapper's own form starts it there and lets it run).
    clock = ["faketime", "-f", stopped.strftime("%Y-%m-%d %H:%M:%S")]
    with tempfile.TemporaryDirectory() as work:
        built = os.path.join(work, "package.msi")
        run(*clock, "wixl", "-a", arch, "-D", f"Version={version}", "-D", f"Arch={arch}",
            "-D", f"ProductCode={product}", "-D", f"Manufacturer={manufacturer}",
            "-D", f"Size={(size + 1023) // 1024}", "-o", built, SOURCE, cwd=tree, env=env)
        for file, binary in BINARIES.items():
            file_version = version_strings(os.path.join(tree, binary)).get("FileVersion")
            if not file_version:
                raise Failure(f"{tree}/{binary}: no FileVersion in its version resource")
            run("msibuild", built, "-q",
                f"UPDATE `File` SET `Version` = '{file_version}' WHERE `File` = '{file}'")
        run(*clock, "msibuild", built, "-s", f"Torvane operand filter {version} ({bits})",
            manufacturer, template, "{" + str(package).upper() + "}", env=env)
        shutil.move(built, out)


def main(arguments):
    try:
        if arguments[:1] == ["build"] and len(arguments) == 9:
            tree, out = arguments[1:3]
            options = dict(zip(arguments[3::2], arguments[4::2]))
            platform, version, commit = (options.get("--platform"), options.get("--version"),
                                         options.get("--commit"))
            if platform not in PLATFORMS or not version or not commit:
                raise IndexError
            product = uuid.uuid5(NAMESPACE, f"product:{version}:{commit}:{platform}")
            package = uuid.uuid5(NAMESPACE, f"package:{version}:{commit}:{platform}")
            make(tree, out, platform, version, str(product).upper(), package)
        elif arguments[:1] == ["rebuild"] and len(arguments) == 4:
            unsigned, tree, out = arguments[1:]
            table = properties(unsigned)
            arch = next((p for p, v in PLATFORMS.items()
                         if v[1] in table.get("ProductName", "")), None)
            if arch is None or "ProductCode" not in table:
                raise Failure(f"{unsigned}: not a package of Torvane")
            digests = []
            for binary in BINARIES.values():
                with open(os.path.join(tree, binary), "rb") as f:
                    digests.append(hashlib.sha256(f.read()).hexdigest())
            package = uuid.uuid5(package_code(unsigned), ":".join(digests))
            make(tree, out, arch, table["ProductVersion"], table["ProductCode"].strip("{}"),
                 package)
        else:
            raise IndexError
    except IndexError:
        print(__doc__, file=sys.stderr)
        return 2
    except (Failure, NotPE, OSError) as failure:
        print(f"msi: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
