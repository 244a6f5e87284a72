"""The build's check of the app payload, run as the build runs it: each archive is written where
the probe target's check step reads it, and the target is built. A payload that the installer
could not install stops the build with the installer's own reason; the demo payload builds.

usage: check_payload_test.py CMAKE BUILD_DIR TARGET ARCHIVE CHECK_FOLDER DEMO_PAYLOAD [EMULATOR...] CHECKER
"""

import io
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
import zipfile
import zlib

CMAKE, BUILD_DIR, TARGET, ARCHIVE, CHECK_FOLDER, DEMO_PAYLOAD = sys.argv[1:7]
CHECKER = sys.argv[7:]
STAMP = os.path.join(CHECK_FOLDER, "checked.stamp")
SCRATCH = os.path.join(CHECK_FOLDER, "unpacked")


def archive(entries, method=zipfile.ZIP_STORED):
    """entries: (name or ZipInfo, data) pairs."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as zip_file:
        for name, data in entries:
            zip_file.writestr(name, data)
    return out.getvalue()


def link_entry(name, target):
    info = zipfile.ZipInfo(name)
    info.create_system = 3  # Unix
    info.external_attr = 0o120777 << 16  # a symbolic link
    return info, target


def with_byte_flipped(data, needle):
    at = data.index(needle)
    return data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]


def deflate_cut_short(name, data):
    """One deflate entry whose stream lacks its last bytes, declared with the data's size and
    CRC-32: only a reader that checks where the stream ends refuses it."""
    compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
    compressed = (compressor.compress(data) + compressor.flush())[:-8]
    name = name.encode()
    crc = zlib.crc32(data)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(compressed), len(data), len(name), 0)
    record = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(compressed), len(data),
                         len(name), 0, 0, 0, 0, 0, 0)
    body = local + name + compressed
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(record) + len(name), len(body), 0)
    return body + record + name + end


APP = b"app" * 100
VARIED = b",".join(str(i * 7919 % 10007).encode() for i in range(4000))
GOOD = archive([("brenvale.exe", APP), ("onnxruntime.dll", b"ort")])

INVALID = "invalid Zip archive: "
# What the build is given, and the installer's own reason for refusing it.
REFUSED = [
    ("bytes before the archive", b"\0" * 100 + GOOD, INVALID + "Central directory entry missing"),
    ("a name that climbs out", archive([("brenvale.exe", APP), ("../evil.dll", b"evil")]), INVALID + "Invalid file path"),
    ("an absolute name", archive([("brenvale.exe", APP), ("/evil.dll", b"evil")]), INVALID + "Invalid file path"),
    ("a drive name", archive([("brenvale.exe", APP), ("C:\\evil.dll", b"evil")]), INVALID + "Invalid file path"),
    ("a device name", archive([("brenvale.exe", APP), ("con", b"evil")]), INVALID + "Invalid file path"),
    ("a console device name", archive([("brenvale.exe", APP), ("CONIN$", b"evil")]), INVALID + "Invalid file path"),
    ("a character Windows refuses", archive([("brenvale.exe", APP), ("what?.dll", b"evil")]),
     INVALID + "Invalid file path"),
    # Refused before any link is made, so this holds under Wine too, which makes none.
    ("a link that leads out", archive([("brenvale.exe", APP), link_entry("lib", "../../outside")]),
     INVALID + "Invalid symlink target path"),
    ("the archive cut short", GOOD[: len(GOOD) // 2], INVALID + "Not a zip archive"),
    ("entry data cut short", deflate_cut_short("brenvale.exe", VARIED), "i/o error: corrupt deflate stream"),
    ("a CRC-32 that does not match", with_byte_flipped(GOOD, b"appapp"), "i/o error: Invalid checksum"),
    ("no app", archive([("onnxruntime.dll", b"ort")]), 'it holds no file "brenvale.exe" at its root'),
    ("the app in a folder", archive([("bin/brenvale.exe", APP)]), 'it holds no file "brenvale.exe" at its root'),
    ("the app as a folder", archive([("brenvale.exe/", b""), ("brenvale.exe/x.dll", b"x")]),
     'it holds no file "brenvale.exe" at its root'),
]


def build_with_payload(data, fresh=True):
    """Builds the probe target with `data` as its payload; (status, build output). Unless `fresh` is
    false, an earlier stamp is removed first, so that the step runs whatever the timestamps say."""
    os.makedirs(os.path.dirname(ARCHIVE), exist_ok=True)
    with open(ARCHIVE, "wb") as out:
        out.write(data)
    if fresh and os.path.exists(STAMP):
        os.remove(STAMP)
    run = subprocess.run([CMAKE, "--build", BUILD_DIR, "--target", TARGET], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, errors="replace", timeout=300)
    return run.returncode, run.stdout


class PayloadCheck(unittest.TestCase):
    def test_the_demo_payload_builds(self):
        with open(DEMO_PAYLOAD, "rb") as demo:
            status, output = build_with_payload(demo.read())
        self.assertEqual(status, 0, output)
        self.assertTrue(os.path.isfile(STAMP))
        self.assertFalse(os.path.lexists(SCRATCH), "the scratch folder is left behind")

    def test_a_payload_that_the_installer_refuses_stops_the_build(self):
        for what, data, reason in REFUSED:
            with self.subTest(what):
                status, output = build_with_payload(data)
                self.assertNotEqual(status, 0, output)
                self.assertIn(f"The app payload {ARCHIVE} cannot be built into the installer: {reason}\n", output)
                self.assertFalse(os.path.exists(STAMP))
                self.assertFalse(os.path.lexists(SCRATCH), "the scratch folder is left behind")

    def test_a_refused_payload_leaves_no_stamp_of_an_earlier_pass(self):
        status, output = build_with_payload(GOOD)
        self.assertEqual(status, 0, output)
        refused = archive([("onnxruntime.dll", b"ort")])
        status, output = build_with_payload(refused, fresh=False)
        self.assertNotEqual(status, 0, output)
        # With no stamp, the next build checks the archive again, whatever its file time says.
        self.assertFalse(os.path.exists(STAMP))

    def test_a_folder_left_by_an_earlier_check_does_not_count(self):
        # An interrupted run's files must not make up for what the payload lacks.
        os.makedirs(SCRATCH, exist_ok=True)
        with open(os.path.join(SCRATCH, "brenvale.exe"), "wb") as left:
            left.write(APP)
        status, output = build_with_payload(archive([("onnxruntime.dll", b"ort")]))
        self.assertNotEqual(status, 0, output)
        self.assertIn('it holds no file "brenvale.exe" at its root', output)
        self.assertFalse(os.path.lexists(SCRATCH))


class WhatIsNotAnArchive(unittest.TestCase):
    """The checker run on its own with what no build should be given: each gets the reason."""

    def check(self, payload, reason, run_as=()):
        if os.path.exists(STAMP):
            os.remove(STAMP)
        run = subprocess.run([*run_as, *CHECKER, payload, SCRATCH, STAMP], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, errors="replace", timeout=300)
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertRegex(run.stdout, f"The app payload {re.escape(payload)} cannot be built into the installer: {reason}\n")
        self.assertFalse(os.path.exists(STAMP))
        self.assertFalse(os.path.lexists(SCRATCH), "the scratch folder is left behind")

    def setUp(self):
        self.place = os.path.join(CHECK_FOLDER, "not-an-archive")
        shutil.rmtree(self.place, ignore_errors=True)
        os.makedirs(self.place)
        self.addCleanup(shutil.rmtree, self.place, ignore_errors=True)

    def test_a_folder(self):
        self.check(self.place, "it is a folder, not a file")

    def test_a_missing_file(self):
        self.check(os.path.join(self.place, "missing.zip"), r"it cannot be read: .+ \(os error 2\)")

    def test_a_file_too_large_for_an_executable(self):
        large = os.path.join(self.place, "large.zip")
        with open(large, "wb") as out:
            out.truncate(4 << 30)  # sparse: no disk space is taken
        self.check(large, "it is larger than the 4 GiB that the installer's executable can carry")

    def test_an_unreadable_file(self):
        locked = os.path.join(self.place, "locked.zip")
        with open(locked, "wb") as out:
            out.write(GOOD)
        os.chmod(locked, 0)
        # Root reads any file: the checker runs without the capabilities that allow it.
        run_as = ["setpriv", "--inh-caps=-all", "--bounding-set=-all", "--"] if os.geteuid() == 0 else []
        self.check(locked, r"it cannot be read: .+ \(os error (13|5)\)", run_as)  # EACCES, ERROR_ACCESS_DENIED


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
