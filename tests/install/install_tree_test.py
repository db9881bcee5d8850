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
import shutil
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


# udev reads the rule itself: in a private mount namespace, with a directory made up as
# sysfs over /sys, the rule directories holding only the installed rule and the system's
# seat rule, and an empty /dev and /run, `udevadm test` runs both on one device and
# prints its tags and the builtins it queues. systemd 252 has no `udevadm verify`, and
# this also shows what the rule does, not only that it parses. SYSTEMD_DEVICE_VERIFY_SYSFS=0
# lets udev take a directory that is not sysfs for /sys.
SEAT_ACL = 'RUN{builtin}+="uaccess"'
UDEV_RULE_DIRS = ("/usr/lib/udev/rules.d", "/lib/udev/rules.d")
UDEV_TEST = r"""
set -e
sys=$1 rules=$2 action=$3 devpath=$4 node=$5 kind=$6 major=$7 minor=$8
mount --bind "$sys" /sys
for d in /etc/udev/rules.d /run /dev; do [ ! -d "$d" ] || mount -t tmpfs tmpfs "$d"; done
for d in %s; do [ ! -d "$d" ] || mount --bind "$rules" "$d"; done
mkdir /run/udev
mknod -m 666 /dev/null c 1 3
if [ -n "$node" ]; then
    mkdir -p "$(dirname "$node")"
    mknod -m 600 "$node" "$kind" "$major" "$minor"
fi
SYSTEMD_DEVICE_VERIFY_SYSFS=0 udevadm test --action="$action" "$devpath"
[ -z "$node" ] || stat -c 'node: %%a %%U %%G' "$node"
""" % " ".join(UDEV_RULE_DIRS)


def seat_rule():
    """The system's rule that turns the uaccess tag into an ACL, known by what it does."""
    return next((p for p in sorted(Path("/usr/lib/udev/rules.d").glob("*.rules"))
                 if SEAT_ACL in p.read_text()), None)


class FakeSysfs:
    """A directory laid out as sysfs: a directory per device with its uevent file, links
    to its subsystem and driver, and attribute files ending in the kernel's newline."""
    BUSES = {"usb", "scsi", "hid"}

    def __init__(self, root):
        self.root = Path(root)
        self.nodes = {}  # devpath: (DEVNAME, "c" or "b", major, minor)

    def add(self, devpath, subsystem, uevent=(), driver=None, **attrs):
        d = self.root / devpath.lstrip("/")
        d.mkdir(parents=True)
        uevent = dict(uevent)
        (d / "uevent").write_text("".join(f"{k}={v}\n" for k, v in uevent.items()))
        home = self.root / ("bus" if subsystem in self.BUSES else "class") / subsystem
        links = {"subsystem": home}
        if driver:
            links["driver"] = self.root / "bus" / subsystem / "drivers" / driver
        for name, target in links.items():
            target.mkdir(parents=True, exist_ok=True)
            (d / name).symlink_to(os.path.relpath(target, d))
        for name, value in attrs.items():
            (d / name).write_text(value + "\n")
        if "DEVNAME" in uevent:
            self.nodes[devpath] = ("/dev/" + uevent["DEVNAME"], "b" if subsystem == "block" else "c",
                                   uevent["MAJOR"], uevent["MINOR"])
        return devpath

    def usb_device(self, devpath, pair, number):
        vid, pid = pair.split(":")
        return self.add(devpath, "usb", {"MAJOR": 189, "MINOR": 128 + number,
                                         "DEVNAME": f"bus/usb/002/{number + 1:03}",
                                         "DEVTYPE": "usb_device"},
                        "usb", idVendor=vid, idProduct=pid)

    def scsi_unit(self, host, lun, model, disk=None):
        """A disk's SCSI device under `host` with its sg node and, given a name, its
        whole-disk node and one partition: the paths of those nodes."""
        number = host.rsplit("host", 1)[1]
        target = f"{host}/target{number}:0:0"
        if not (self.root / target.lstrip("/")).exists():
            self.add(target, "scsi", {"DEVTYPE": "scsi_target"})
        unit = self.add(f"{target}/{number}:0:0:{lun}", "scsi", {"DEVTYPE": "scsi_device"}, "sd",
                        vendor="USB     ", model=model, type="0")
        sg = sum(1 for d in self.nodes.values() if d[0].startswith("/dev/sg"))
        nodes = [self.add(f"{unit}/scsi_generic/sg{sg}", "scsi_generic",
                          {"MAJOR": 21, "MINOR": sg, "DEVNAME": f"sg{sg}"})]
        if disk:
            minor = 16 * (ord(disk[-1]) - ord("a"))
            nodes.append(self.add(f"{unit}/block/{disk}", "block",
                                  {"MAJOR": 8, "MINOR": minor, "DEVNAME": disk, "DEVTYPE": "disk"}))
            nodes.append(self.add(f"{unit}/block/{disk}/{disk}1", "block",
                                  {"MAJOR": 8, "MINOR": minor + 1, "DEVNAME": disk + "1",
                                   "DEVTYPE": "partition", "PARTN": 1}))
        return nodes


def udev_test(sysfs, rules, devpath, action="add"):
    """What udev makes of the event: its exit status, properties, queued RUN entries,
    the node's mode, owner and group afterwards, and its log."""
    node = sysfs.nodes.get(devpath, ("", "", "", ""))
    result = run(["unshare", "--mount", "--propagation", "private", "sh", "-c", UDEV_TEST, "sh",
                  str(sysfs.root), str(rules), action, devpath, *map(str, node)])
    props = dict(l.split("=", 1) for l in result.stdout.splitlines()
                 if re.fullmatch(r"[A-Z_]+=.*", l))
    runs = re.findall(r"^run: '(.*)'$", result.stdout, re.M)
    state = re.findall(r"^node: (.*)$", result.stdout, re.M)
    return result.returncode, props, runs, state, result.stdout + result.stderr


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

    def rule(self):
        """The udev rule the tree installs, whatever its name."""
        [rule] = (self.root / installed_rules_dir()).glob("*.rules")
        return rule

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

    def test_udev_rule_grants_only_the_seat_acl(self):
        # Anything more than the tag would open the drive to users not at the seat. udev
        # 252 also takes a missing comma without a word, which this refuses.
        parse_rules(self.rule().read_text())

    def test_udev_gives_the_seat_the_drive_nodes_and_nothing_else(self):
        if os.geteuid() != 0:
            self.skipTest("udev runs in a private mount namespace, which needs root")
        installed = self.rule()
        seat = seat_rule()
        self.assertIsNotNone(seat, "no rule in /usr/lib/udev/rules.d turns the tag into an ACL")
        # udev runs the files in the order of their names: a tag set after the seat
        # rule has run gives nobody anything.
        self.assertLess(installed.name, seat.name)
        rules = Path(self.tmp.name) / "rules.d"
        rules.mkdir()
        for f in (installed, seat):
            shutil.copy(f, rules)

        sysfs = FakeSysfs(Path(self.tmp.name) / "sys")
        pairs = ARGS.usb_ids.lower().split(";")
        stranger = "0781:5581"
        pci = "/devices/pci0000:00"
        hub = sysfs.usb_device(f"{pci}/0000:00:14.0/usb2", "1d6b:0003", 0)
        ports = {}  # pair: (device, storage interface, hidraw node, SCSI host)
        for n, pair in enumerate(pairs + [stranger], 1):
            device = sysfs.usb_device(f"{hub}/2-{n}", pair, n)
            storage = sysfs.add(f"{device}/2-{n}:1.0", "usb", {"DEVTYPE": "usb_interface"},
                                "usb-storage", bInterfaceClass="08")
            hid = sysfs.add(f"{device}/2-{n}:1.1", "usb", {"DEVTYPE": "usb_interface"},
                            "usbhid", bInterfaceClass="03")
            hid = sysfs.add(f"{hid}/0003:{pair.upper()}.{n:04X}", "hid", driver="hid-generic")
            hidraw = sysfs.add(f"{hid}/hidraw/hidraw{n}", "hidraw",
                               {"MAJOR": 240, "MINOR": n, "DEVNAME": f"hidraw{n}"})
            host = sysfs.add(f"{storage}/host{n}", "scsi", {"DEVTYPE": "scsi_host"})
            ports[pair] = (device, storage, hidraw, host)
        drive = ports[pairs[0]][3]
        sata = sysfs.add(f"{pci}/0000:00:17.0/ata1/host0", "scsi", {"DEVTYPE": "scsi_host"})
        sg, disk, partition = sysfs.scsi_unit(drive, 0, "DISKPMAP1234    ", "sdb")
        sata_sg, sata_disk, _ = sysfs.scsi_unit(sata, 0, "DISKPMAP1234    ", "sda")
        granted = [
            ("sg, long product id", sg),
            ("sg, bNAND", sysfs.scsi_unit(drive, 1, "DISKbNAND123    ")[0]),
            ("sg, FFAP", sysfs.scsi_unit(drive, 2, "DISKFFAP1234    ")[0]),
            ("sg, short product id", sysfs.scsi_unit(drive, 3, "PMAP Flash Disk ")[0]),
            ("whole disk", disk),
        ] + [(f"usb device {p}", ports[p][0]) for p in pairs] + [
            (f"hidraw {p}", ports[p][2]) for p in pairs]
        refused = [
            ("sg, other stick", sysfs.scsi_unit(ports[stranger][3], 0, "USB Flash Disk  ")[0]),
            ("sg, product id one place off", sysfs.scsi_unit(drive, 4, "XPMAP1234       ")[0]),
            ("partition", partition),
            ("sg not on USB", sata_sg),
            ("disk not on USB", sata_disk),
            ("usb device of another vendor", ports[stranger][0]),
            ("usb root hub", hub),
            ("usb interface", ports[pairs[0]][1]),
            ("hidraw of another vendor", ports[stranger][2]),
        ]
        cases = [(name, path, "add", True) for name, path in granted]
        cases += [(name, path, "add", False) for name, path in refused]
        cases.append(("removal", ports[pairs[0]][0], "remove", False))
        for name, devpath, action, grant in cases:
            with self.subTest(name):
                rc, props, runs, node, log = udev_test(sysfs, rules, devpath, action)
                self.assertEqual(rc, 0, log)
                self.assertEqual(re.findall(r"^Reading rules file: .*/(.*)$", log, re.M),
                                 [installed.name, seat.name], log)
                # udev names file and line for each fault it finds in a rule and each
                # assignment it logs (owner, group, mode, RUN): the tag is none of these.
                self.assertNotIn(installed.name + ":", log)
                self.assertEqual(props.get("DEVPATH"), devpath, log)
                self.assertEqual(props.get("TAGS"), ":uaccess:" if grant else None, log)
                # The seat rule saw the tag and queued the ACL for the active session.
                self.assertEqual(runs, ["uaccess"] if grant else [], log)
                # No mode or group beyond the ACL: the node stays as the kernel made it.
                self.assertEqual(node, ["600 root root"] if devpath in sysfs.nodes else [], log)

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
