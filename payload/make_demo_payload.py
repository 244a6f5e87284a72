#!/usr/bin/env python3
"""Packs the demo payload: the stand-in app as "brenvale.exe" and ten small library files.

The archive has the payload's exact form: the eleven names in their fixed order, each
deflated, bare names, MS-DOS host with version 2.0, general-purpose flags 0, external
attributes 0, no extra fields, no comments, no data descriptors.

usage: make_demo_payload.py APP OUT.zip
"""
import sys
import zipfile

LIBRARIES = [
    "concrt140.dll",
    "msvcp140.dll",
    "msvcp140_1.dll",
    "msvcp140_2.dll",
    "onnxruntime.dll",
    "onnxruntime_providers_shared.dll",
    "sherpa-onnx-c-api.dll",
    "sherpa-onnx-cxx-api.dll",
    "vcruntime140.dll",
    "vcruntime140_1.dll",
]


def add(archive, name, data):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 12, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 0
    info.create_version = 20
    info.extract_version = 20
    archive.writestr(info, data, compresslevel=6)
    # Writing sets Unix permissions when there are none; the central directory is written at close.
    info.external_attr = 0


def main():
    app, out = sys.argv[1], sys.argv[2]
    with open(app, "rb") as f:
        app_data = f.read()
    with zipfile.ZipFile(out, "w") as archive:
        add(archive, "brenvale.exe", app_data)
        for name in LIBRARIES:
            add(archive, name, f"Stand-in for {name} in the demo payload.\n".encode() * 8)


if __name__ == "__main__":
    main()
