#!/usr/bin/env python3
"""The winget manifest as a package repository and winget see it: written by
tools/winget_manifest.py from the built program, valid against the official
schemas (with unknown fields refused, as winget's own validator refuses
them), and true to what the program does when winget runs it with the
switches the manifest names.

Usage: winget_manifest_test.py --program VANTIRO_Setup.exe --schemas DIR
                               --wine RUNNER --work DIR [unittest options]
"""

import argparse
import copy
import hashlib
import json
import pathlib
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

try:
    import jsonschema
    import yaml
except ImportError as missing:
    sys.exit(f"winget_manifest_test.py: {missing}; install python3-jsonschema and python3-yaml "
             "(tools/install-deps.sh)")

REPO = pathlib.Path(__file__).resolve().parents[2]
GENERATOR = REPO / "tools" / "winget_manifest.py"
URL = "https://downloads.example.com/vantiro/1.0.0/VANTIRO_Setup.exe"
SCHEMA_FILES = {
    "version": "manifest.version.1.10.0.json",
    "installer": "manifest.installer.1.10.0.json",
    "defaultLocale": "manifest.defaultLocale.1.10.0.json",
}
UNINSTALL_ROOT = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"

ARGS = None


def generate(program, url, output):
    return subprocess.run([sys.executable, str(GENERATOR), str(program), url, str(output)],
                          capture_output=True, text=True, timeout=120)


def strict(schema):
    """The schema with every object closed to fields it does not name."""
    schema = copy.deepcopy(schema)

    def close(node):
        if isinstance(node, dict):
            if "properties" in node and "additionalProperties" not in node:
                node["additionalProperties"] = False
            for value in node.values():
                close(value)
        elif isinstance(node, list):
            for value in node:
                close(value)

    close(schema)
    return schema


def load_schemas():
    folder = pathlib.Path(ARGS.schemas)
    missing = [name for name in SCHEMA_FILES.values() if not (folder / name).is_file()]
    if missing:
        raise AssertionError(f"the winget schemas are missing from {folder} ({', '.join(missing)}); "
                             "they lie in shared/winget-schemas beside the clone")
    return {kind: strict(json.loads((folder / name).read_text(encoding="utf-8")))
            for kind, name in SCHEMA_FILES.items()}


def validation_errors(manifest, schemas):
    schema = schemas.get(manifest.get("ManifestType"))
    if schema is None:
        return [f"unknown ManifestType {manifest.get('ManifestType')!r}"]
    validator = jsonschema.Draft7Validator(schema)
    return [f"{'/'.join(map(str, error.path))}: {error.message}"
            for error in validator.iter_errors(manifest)]


class GeneratedManifest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.schemas = load_schemas()
        cls.output = pathlib.Path(tempfile.mkdtemp(dir=ARGS.work))
        result = generate(ARGS.program, URL, cls.output)
        if result.returncode != 0:
            raise AssertionError(f"winget_manifest.py failed: {result.stderr}")
        cls.manifests = {path.name: yaml.safe_load(path.read_text(encoding="utf-8"))
                         for path in sorted(cls.output.iterdir())}
        cls.by_type = {m["ManifestType"]: m for m in cls.manifests.values()}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.output, ignore_errors=True)

    def test_three_files_each_valid_against_its_schema(self):
        identifier = "VANTIROStudio.VANTIRO"
        self.assertEqual(sorted(self.manifests), [f"{identifier}.installer.yaml",
                                                  f"{identifier}.locale.en-US.yaml",
                                                  f"{identifier}.yaml"])
        self.assertEqual(sorted(self.by_type), sorted(SCHEMA_FILES))
        for name, manifest in self.manifests.items():
            with self.subTest(file=name):
                self.assertEqual(validation_errors(manifest, self.schemas), [])
                self.assertEqual(manifest["PackageIdentifier"], identifier)
                self.assertEqual(manifest["ManifestVersion"], "1.10.0")
        self.assertEqual(self.by_type["version"]["DefaultLocale"],
                         self.by_type["defaultLocale"]["PackageLocale"])

    def test_filled_in_from_the_program_it_describes(self):
        installer = self.by_type["installer"]
        (entry,) = installer["Installers"]
        self.assertEqual(entry["InstallerUrl"], URL)
        self.assertEqual(entry["InstallerSha256"],
                         hashlib.sha256(pathlib.Path(ARGS.program).read_bytes()).hexdigest().upper())
        versions = {m["PackageVersion"] for m in self.manifests.values()}
        versions.add(installer["AppsAndFeaturesEntries"][0]["DisplayVersion"])
        self.assertEqual(len(versions), 1, versions)
        self.assertRegex(versions.pop(), r"^\d+\.\d+\.\d+$")
        for manifest in self.manifests.values():
            self.assertNotIn("{{", json.dumps(manifest))

    def test_version_is_read_from_the_file_itself(self):
        data = bytearray(pathlib.Path(ARGS.program).read_bytes())
        text = self.by_type["version"]["PackageVersion"]
        version = text.encode("utf-16-le")
        key = data.find("ProductVersion".encode("utf-16-le"))
        at = data.find(version, key)
        self.assertGreater(key, 0)
        self.assertGreater(at, key)
        # Every digit one up: the same length, so the block keeps its layout.
        other = text.translate(str.maketrans("0123456789", "1234567890"))
        data[at:at + len(version)] = other.encode("utf-16-le")
        with tempfile.TemporaryDirectory(dir=ARGS.work) as folder:
            program = pathlib.Path(folder) / "VANTIRO_Setup.exe"
            program.write_bytes(bytes(data))
            result = generate(program, URL, pathlib.Path(folder) / "manifest")
            self.assertEqual(result.returncode, 0, result.stderr)
            for path in (pathlib.Path(folder) / "manifest").iterdir():
                manifest = yaml.safe_load(path.read_text(encoding="utf-8"))
                self.assertEqual(manifest["PackageVersion"], other, path.name)

    def test_schema_check_refuses_broken_manifests(self):
        installer = self.by_type["installer"]
        breakages = {
            "unknown scope": lambda m: m.update(Scope="everyone"),
            "misspelt field": lambda m: m.update(InstallerSwitch={"Silent": "--silent"}),
            "misspelt switch": lambda m: m["InstallerSwitches"].update(Quiet="--silent"),
            "short hash": lambda m: m["Installers"][0].update(InstallerSha256="ABC"),
            "no installers": lambda m: m.update(Installers=[]),
        }
        for what, breakage in breakages.items():
            with self.subTest(breakage=what):
                broken = copy.deepcopy(installer)
                breakage(broken)
                self.assertNotEqual(validation_errors(broken, self.schemas), [])


class GeneratorRefusals(unittest.TestCase):
    """What the generator refuses leaves no manifest behind."""

    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(dir=ARGS.work))

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def without_resources(self):
        data = bytearray(pathlib.Path(ARGS.program).read_bytes())
        (pe,) = struct.unpack_from("<I", data, 0x3C)
        struct.pack_into("<II", data, pe + 24 + 112 + 16, 0, 0)
        return bytes(data)

    def test_refusals(self):
        program = pathlib.Path(ARGS.program).read_bytes()
        cases = [
            ("not a program", b"# just text\n" * 8, URL, "not a Windows program"),
            ("no resources", self.without_resources(), URL, "has no resources"),
            ("cut short", program[:0x200], URL, "outside the file"),
            ("no http URL", program, "ftp://downloads.example.com/VANTIRO_Setup.exe", "no http or https URL"),
        ]
        for what, data, url, message in cases:
            with self.subTest(case=what):
                source = self.folder / "VANTIRO_Setup.exe"
                source.write_bytes(data)
                output = self.folder / "manifest"
                result = generate(source, url, output)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(output.exists())


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def wine(*arguments, timeout=300):
    return subprocess.run([ARGS.wine, *arguments], capture_output=True, text=True,
                          encoding="utf-8", errors="replace", timeout=timeout)


def registry_values(key):
    """The values of a registry key as {name: data}, or None when it is missing."""
    result = wine("reg", "query", key)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.splitlines():
        parts = line.strip().split("    ")
        if len(parts) >= 3 and parts[1].startswith("REG_"):
            values[parts[0]] = "    ".join(parts[2:])
    return values


class WingetRuns(unittest.TestCase):
    """The program run as winget runs it: the installer switches of the
    manifest with winget's tokens filled in, no others."""

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(dir=ARGS.work))
        result = generate(ARGS.program, URL, cls.work / "manifest")
        if result.returncode != 0:
            raise AssertionError(f"winget_manifest.py failed: {result.stderr}")
        installer = yaml.safe_load(
            (cls.work / "manifest" / "VANTIROStudio.VANTIRO.installer.yaml").read_text(encoding="utf-8"))
        cls.installer = installer
        cls.entry_key = rf"HKCU\{UNINSTALL_ROOT}\{installer['ProductCode']}"

    @classmethod
    def tearDownClass(cls):
        for key in (cls.entry_key, rf"HKCU\{UNINSTALL_ROOT}\VANTIRO", r"HKCU\Software\VANTIRO",
                    r"HKCU\Software\Classes\.vantiro", r"HKCU\Software\Classes\VANTIRO.Project"):
            wine("reg", "delete", key, "/f")
        shutil.rmtree(cls.work, ignore_errors=True)

    def install(self, location, log):
        switches = self.installer["InstallerSwitches"]
        command = " ".join([switches["Silent"],
                            switches["InstallLocation"].replace("<INSTALLPATH>", windows_path(location)),
                            switches["Log"].replace("<LOGPATH>", windows_path(log))])
        return wine(ARGS.program, *shlex.split(command))

    def test_install_upgrade_and_quiet_uninstall(self):
        manifest = self.installer
        first, second = self.work / "first" / "VANTIRO", self.work / "second" / "VANTIRO"
        log = self.work / "logs" / "install.log"
        log.parent.mkdir()

        installed = self.install(first, log)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        self.assertIn("SILENT INSTALL OK", log.read_text(encoding="utf-8"))
        for installed_file in manifest["InstallationMetadata"]["Files"]:
            self.assertTrue((first / installed_file["RelativeFilePath"]).is_file(), installed_file)

        # The entry winget matches the package by: under HKCU (the "user"
        # scope), named by the product code, with the values it compares.
        entry = registry_values(self.entry_key)
        self.assertIsNotNone(entry, f"no uninstall entry {self.entry_key}")
        (expected,) = manifest["AppsAndFeaturesEntries"]
        for name in ("DisplayName", "Publisher", "DisplayVersion"):
            self.assertEqual(entry.get(name), expected[name], name)
        self.assertEqual(expected["ProductCode"], manifest["ProductCode"])
        self.assertEqual(entry.get("DisplayVersion"), manifest["PackageVersion"])
        self.assertIsNone(registry_values(rf"HKLM\{UNINSTALL_ROOT}\{manifest['ProductCode']}"))
        for extension in manifest["FileExtensions"]:
            self.assertIsNotNone(registry_values(rf"HKCU\Software\Classes\.{extension}"), extension)

        # UpgradeBehavior "install": a later install, here into another
        # folder, leaves one installation, the new one.
        log.unlink()
        upgraded = self.install(second, log)
        self.assertEqual(upgraded.returncode, 0, upgraded.stdout + upgraded.stderr)
        self.assertTrue((second / "VANTIRO.exe").is_file())
        self.assertFalse((first / "VANTIRO.exe").exists(), "the earlier installation stayed")
        self.assertEqual(registry_values(self.entry_key).get("InstallLocation"), windows_path(second))

        # "winget uninstall" runs the entry's quiet uninstall command.
        quiet = registry_values(self.entry_key).get("QuietUninstallString")
        self.assertIsNotNone(quiet)
        program, _, options = quiet.partition('" ')
        removed = wine(program.strip('"'), *options.split())
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        self.assertIsNone(registry_values(self.entry_key), "the uninstall entry stayed")
        self.assertFalse((second / "VANTIRO.exe").exists())


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--schemas", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    pathlib.Path(ARGS.work).mkdir(parents=True, exist_ok=True)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
