#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target (fuzz/corpus/TARGET/NAME).

Each seed is a plain, well-formed case in the byte order the target's
FuzzInput takes it apart (see FuzzPlatform.h): the fuzzer mutates from there.
Run it again after changing a target's input layout.
"""
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def le16(v):
    return struct.pack("<H", v)


def le32(v):
    return struct.pack("<I", v)


def descriptor(page, at, text):
    page[at] = 2 + 2 * len(text)
    page[at + 1] = 3
    for i, c in enumerate(text.encode()):
        page[at + 2 + 2 * i] = c


def page0(serial="SEED0001", slot=0, new_generation=False):
    p = bytearray(528)
    p[8:10] = le16(0x1234)
    p[10:12] = le16(0x5678)
    descriptor(p, 44, "Maker")
    descriptor(p, 70, "Secure Drive")
    p[16] = 1
    p[96] = 2 + 2 * len(serial)
    p[97] = 3
    for i, c in enumerate(serial.encode()):
        p[98 + (i // 12 + 2 * (i % 12) if i < 24 else i)] = c
    p[148:151] = bytes([1, 2, 3])
    p[154:156] = bytes([0x00, 0x01])
    p[174] = 2
    p[213:213 + 9] = b"my hint!!"
    p[382:384] = bytes([0x22, 0x30 if new_generation else 0x10])
    p[385] = slot
    p[397] = 0x0B if new_generation else 0
    return bytes(p)


def info_page(mode=7, public=0x8000):
    p = bytearray(528)
    p[172] = mode
    p[502:504] = b"PH"
    p[504:508] = struct.pack(">I", 0x1000)
    p[508:512] = struct.pack(">I", public)
    return bytes(p)


def rd_page(kind="a5"):
    p = bytearray(528)
    if kind == "b5":
        p[0] = 0xB5
        p[276:280] = le32(64)
        p[283:287] = le32(0x2000)
        return bytes(p)
    p[0] = 0xA5
    p[4:6] = le16(0x2000)
    p[16:19] = b"SW\x02"
    if kind == "zoned":
        p[13] = 0xAD
        p[35] = 3
        for at in (25, 29, 44):
            p[at:at + 2] = le16(100)
    else:
        p[21:23] = le16(32)
        p[35] = 2
    return bytes(p)


def answer(data):
    """One pass-through command by letter: the volume opens, status GOOD."""
    return b"\x00\x00" + data


def inquiry(model):
    q = bytearray(44)
    q[8:16] = b"VENDOR  "
    q[16:20] = b"PMAP"
    q[20:20 + len(model)] = model
    return bytes(q)


# ------------------------------------------------------------------ targets

for kind in ("a5", "zoned", "b5"):
    put("page_decoders", kind,
        page0() + answer(rd_page(kind)) + b"\x00" + answer(rd_page(kind)) +
        answer(info_page()) + b"\x00" + answer(le32(0x3FFF)[::-1] + b"\x00\x00\x02\x00") +
        b"\x00" + answer(bytes(8)) + answer(rd_page(kind)) + answer(page0()) +
        answer(info_page()) + answer(b"\xA1\x00" + bytes(6)) + answer(le32(0x800)))
put("page_decoders", "new-generation-long-serial", page0("S" * 50, 1, True))

listing = b"".join([
    b"\x02" + answer(inquiry(b"PMAP1234")),   # E: removable, our INQUIRY
    b"\x02" + answer(inquiry(b"bNAND123")),   # F: removable, our INQUIRY
    answer(page0(slot=0)) + answer(info_page()),
    answer(page0(slot=1)) + answer(info_page()),
])
put("sdk_drive", "admin-two-units", b"\x00\x00" + listing + answer(page0()) + answer(info_page()) +
    answer(rd_page()) + answer(b"\xA1\x00" + bytes(6)))
put("sdk_drive", "ffap", b"\x00\x01" + b"\x02" + answer(inquiry(b"FFAP1234")) + b"\x00\x00" +
    b"\x01" + answer(page0()) + answer(info_page()))
put("sdk_drive", "not-admin", b"\x01\x00" + bytes(64))


def hid_status(ok=True):
    report = bytearray(65)
    report[7] = 0 if ok else 1
    return bytes(report)


# layout, direction, length, CDB bytes, caps pick, then the exchange.
put("hid_reports", "read-page", bytes([1, 1]) + le16(512) + b"\x06\x05" + b"\x00" + b"\x00" +
    bytes(9 * 65) + hid_status())
put("hid_reports", "write-block", bytes([0, 0]) + le16(512) + b"\x0e\x00" + b"\x00" + b"\x00" * 10 +
    hid_status())
put("hid_reports", "no-data", bytes([1, 2]) + le16(0) + b"\x06\x30" + b"\x00\x00\x00" + hid_status())
put("hid_reports", "odd-caps", bytes([0, 1]) + le16(100) + b"\x06\x05" + b"\xF5" + le16(9) +
    le16(29) + bytes(64))


def string_descriptor(text):
    body = b"".join(bytes([ord(c), 0]) for c in text)
    return bytes([2 + len(body), 3]) + body


def descriptor_answer(data):
    return b"\x00" + le16(len(data)) + data


config = bytes([9, 2, 25, 0, 1, 1, 0, 0x80, 50]) + bytes([9, 4, 0, 0, 2, 8, 6, 80, 5]) + \
    bytes([7, 5, 0x81, 2, 0, 2, 0])
device = bytes([18, 1, 0, 2, 0, 0, 0, 64]) + le16(0x1234) + le16(0x5678) + bytes([0, 1, 1, 2, 3, 1])
port = (b"\x02" + device + b"\x02" + b"\x81" + le16(512) + b"\x02" + le16(64) +
        descriptor_answer(bytes([4, 3, 9, 4])) + descriptor_answer(config[:9]) +
        descriptor_answer(config))
put("usb_descriptors", "one-drive-layout-2",
    b"\x00" + b"\x01" + b"\x01\x00\x00" + b"\x00" + b"\x00" + b"\x01\x00" + port +
    descriptor_answer(string_descriptor("32\x00\x00\x02")) +
    descriptor_answer(string_descriptor("SERIAL01")) +
    b"\x01" + bytes([30]) + b"\\\\?\\hid#vid_1234&pid_5678#1&0" + b"\x00" + le16(0x1234) +
    le16(0x5678) + b"\x00" + bytes([8]) + b"SERIAL01")
put("usb_descriptors", "one-drive-layout-1",
    b"\x00" + b"\x00" + b"\x01\x00\x00" + b"\x00" + b"\x00" + b"\x01\x00" + port +
    descriptor_answer(string_descriptor("TS" + "x" * 19 + "12345678")) +
    descriptor_answer(string_descriptor("SERIAL02")) + bytes(40))


def text(s):
    return bytes([len(s)]) + s.encode()


put("storage_paths", "disk-and-cdrom",
    text("\\\\?\\usbstor#disk&ven_x&prod_y#SER123&0#{53f56307}") + le32(1 << 4 | 1 << 5) +
    le16(0x1234) + le16(0x5678) + text("SER123") +
    b"\x01" + text("\\\\?\\usbstor#cdrom&ven_x#SER123&1#{53f56308}") +
    text("USB\\VID_1234&PID_5678\\SER123") + b"\x00" + b"\x00\x00\x01\x00" +
    b"\x01" + text("\\\\?\\usbstor#disk&ven_x#7&SER123&0#{53f56307}") +
    text("USB\\VID_1234&PID_5678\\SER123") + b"\x00" + b"\x00\x01\x00\x00")
put("storage_paths", "no-lun", text("a#b#serial#c"))


def boot_sector(fat32):
    s = bytearray(512)
    s[0:3] = b"\xEB\x58\x90"
    s[11:13] = le16(512)
    s[13] = 8 if fat32 else 4
    s[14:16] = le16(32 if fat32 else 4)
    s[16] = 2
    if fat32:
        s[32:36] = le32(1 << 21)
        s[36:40] = le32(2048)
        s[66] = 0x29
        s[67:71] = le32(0x1234ABCD)
    else:
        s[17:19] = le16(512)
        s[19:21] = le16(60000)
        s[22:24] = le16(60)
        s[38] = 0x29
    s[510:512] = b"\x55\xAA"
    return bytes(s)


mbr = bytearray(512)
mbr[446] = 0x80
mbr[450] = 0x0C
mbr[454:458] = le32(2048)
mbr[510:512] = b"\x55\xAA"
put("fat_boot_sector", "fat16", boot_sector(False))
put("fat_boot_sector", "fat32", boot_sector(True))
put("fat_boot_sector", "partition-table", bytes(mbr))

machine = json.dumps({"administrator": True, "os": "win7"}).encode()
drives = json.dumps({"generation": 2, "nextDiskNumber": 2, "nextCdromNumber": 0, "drives": [
    {"serial": "S1", "plugged": True, "plugCount": 1, "units": [
        {"slot": 0, "letter": "E", "kind": "disk", "deviceNumber": 1}]}]}).encode()
put("machine_json", "settings-and-table", machine + b"\x00" + drives + b"\x00{}")
put("machine_json", "not-json", b"{\x00[1,\x00\"")
put("machine_json", "wrong-types",
    json.dumps({"administrator": "yes", "os": 7}).encode() + b"\x00" +
    json.dumps({"drives": {"serial": 1}}).encode() + b"\x00" + json.dumps({"config": 3}).encode())
# Numbers no integer holds, where integers belong.
put("machine_json", "huge-numbers",
    machine + b"\x00" + b'{"generation": 2e77, "nextDiskNumber": -1, "nextCdromNumber": 0.5, '
    b'"drives": []}' + b"\x00" + b'{"attemptCounter": 1e300, "config": {"oemCode": 70000}}')

put("secret_reader", "three-lines", b"old-password\nnew-password\nnew-password\n")
put("secret_reader", "crlf-and-no-end", b"pass\r\nword\r\nlast")
put("secret_reader", "too-long", b"x" * 129 + b"\n")
