"""The build-time check of the app payload (src/main/install/check_payload.py)."""

import io
import os
import tempfile
import unittest
import zipfile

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
        ]
        for what, data, text in cases:
            with self.subTest(what):
                status, found = self.check(data)
                self.assertEqual(status, 1)
                self.assertIn(text, found)


if __name__ == "__main__":
    unittest.main()
