#!/usr/bin/env python3
"""Refuses, at build time, a payload that the installer could not install: one that is not a
readable ZIP archive, has an entry that is encrypted, uses a method other than stored or
deflate, fails its CRC-32 or has data that does not end at its declared size, or holds no
"brenvale.exe" at its root. An update with such a payload would clear the working install and
then fail.

usage: check_payload.py ARCHIVE STAMP   (STAMP is written when the archive passes)
"""
import struct
import sys
import zipfile
import zlib

APP_EXE_NAME = "brenvale.exe"
METHODS = (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED)
LOCAL_HEADER_SIZE = 30
PIECE = 1 << 20


def data_is_whole(file, info):
    """Whether the entry's data gives exactly its declared size and, deflated, ends its stream.
    Python's reader stops at the declared sizes and checks the CRC-32 alone; the installer
    refuses data that ends early or runs on as damaged."""
    file.seek(info.header_offset)
    header = file.read(LOCAL_HEADER_SIZE)
    name_length, extra_length = struct.unpack("<HH", header[26:30])
    file.seek(info.header_offset + LOCAL_HEADER_SIZE + name_length + extra_length)
    left = info.compress_size
    inflater = zlib.decompressobj(-15) if info.compress_type == zipfile.ZIP_DEFLATED else None
    produced = 0
    while left > 0:
        piece = file.read(min(left, PIECE))
        if not piece:
            return False
        left -= len(piece)
        produced += len(inflater.decompress(piece)) if inflater else len(piece)
    if inflater:
        produced += len(inflater.flush())
        if not inflater.eof:
            return False
    return produced == info.file_size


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
            with open(path, "rb") as file:
                for info in archive.infolist():
                    if not data_is_whole(file, info):
                        return f"entry {info.filename!r} is damaged: its data does not end at its declared size"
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
