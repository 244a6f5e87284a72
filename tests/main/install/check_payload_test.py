"""The build-time check of the app payload (src/main/install/check_payload.py)."""

import io
import os
import struct
import tempfile
import unittest
import zipfile
import zlib

import check_payload


def archive(entries, method=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as zip_file:
        for name, data in entries:
            zip_file.writestr(name, data)
    return out.getvalue()


def with_byte_flipped(data, needle):
    at = data.index(needle)
    return data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]


def raw_deflate(data):
    compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


def one_deflated_entry(name, compressed, data, size=None):
    """An archive of one deflate entry with the given compressed bytes, declared with the CRC-32
    of `data` and its size (or `size`), so that a reader that checks the CRC-32 alone passes it."""
    name = name.encode()
    crc = zlib.crc32(data)
    size = len(data) if size is None else size
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(compressed), size, len(name), 0)
    record = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(compressed), size,
                         len(name), 0, 0, 0, 0, 0, 0)
    body = local + name + compressed
    directory = record + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(directory), len(body), 0)
    return body + directory + end


APP = bytes(range(256)) * 64


GOOD = archive([("brenvale.exe", b"app" * 100), ("onnxruntime.dll", b"ort")], zipfile.ZIP_STORED)


class CheckPayload(unittest.TestCase):
    def check(self, data):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "payload.zip")
            stamp = os.path.join(folder, "stamp")
            with open(path, "wb") as out:
                out.write(data)
            status = check_payload.main(["check_payload.py", path, stamp])
            self.assertEqual(os.path.exists(stamp), status == 0)
            return status, check_payload.problem(path)

    def test_accepts_a_payload_with_the_app_at_its_root(self):
        self.assertEqual(self.check(GOOD), (0, None))
        self.assertEqual(self.check(archive([("brenvale.exe", b"app"), ("lib/x.dll", b"x")]))[0], 0)

    def test_refuses_what_the_installer_could_not_install(self):
        cases = [
            ("not an archive", b"just some text, no archive at all", "not a readable ZIP archive"),
            ("truncated", GOOD[: len(GOOD) // 2], "not a readable ZIP archive"),
            ("a CRC that does not match", with_byte_flipped(GOOD, b"appapp"), "does not match its CRC-32"),
            ("no app", archive([("onnxruntime.dll", b"ort")]), 'no "brenvale.exe" at its root'),
            ("the app in a folder", archive([("bin/brenvale.exe", b"app")]), 'no "brenvale.exe" at its root'),
            ("bzip2", archive([("brenvale.exe", b"app")], zipfile.ZIP_BZIP2), "compression method 12"),
            ("a deflate stream without its end", one_deflated_entry("brenvale.exe", raw_deflate(APP)[:-1], APP),
             "damaged"),
            ("less data than declared", one_deflated_entry("brenvale.exe", raw_deflate(APP), APP, len(APP) + 1), "damaged"),
        ]
        for what, data, text in cases:
            with self.subTest(what):
                status, found = self.check(data)
                self.assertEqual(status, 1)
                self.assertIn(text, found)


if __name__ == "__main__":
    unittest.main()
