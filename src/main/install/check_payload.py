#!/usr/bin/env python3
"""Refuses, at build time, a payload that the installer could not install: one that is not a
readable ZIP archive, has an entry that is encrypted, uses a method other than stored or
deflate or fails its CRC-32, or holds no "brenvale.exe" at its root. An update with such a
payload would clear the working install and then fail.

usage: check_payload.py ARCHIVE STAMP   (STAMP is written when the archive passes)
"""
import sys
import zipfile
import zlib

APP_EXE_NAME = "brenvale.exe"
METHODS = (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED)


def problem(path):
    """What makes the archive unusable, or None."""
    try:
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                if info.flag_bits & 0x1:
                    return f"entry {info.filename!r} is encrypted"
                if info.compress_type not in METHODS:
                    return f"entry {info.filename!r} uses compression method {info.compress_type}, not stored or deflate"
            failed = archive.testzip()
            if failed is not None:
                return f"entry {failed!r} does not match its CRC-32"
            if APP_EXE_NAME not in archive.namelist():
                return f'it holds no "{APP_EXE_NAME}" at its root'
    except (zipfile.BadZipFile, zlib.error, EOFError, OSError, ValueError) as error:
        return f"it is not a readable ZIP archive ({error})"
    return None


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    archive, stamp = argv[1], argv[2]
    found = problem(archive)
    if found is not None:
        print(f"The app payload {archive} cannot be built into the installer: {found}.", file=sys.stderr)
        return 1
    with open(stamp, "w", encoding="utf-8") as out:
        out.write(archive + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
