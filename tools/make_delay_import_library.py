#!/usr/bin/python3
"""Makes a delay-load import library from a MinGW import library: the same functions of the same
DLL, bound when one is first called instead of when the program starts.

usage: make_delay_import_library.py NM DLLTOOL IMPORT_LIBRARY OUTPUT
"""
import subprocess
import sys
import tempfile
from pathlib import Path


def main():
    nm, dlltool, import_library, output = sys.argv[1:5]
    dll = subprocess.run([dlltool, "--identify", import_library], capture_output=True, text=True,
                         check=True).stdout.split()[0]
    symbols = subprocess.run([nm, import_library], capture_output=True, text=True, check=True).stdout
    names = sorted({line.split()[-1].removeprefix("__imp_") for line in symbols.splitlines()
                    if " I __imp_" in line})
    if not names:
        sys.exit(f"{import_library}: no imported functions")
    with tempfile.TemporaryDirectory() as scratch:
        definitions = Path(scratch) / "exports.def"
        definitions.write_text(f"LIBRARY {dll}\nEXPORTS\n" + "".join(f"{name}\n" for name in names))
        subprocess.run([dlltool, "--input-def", str(definitions), "--output-delaylib", output], check=True)


if __name__ == "__main__":
    main()
