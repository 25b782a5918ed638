#!/usr/bin/env python3
"""The Windows Installer package of an installed Windows tree, built with
wixl from release/Torvane.wxs, reproducibly:

  msi.py build TREE OUT --platform win32|win64 --version VERSION --commit COMMIT
  msi.py rebuild UNSIGNED-MSI TREE OUT
  msi.py list OUT MSI...
  msi.py check-list LIST

build makes the package of a release: its product code and package code
are UUIDs (version 5) of all that makes it: the version, the commit, the
platform, the publisher and copyright texts of the binaries' version
resources, and the SHA-256 of each binary; so two different packages never
share a code. rebuild
makes it anew around the binaries of TREE (the signed ones): the same
version and platform as UNSIGNED-MSI, with a product code and a package
code of its own, UUIDs of the unsigned package's codes and the SHA-256 of
each binary; so the signed and the unsigned package of one build replace
each other. list writes the list of the packages a release holds (JSON:
for each, its file, platform, version, product, upgrade and package code
and SHA-256); check-list compares such a list with the packages in its
folder, naming each difference.

What wixl does not write is added to the tables: every public property the
package reads (PUBLIC_PROPERTIES) in SecureCustomProperties, so that
Windows Installer passes it from an unprivileged client too; the upgrade
of an installed package of the same version (another build of it, or the
signed package over the unsigned one: the major upgrade's row takes its
maximum version inclusive); the older version's removal after
InstallInitialize, inside the install's transaction, so that an install
that fails (its self-check) rolls the removal back; and RemoveFile rows
that remove a Torvane.dll or torvane-host.exe which the package did not
install (a copy put there by hand) before the package's own goes in; the
refusal of the other architecture's folder, by the text of its path and
then by its identity (the tool's copy in the Binary table), before the
transaction starts.

Every time in the package (the summary information's, the files' in its
cabinet) is SOURCE_DATE_EPOCH; the files are re-timed in a copy of its
own, and TREE is only read. The Manufacturer is the CompanyName of the
DLL's version resource, and the files' versions the binaries' own.
"""
import datetime
import hashlib
import json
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
# The package's files from the tree's binaries, and the folder each goes
# to: the host's copy of the DLL into the host's folder; the tool and the
# reference copy, which the check at install runs and checks, into the
# package's own.
BINARIES = {"Library": "bin/Torvane.dll", "Reference": "bin/Torvane.dll",
            "Tool": "bin/torvane-host.exe"}
FOLDERS = {"Library": "HostFolder", "Reference": "PackageFolder", "Tool": "PackageFolder"}
# Properties the package takes from a command line, a transform or policy.
PUBLIC_PROPERTIES = ["INSTALLDIR", "RECORDDIR", "RECORDSIGNER", "SELFCHECK"]
# Upgrade table attributes: the maximum version is inclusive.
VERSION_MAX_INCLUSIVE = 512
# RemoveFile's InstallMode: when the component is installed.
REMOVE_ON_INSTALL = 1
# CustomAction's types: an error message that ends the install (19); an
# EXE of the Binary table, run where it is sequenced, its exit status
# checked (2).
ERROR_ACTION = 19
BINARY_EXE = 2
DOCUMENTS = "share/doc/Torvane"


class Failure(Exception):
    """A package that cannot be made, told in one line."""


def run(*command, cwd=None, env=None):
    done = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        said = (done.stderr or done.stdout).strip().splitlines() or ["failed"]
        raise Failure(f"{command[0]} {command[-1]}: {said[0]}")
    return done.stdout


def rows(msi, table):
    """The rows of a package's table, each a dict by column."""
    lines = run("msiinfo", "export", msi, table).replace("\r", "").split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def properties(msi):
    """The Property table of a package."""
    return {row["Property"]: row["Value"] for row in rows(msi, "Property")}


def package_code(msi):
    for line in run("msiinfo", "suminfo", msi).splitlines():
        if line.startswith("Revision number (UUID): "):
            return uuid.UUID(line.split(": ", 1)[1])
    raise Failure(f"{msi}: no package code")


def source_date_epoch(environ):
    """SOURCE_DATE_EPOCH, the time of every file and of the package."""
    epoch = environ.get("SOURCE_DATE_EPOCH")
    if not epoch or not epoch.isdigit():
        raise Failure("SOURCE_DATE_EPOCH is not set to a time")
    return int(epoch)


def manufacturer_of(tree):
    """The publisher: the CompanyName of the DLL's version resource."""
    manufacturer = version_strings(os.path.join(tree, BINARIES["Library"])).get("CompanyName")
    if not manufacturer:
        raise Failure(f"{tree}/{BINARIES['Library']}: no CompanyName in its version resource")
    if not manufacturer.isascii():
        raise Failure(f"the publisher \"{manufacturer}\" (CompanyName, TORVANE_COMPANY_NAME) is "
                      "not ASCII, which wixl cannot write into a package")
    return manufacturer


def package_files(tree):
    """The files of the tree that the package installs, relative to it."""
    files = sorted(set(BINARIES.values())) + [os.path.join(DOCUMENTS, n) for n in
                                       ("integrators-guide.md", "integrators-guide.html",
                                        "deploying.md", "deploying.html",
                                        "THIRD-PARTY-NOTICES.txt", "sbom.cdx.json",
                                        "check-report.schema.json", "fleet-summary.schema.json")]
    for name in files:
        if not os.path.isfile(os.path.join(tree, name)):
            raise Failure(f"{tree}: no {name}")
    return files


def timed_copy(tree, files, folder, time):
    """Copies the files of tree into folder, each at time, the time the
    cabinet gives it: the copy is re-timed, so that the tree is left as it
    is."""
    for name in files:
        copy = os.path.join(folder, name)
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        shutil.copy2(os.path.join(tree, name), copy)
        os.utime(copy, (time, time))


def stopped_clock(time, environ):
    """The command prefix and environment that run a program with its clock
    stopped at time."""
    # wixl and msibuild write the time they run at: the clock, stopped at
    # the commit's time, is what they see. A clock faked for the whole build
    # (check-release runs one three years ahead) would shift it: it starts
    # afresh.
    env = {k: v for k, v in environ.items() if not k.startswith("FAKETIME")}
    preload = [p for p in env.pop("LD_PRELOAD", "").split(":") if p and "faketime" not in p]
    if preload:
        env["LD_PRELOAD"] = ":".join(preload)
    env.update(TZ="UTC", LC_ALL="C")
    stopped = datetime.datetime.fromtimestamp(time, datetime.timezone.utc)
    # -f: the time as libfaketime reads it, a clock that stands still (the
    # wrapper's own form starts it there and lets it run).
    return ["faketime", "-f", stopped.strftime("%Y-%m-%d %H:%M:%S")], env


def file_versions(built, tree):
    """Each binary's File row with the binary's own version."""
    for file, binary in BINARIES.items():
        file_version = version_strings(os.path.join(tree, binary)).get("FileVersion")
        if not file_version:
            raise Failure(f"{tree}/{binary}: no FileVersion in its version resource")
        run("msibuild", built, "-q",
            f"UPDATE `File` SET `Version` = '{file_version}' WHERE `File` = '{file}'")


def hand_copies_removed(built):
    """For each binary, the RemoveFile row that removes a copy of it which
    the package did not install, before the package's own goes in."""
    for file, binary in BINARIES.items():
        run("msibuild", built, "-q",
            "INSERT INTO `RemoveFile` (`FileKey`, `Component_`, `FileName`, `DirProperty`, "
            f"`InstallMode`) VALUES ('HandCopied{file}', '{file}', "
            f"'{os.path.basename(binary)}', '{FOLDERS[file]}', {REMOVE_ON_INSTALL})")


def secure_public_properties(built):
    """PUBLIC_PROPERTIES added to SecureCustomProperties."""
    secure = properties(built).get("SecureCustomProperties", "").split(";")
    secure = ";".join([p for p in secure if p] + PUBLIC_PROPERTIES)
    run("msibuild", built, "-q", f"UPDATE `Property` SET `Value` = '{secure}' "
        "WHERE `Property` = 'SecureCustomProperties'")


def removal_inside_transaction(built):
    """The older version's removal inside the install's transaction, right
    after InstallInitialize, so that a failed install (a self-check that
    fails) rolls it back: wixl puts it before, outside."""
    sequence = {r["Action"]: int(r["Sequence"]) for r in rows(built, "InstallExecuteSequence")}
    run("msibuild", built, "-q", "UPDATE `InstallExecuteSequence` SET `Sequence` = "
        f"{sequence['InstallInitialize'] + 1} WHERE `Action` = 'RemoveExistingProducts'")


def upgrade_of_same_version(built):
    """The major upgrade's row with its maximum version inclusive."""
    upgrade = [r for r in rows(built, "Upgrade") if r["ActionProperty"] == "WIX_UPGRADE_DETECTED"]
    if len(upgrade) != 1:
        raise Failure("wixl wrote no major upgrade")
    # Attributes is of the table's key, which a query cannot change: the
    # row goes in anew.
    row = upgrade[0]
    attributes = int(row["Attributes"] or 0) | VERSION_MAX_INCLUSIVE
    run("msibuild", built, "-q",
        "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'")
    run("msibuild", built, "-q",
        "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) "
        f"VALUES ('{row['UpgradeCode']}', '{row['VersionMax']}', {attributes}, "
        "'WIX_UPGRADE_DETECTED')")


def other_architecture_refused(built, bits):
    """The error action that refuses the host's folder of the other
    architecture's package, after CostFinalize: only then is the folder
    resolved (the default one, and any spelling of one, as the registry
    remembers it, with its backslash)."""
    other = "64-bit" if bits == "32-bit" else "32-bit"
    message = (f"Torvane [OTHER_VERSION] ({other}) is installed in [OTHER_INSTALLDIR], which this "
               f"{bits} package would take over; nothing was changed. Give INSTALLDIR another "
               f"folder, or uninstall the {other} package first.")
    sequence = {r["Action"]: int(r["Sequence"]) for r in rows(built, "InstallExecuteSequence")}
    run("msibuild", built, "-q",
        "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) "
        f"VALUES ('OtherArchitectureFolder', {ERROR_ACTION}, '', '{message}')")
    run("msibuild", built, "-q",
        "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) "
        "VALUES ('OtherArchitectureFolder', "
        "'NOT REMOVE~=\"ALL\" AND OTHER_VERSION AND OTHER_INSTALLDIR AND "
        "OTHER_INSTALLDIR ~= HostFolder', "
        f"{sequence['CostFinalize'] + 2})")


def host_folder_identity(built):
    """The host's folder against the other architecture's package's, by
    identity, before the install's transaction starts: right after the
    error action that compares them as text, when CostFinalize has resolved
    the folder. Nothing is placed or removed yet, so that a refusal leaves
    the other package's DLL as it is; a failure inside the transaction
    leaves it to the rollback (Wine's removes the package's files, the
    other's DLL of the same name among them). The tool's copy in the Binary
    table, which Windows Installer extracts into a folder of its own and
    runs as the account that runs the install; it only reads the two
    folders' identities. It runs whatever SELFCHECK says: leaving the
    check out must not leave the other package's folder open. wixl writes
    no action of a Binary EXE."""
    sequence = {r["Action"]: int(r["Sequence"]) for r in rows(built, "InstallExecuteSequence")}
    run("msibuild", built, "-q",
        "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) "
        f"VALUES ('HostFolderIdentity', {BINARY_EXE}, 'FolderCheck', "
        "'--host-folder \"[HostFolder].\" [OtherPackageOptions]')")
    run("msibuild", built, "-q",
        "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) "
        "VALUES ('HostFolderIdentity', "
        "'OtherPackageOptions AND NOT REMOVE~=\"ALL\"', "
        f"{sequence['CostFinalize'] + 3})")


def make(tree, out, platform, version, product, package):
    """The package of tree in out; tree is only read."""
    arch, bits, template = PLATFORMS[platform]
    time = source_date_epoch(os.environ)
    manufacturer = manufacturer_of(tree)
    files = package_files(tree)
    clock, env = stopped_clock(time, os.environ)
    with tempfile.TemporaryDirectory() as work:
        staged = os.path.join(work, "tree")
        timed_copy(tree, files, staged, time)
        size = sum(os.path.getsize(os.path.join(staged, name)) for name in files)
        built = os.path.join(work, "package.msi")
        run(*clock, "wixl", "-a", arch, "-D", f"Version={version}", "-D", f"Arch={arch}",
            "-D", f"ProductCode={product}", "-D", f"Manufacturer={manufacturer}",
            "-D", f"Size={(size + 1023) // 1024}",
            "-D", f"LibrarySha256={file_sha256(os.path.join(tree, BINARIES['Library']))}",
            "-D", f"ToolSha256={file_sha256(os.path.join(tree, BINARIES['Tool']))}",
            "-o", built, SOURCE, cwd=staged, env=env)
        file_versions(built, tree)
        hand_copies_removed(built)
        secure_public_properties(built)
        removal_inside_transaction(built)
        host_folder_identity(built)
        upgrade_of_same_version(built)
        other_architecture_refused(built, bits)
        run(*clock, "msibuild", built, "-s", f"Torvane operand filter {version} ({bits})",
            manufacturer, template, "{" + str(package).upper() + "}", env=env)
        shutil.move(built, out)


def file_sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def binary_digests(tree):
    """The SHA-256 of each binary the package installs, in name order."""
    return [file_sha256(os.path.join(tree, binary)) for binary in sorted(set(BINARIES.values()))]


def making(tree):
    """What of a tree makes its package, beyond the version, the commit and
    the platform: the publisher and copyright texts, and each binary's
    SHA-256."""
    strings = version_strings(os.path.join(tree, BINARIES["Library"]))
    return [strings.get("CompanyName", ""), strings.get("LegalCopyright", "")] + binary_digests(tree)


def describe(msi):
    """What the list of a release's packages says of one."""
    table = properties(msi)
    platform = next((p for p, v in PLATFORMS.items() if v[1] in table.get("ProductName", "")),
                    None)
    digest = file_sha256(msi)
    return {"file": os.path.basename(msi), "platform": platform,
            "ProductVersion": table.get("ProductVersion"), "ProductCode": table.get("ProductCode"),
            "UpgradeCode": table.get("UpgradeCode"),
            "PackageCode": "{" + str(package_code(msi)).upper() + "}", "sha256": digest}


def write_list(out, packages):
    listed = {"format": "torvane-msi-list/1",
              "packages": [describe(msi) for msi in sorted(packages)]}
    with open(out, "w", encoding="utf-8") as f:
        json.dump(listed, f, indent=2)
        f.write("\n")


def check_list(listing):
    """The differences between a list and the packages in its folder."""
    folder = os.path.dirname(os.path.abspath(listing))
    with open(listing, encoding="utf-8") as f:
        listed = {p["file"]: p for p in json.load(f).get("packages", [])}
    there = sorted(n for n in os.listdir(folder) if n.endswith(".msi"))
    problems = [f"{name}: in {folder}, not in the list" for name in there if name not in listed]
    for name, wanted in sorted(listed.items()):
        if name not in there:
            problems.append(f"{name}: listed, not in {folder}")
            continue
        seen = describe(os.path.join(folder, name))
        problems += [f"{name}: {key} is {seen[key]}, the list says {wanted.get(key)}"
                     for key in seen if seen[key] != wanted.get(key)]
    return problems


def main(arguments):
    try:
        if arguments[:1] == ["build"] and len(arguments) == 9:
            tree, out = arguments[1:3]
            options = dict(zip(arguments[3::2], arguments[4::2]))
            platform, version, commit = (options.get("--platform"), options.get("--version"),
                                         options.get("--commit"))
            if platform not in PLATFORMS or not version or not commit:
                raise IndexError
            made = ":".join([version, commit, platform] + making(tree))
            product = uuid.uuid5(NAMESPACE, f"product:{made}")
            package = uuid.uuid5(NAMESPACE, f"package:{made}")
            make(tree, out, platform, version, str(product).upper(), package)
        elif arguments[:1] == ["rebuild"] and len(arguments) == 4:
            unsigned, tree, out = arguments[1:]
            table = properties(unsigned)
            arch = next((p for p, v in PLATFORMS.items()
                         if v[1] in table.get("ProductName", "")), None)
            if arch is None or "ProductCode" not in table:
                raise Failure(f"{unsigned}: not a package of Torvane")
            digests = binary_digests(tree)
            package = uuid.uuid5(package_code(unsigned), ":".join(digests))
            product = uuid.uuid5(uuid.UUID(table["ProductCode"]), ":".join(digests))
            make(tree, out, arch, table["ProductVersion"], str(product).upper(), package)
        elif arguments[:1] == ["list"] and len(arguments) >= 3:
            write_list(arguments[1], arguments[2:])
        elif arguments[:1] == ["check-list"] and len(arguments) == 2:
            problems = check_list(arguments[1])
            for problem in problems:
                print(f"msi: {problem}", file=sys.stderr)
            return 1 if problems else 0
        else:
            raise IndexError
    except IndexError:
        print(__doc__, file=sys.stderr)
        return 2
    except (Failure, NotPE, OSError, ValueError, KeyError) as failure:
        print(f"msi: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
