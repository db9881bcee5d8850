#!/usr/bin/env python3
"""The tree a `cmake --install` of a finished build makes, checked as the packages
ship it: every file is there and claimed by one package, the desktop entry and the
metainfo validate, the manual pages name every command, option and choice the tools
take, the udev rule parses and grants exactly what it should, the completions answer,
and the installed programs run."""

import argparse
import fnmatch
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ARGS = None


def run(cmd, env=None, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=120,
                          env={**os.environ, **(env or {})}, **kw)


def installed_rules_dir():
    """Where the rule lands under DESTDIR for a prefix of /usr."""
    d = ARGS.rules_dir
    return d.lstrip("/") if d.startswith("/") else "usr/" + d


# ------------------------------------------------------------------ command lines

def help_entries(text):
    """(section, first column, whole line) for every entry of a CLI11 help text."""
    section = None
    for line in text.splitlines():
        header = re.fullmatch(r"(\w+):", line)
        if header:
            section = header.group(1).lower()
        elif section and re.match(r"  \S", line):
            yield section, line.split()[0], line


def command_line(binary):
    """{command: (options, choices)}; '' holds the program's own options."""
    tree = {}
    top = run([binary, "--help"])
    assert top.returncode == 0, top.stderr
    commands = [""]
    for section, first, _ in help_entries(top.stdout):
        if section == "subcommands":
            commands.append(first)
    for command in commands:
        text = top.stdout if not command else run([binary, command, "--help"]).stdout
        options, choices = set(), set()
        for section, first, line in help_entries(text):
            if section in ("options", "positionals"):
                options.update(re.findall(r"--[\w-]+", first))
                for values in re.findall(r":\{([^}]*)\}", line):
                    choices.update(values.split(","))
        tree[command] = (options, choices)
    return tree


def man_sections(page):
    """{heading: text} of a roff page: `.SH NAME` as 'NAME', `.SS list ...` as 'list'."""
    text = page.replace("\\-", "-").replace("\\(aq", "'")
    text = re.sub(r"\\f[BIRP]", "", text)
    sections, heading = {}, None
    for line in text.splitlines():
        m = re.match(r"\.(SH|SS)\s+\"?([^\s\"]+)", line)
        if m:
            heading = m.group(2)
            sections[heading] = ""
        if heading:
            sections[heading] += line + "\n"
    return sections


def names(word, text):
    return re.search(r"(?<![\w-])" + re.escape(word) + r"(?![\w-])", text) is not None


# ------------------------------------------------------------------ udev rules

RULE_TOKEN = re.compile(r'\s*([A-Z_]+)(?:\{([^}]*)\})?(==|!=|\+=|-=|:=|=)"([^"]*)"\s*(?:,|$)')
MATCH_KEYS = {"ACTION", "DEVPATH", "KERNEL", "SUBSYSTEM", "ENV", "ATTR", "TAG",
              "KERNELS", "SUBSYSTEMS", "DRIVERS", "ATTRS"}
PARENT_KEYS = {"KERNELS", "SUBSYSTEMS", "DRIVERS", "ATTRS"}
# All the rule may do: tag for the seat's ACL and skip to its end.
ALLOWED_ASSIGNMENTS = {("TAG", "+=", "uaccess"), ("GOTO", "=", None), ("LABEL", "=", None)}


def parse_rules(text):
    """Every rule as a list of (key, attribute, operator, value); raises on any fault."""
    rules = []
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        tokens, at = [], 0
        while at < len(line):
            m = RULE_TOKEN.match(line, at)
            if not m or m.end() == at:
                raise ValueError(f"line {number}: cannot read {line[at:]!r}")
            tokens.append(m.groups()[:4])
            at = m.end()
        for key, attr, op, value in tokens:
            if op in ("==", "!="):
                if key not in MATCH_KEYS:
                    raise ValueError(f"line {number}: {key} is not a match key")
            elif (key, op, value) not in ALLOWED_ASSIGNMENTS and (key, op, None) not in ALLOWED_ASSIGNMENTS:
                raise ValueError(f"line {number}: {key}{op}\"{value}\" grants more than uaccess")
        rules.append(tokens)
    labels = {v for r in rules for k, _, _, v in r if k == "LABEL"}
    for r in rules:
        for k, _, _, v in r:
            if k == "GOTO" and v not in labels:
                raise ValueError(f"GOTO {v} has no LABEL")
    return rules


def glob_matches(pattern, value):
    # udev ignores trailing white space of a sysfs value unless the pattern has some.
    if value is not None and not pattern.endswith(" "):
        value = value.rstrip()
    return value is not None and any(fnmatch.fnmatchcase(value, p) for p in pattern.split("|"))


def tags_for(rules, device):
    """The tags the rules give `device`: a dict with action, subsystem, devpath, env,
    attrs and parents (the device itself first, then up to the root), each parent with
    subsystem, kernel, driver and attrs."""
    def own(key, attr):
        return {"ACTION": device["action"], "DEVPATH": device["devpath"],
                "SUBSYSTEM": device["subsystem"], "KERNEL": device["devpath"].rsplit("/", 1)[-1],
                "ENV": device["env"].get(attr), "ATTR": device["attrs"].get(attr),
                "TAG": None}[key]

    def parent_value(parent, key, attr):
        return {"SUBSYSTEMS": parent["subsystem"], "KERNELS": parent.get("kernel"),
                "DRIVERS": parent.get("driver"), "ATTRS": parent["attrs"].get(attr)}[key]

    tags, skip_to = set(), None
    for rule in rules:
        label = next((v for k, _, _, v in rule if k == "LABEL"), None)
        if skip_to:
            if label == skip_to:
                skip_to = None
            continue
        matches = [t for t in rule if t[2] in ("==", "!=")]
        ok = all(glob_matches(v, own(k, a)) == (op == "==")
                 for k, a, op, v in matches if k not in PARENT_KEYS)
        parent_matches = [t for t in matches if t[0] in PARENT_KEYS]
        if ok and parent_matches:
            ok = any(all(glob_matches(v, parent_value(p, k, a)) == (op == "==")
                         for k, a, op, v in parent_matches) for p in device["parents"])
        if not ok:
            continue
        for k, _, op, v in rule:
            if k == "TAG" and op == "+=":
                tags.add(v)
            if k == "GOTO":
                skip_to = v
    return tags


USB_PATH = "/devices/pci0000:00/0000:00:14.0/usb2/2-1"
SATA_PATH = "/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0"


def usb_device(pair):
    vid, pid = pair.split(":")
    return {"subsystem": "usb", "kernel": "2-1", "driver": "usb",
            "attrs": {"idVendor": vid, "idProduct": pid}}


def scsi_node(subsystem, node, model, devtype=None, pair="0000:0000", path=USB_PATH):
    scsi = {"subsystem": "scsi", "kernel": "6:0:0:0", "driver": "sd",
            "attrs": {"model": model, "vendor": "USB     "}}
    parents = [scsi]
    lun = path + ("/2-1:1.0/host6/target6:0:0/6:0:0:0" if path == USB_PATH else "")
    if path == USB_PATH:
        parents += [{"subsystem": "usb", "kernel": "2-1:1.0", "driver": "usb-storage",
                     "attrs": {"bInterfaceClass": "08"}}, usb_device(pair)]
    own = {"subsystem": subsystem, "kernel": node, "attrs": {}}
    return {"action": "add", "subsystem": subsystem, "devpath": f"{lun}/{subsystem}/{node}",
            "env": {"DEVTYPE": devtype} if devtype else {}, "attrs": {},
            "parents": [own] + parents}


def usb_node(pair, action="add", devtype="usb_device"):
    device = usb_device(pair)
    return {"action": action, "subsystem": "usb", "devpath": USB_PATH,
            "env": {"DEVTYPE": devtype}, "attrs": device["attrs"], "parents": [device]}


def hidraw_node(pair):
    own = {"subsystem": "hidraw", "kernel": "hidraw0", "attrs": {}}
    hid = {"subsystem": "hid", "kernel": "0003:1234:E678.0001", "driver": "hid-generic",
           "attrs": {}}
    return {"action": "add", "subsystem": "hidraw",
            "devpath": USB_PATH + "/2-1:1.0/0003:1234:E678.0001/hidraw/hidraw0",
            "env": {}, "attrs": {}, "parents": [own, hid, usb_device(pair)]}


# ------------------------------------------------------------------ the tests

class InstallTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="strongbox-install-")
        cls.root = Path(cls.tmp.name) / "root"
        result = run(["cmake", "--install", ARGS.build, "--prefix", "/usr"],
                     env={"DESTDIR": str(cls.root)})
        if result.returncode != 0:
            raise RuntimeError(result.stdout + result.stderr)
        cls.files = sorted(p.relative_to(cls.root).as_posix()
                           for p in cls.root.rglob("*") if p.is_file())
        cls.bin = cls.root / "usr/bin"

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def page(self, name):
        return (self.root / f"usr/share/man/man1/{name}.1").read_text()

    def test_every_file_is_there_and_in_one_package(self):
        expected = ["usr/bin/sva", "usr/bin/svasim",
                    "usr/share/man/man1/sva.1", "usr/share/man/man1/svasim.1",
                    "usr/share/bash-completion/completions/sva",
                    "usr/share/bash-completion/completions/svasim",
                    installed_rules_dir() + "/70-strongbox.rules",
                    "usr/lib/modules-load.d/strongbox.conf"]
        if ARGS.ui:
            expected += ["usr/bin/strongbox", "usr/share/man/man1/strongbox.1",
                         "usr/share/applications/strongbox.desktop"]
            expected += [f"usr/share/icons/hicolor/{s}x{s}/apps/strongbox.png"
                         for s in (16, 22, 24, 32, 48, 64, 128, 256)]
            self.assertEqual(len(fnmatch.filter(self.files, "usr/share/metainfo/*.metainfo.xml")), 1)
        for f in expected:
            self.assertIn(f, self.files)

        # debian/rules puts the rule where debhelper puts rules; the rest as installed here.
        def as_packaged(f):
            return re.sub("^" + re.escape(installed_rules_dir()), "lib/udev/rules.d", f)
        claims = {}
        for install in sorted(Path(ARGS.source, "debian").glob("*.install")):
            for entry in install.read_text().split():
                claims[entry] = install.stem
        for f in self.files:
            owners = [pkg for entry, pkg in claims.items()
                      if as_packaged(f) == entry or as_packaged(f).startswith(entry + "/")]
            self.assertEqual(len(owners), 1, f"{f} is claimed by {owners}")
        if ARGS.ui:
            for entry in claims:
                self.assertTrue(any(as_packaged(f) == entry or as_packaged(f).startswith(entry + "/")
                                    for f in self.files), f"{entry} installs nothing")
        self.assertEqual(claims["usr/bin/svasim"], "strongbox-simulator")

    def test_desktop_entry_and_metainfo_validate(self):
        if not ARGS.ui:
            self.skipTest("no program without the windows")
        desktop = self.root / "usr/share/applications/strongbox.desktop"
        result = run(["desktop-file-validate", str(desktop)])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn("error", result.stdout + result.stderr)
        self.assertIn("Exec=strongbox\n", desktop.read_text())

        metainfo = next((self.root / "usr/share/metainfo").glob("*.metainfo.xml"))
        result = run(["appstreamcli", "validate", "--no-net", str(metainfo)])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        text = metainfo.read_text()
        self.assertIn('<launchable type="desktop-id">strongbox.desktop</launchable>', text)
        for binary in re.findall(r"<binary>([^<]+)</binary>", text):
            self.assertTrue((self.bin / binary).exists(), binary)
        # The drives the udev rule opens are announced, in the form lintian checks.
        self.assertEqual(
            sorted(re.findall(r"<modalias>([^<]+)</modalias>", text)),
            sorted("usb:v{}p{}d*".format(*p.upper().split(":")) for p in ARGS.usb_ids.split(";")))
        for shot in re.findall(r"/screenshots/([^<]+)</image>", text):
            self.assertTrue(Path(ARGS.source, "resources/screenshots", shot).exists(), shot)

    def test_manual_pages_name_every_command_option_and_choice(self):
        for tool in ("sva", "svasim"):
            sections = man_sections(self.page(tool))
            for command, (options, choices) in command_line(str(self.bin / tool)).items():
                with self.subTest(tool=tool, command=command or "(global)"):
                    self.assertIn(command or "OPTIONS", sections)
                    text = sections[command or "OPTIONS"]
                    if command:
                        options = options - {"--help"}  # told once, under OPTIONS
                    for word in sorted(options | choices):
                        self.assertTrue(names(word, text), f"{word} is not in {tool}(1)")
            self.assertIn("EXIT", sections)
            self.assertIn("ENVIRONMENT", sections)
            self.assertIn("EXAMPLES", sections)
        # sva's exit codes are the SDK's result codes, each with its text.
        exits = man_sections(self.page("sva"))["EXIT"]
        for code, text in [("55", "Partition is already logout"), ("56", "Wrong password"),
                           ("34", "Device Error"), ("93", "The device is unready")]:
            self.assertRegex(exits, rf"\.B {code}\n{re.escape(text)}")

    def test_manual_pages_render_without_warnings(self):
        pages = ["sva", "svasim"] + (["strongbox"] if ARGS.ui else [])
        for name in pages:
            result = run(["man", "--warnings", "-E", "UTF-8", "-l",
                          str(self.root / f"usr/share/man/man1/{name}.1")],
                         env={"MANWIDTH": "80", "MAN_KEEP_FORMATTING": "0"})
            self.assertEqual(result.returncode, 0, name)
            self.assertEqual(result.stderr, "", name)
            self.assertIn(name.upper(), result.stdout)

    def test_udev_rule_grants_the_seat_only_the_drive_nodes(self):
        text = (self.root / installed_rules_dir() / "70-strongbox.rules").read_text()
        rules = parse_rules(text)
        pairs = ARGS.usb_ids.lower().split(";")
        stranger = "0781:5581"
        granted = [
            ("sg, long product id", scsi_node("scsi_generic", "sg1", "DISKPMAP1234    ")),
            ("sg, bNAND", scsi_node("scsi_generic", "sg1", "DISKbNAND123    ")),
            ("sg, FFAP", scsi_node("scsi_generic", "sg1", "DISKFFAP1234    ")),
            ("sg, short product id", scsi_node("scsi_generic", "sg1", "PMAP Flash Disk ")),
            ("whole disk", scsi_node("block", "sdb", "DISKPMAP1234    ", "disk")),
        ] + [(f"usb device {p}", usb_node(p)) for p in pairs] + [
            (f"hidraw {p}", hidraw_node(p)) for p in pairs]
        refused = [
            ("sg, other stick", scsi_node("scsi_generic", "sg1", "USB Flash Disk  ")),
            ("sg, product id one place off", scsi_node("scsi_generic", "sg1", "XPMAP1234       ")),
            ("partition", scsi_node("block", "sdb1", "DISKPMAP1234    ", "partition")),
            ("sg not on USB", scsi_node("scsi_generic", "sg0", "DISKPMAP1234    ", path=SATA_PATH)),
            ("disk not on USB", scsi_node("block", "sda", "DISKPMAP1234    ", "disk", path=SATA_PATH)),
            ("usb device of another vendor", usb_node(stranger)),
            ("usb interface", usb_node(pairs[0], devtype="usb_interface")),
            ("hidraw of another vendor", hidraw_node(stranger)),
            ("removal", usb_node(pairs[0], action="remove")),
        ]
        for name, device in granted:
            self.assertEqual(tags_for(rules, device), {"uaccess"}, name)
        for name, device in refused:
            self.assertEqual(tags_for(rules, device), set(), name)
        # Before 73-seat-late.rules, which turns the tag into an ACL.
        self.assertLess("70-strongbox.rules", "73-seat-late.rules")
        verify = run(["udevadm", "verify", "--help"])
        if verify.returncode == 0:  # systemd 253 and later
            result = run(["udevadm", "verify", str(self.root / installed_rules_dir() / "70-strongbox.rules")])
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_rule_parser_refuses_faults(self):
        for bad in ['SUBSYSTEM=="usb" TAG+="uaccess"',             # comma missing
                    'SUBSYSTEM=="usb", MODE="0666"',               # more than the ACL
                    'SUBSYSTEM=="usb", GOTO="nowhere"',            # label missing
                    'SUBSYSTEM=="usb", ATTRS{idVendor}=="1234',    # quote missing
                    'SUBSYSTEM="usb", TAG+="uaccess"']:            # assignment, not a match
            with self.assertRaises(ValueError, msg=bad):
                parse_rules(bad)

    def test_sg_is_loaded_at_boot(self):
        lines = (self.root / "usr/lib/modules-load.d/strongbox.conf").read_text().splitlines()
        self.assertEqual([l for l in lines if l and not l.startswith("#")], ["sg"])

    def test_installed_programs_tell_their_version(self):
        programs = {"sva": r"sva {v} \(SDK [0-9a-f]{{8}}\)\n", "svasim": r"svasim {v}\n"}
        if ARGS.ui:
            programs["strongbox"] = r"strongbox {v}\n"
        for name, pattern in programs.items():
            result = run([str(self.bin / name), "--version"],
                         env={"DISPLAY": "", "WAYLAND_DISPLAY": "", "QT_QPA_PLATFORM": ""})
            self.assertEqual(result.returncode, 0, name + result.stderr)
            self.assertRegex(result.stdout, "^" + pattern.format(v=re.escape(ARGS.version)) + "$")

    def complete(self, tool, line, env=None):
        """What bash offers for `line` (the installed tool's path first) after the tab."""
        script = f"""
            source /usr/share/bash-completion/bash_completion
            source {shlex.quote(str(self.root / 'usr/share/bash-completion/completions' / tool))}
            COMP_LINE={shlex.quote(line)}
            COMP_POINT=${{#COMP_LINE}}
            read -ra COMP_WORDS <<< "$COMP_LINE"
            [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
            COMP_CWORD=$((${{#COMP_WORDS[@]}} - 1))
            _{tool}
            printf '%s\\n' "${{COMPREPLY[@]}}"
        """
        result = run(["bash", "-c", script], env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        return sorted(w for w in result.stdout.split("\n") if w)

    def test_completion_offers_commands_options_and_drive_letters(self):
        machine = Path(self.tmp.name) / "machine"
        svasim = str(self.bin / "svasim")
        for args in (["init", str(machine)],
                     ["add-drive", str(machine), "--serial", "DONE1", "--mode", "7",
                      "--capacity", "64M", "--letters", "E,F"]):
            result = run([svasim] + args)
            self.assertEqual(result.returncode, 0, result.stderr)
        sva = str(self.bin / "sva")
        env = {"SVA_SIM": str(machine)}
        cases = [
            ("sva", f"{sva} re", ["reset", "resize"]),
            ("sva", f"{sva} --pa", ["--password-stdin"]),
            ("sva", f"{sva} status ", ["E", "F"]),
            ("sva", f"{sva} --log login e", ["E"]),
            ("sva", f"{sva} status E ", []),
            ("sva", f"{sva} resize E --", ["--help", "--public-mb", "--yes"]),
            ("sva", f"{sva} list ", []),
            ("svasim", f"{svasim} ex", ["export"]),
            ("svasim", f"{svasim} init {machine} --os ", ["win10", "win7", "xp"]),
            ("svasim", f"{svasim} add-drive {machine} --inq", ["--inquiry"]),
            ("svasim", f"{svasim} fault {machine} DONE1 hid", ["hid-no-answer", "hid-short-status"]),
            ("svasim", f"{svasim} export {machine} DONE1 ", ["extra", "public", "secure"]),
        ]
        for tool, line, expected in cases:
            self.assertEqual(self.complete(tool, line, env), expected, line)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--ui", type=int, default=1)
    parser.add_argument("--version", required=True)
    parser.add_argument("--rules-dir", required=True)
    parser.add_argument("--usb-ids", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
