#!/usr/bin/python3
"""Turns the shell configuration, the page, the icon and the bridge script into the C++ source
of `compiled_app_context()`.

The page gets the style-nonce placeholder in each style element's nonce attribute, the SHA-256
of each inline script's exact text is recorded as a hash source, and the page is stored
Brotli-compressed under "/index.html". The window icon is the first image of the ICO file,
which must be a 32 x 32 PNG; without an icon file the window has none.

usage: embed_app_context.py --config C --page P --bridge B --output OUT.cpp [--icon I]
"""

import argparse
import base64
import hashlib
import html
import io
import json
import os
import re
import struct
import sys
from html.parser import HTMLParser

import brotli
from PIL import Image

STYLE_NONCE_PLACEHOLDER = "__BRENVALE_STYLE_NONCE__"
ICON_SIDE = 32


class BuildError(Exception):
    pass


class _Elements(HTMLParser):
    """Finds the start tags of style elements and the text of inline scripts, by offset."""

    def __init__(self, text):
        super().__init__(convert_charrefs=False)
        self._line_starts = [0] + [m.end() for m in re.finditer("\n", text)]
        self._open_script = None
        self.style_tags = []  # (start, end, attributes)
        self.inline_scripts = []  # (start, end) of the text between the tags

    def _offset(self):
        line, column = self.getpos()
        return self._line_starts[line - 1] + column

    def handle_starttag(self, tag, attrs):
        start = self._offset()
        end = start + len(self.get_starttag_text())
        if tag == "style":
            self.style_tags.append((start, end, attrs))
        elif tag == "script":
            self._open_script = (end, dict(attrs))

    def handle_endtag(self, tag):
        if tag == "script" and self._open_script is not None:
            content_start, attrs = self._open_script
            self._open_script = None
            if "src" not in attrs:
                self.inline_scripts.append((content_start, self._offset()))


def _parse(text):
    parser = _Elements(text)
    parser.feed(text)
    parser.close()
    return parser


def _nonced_style_tag(attrs):
    parts = ["<style"]
    for name, value in attrs:
        if name == "nonce":
            continue
        parts.append(f" {name}" if value is None else f' {name}="{html.escape(value)}"')
    parts.append(f' nonce="{STYLE_NONCE_PLACEHOLDER}">')
    return "".join(parts)


def prepare_page(text):
    """The page with nonced style elements, and the hash sources of its inline scripts."""
    for start, end, attrs in reversed(_parse(text).style_tags):
        if dict(attrs).get("nonce") != STYLE_NONCE_PLACEHOLDER:
            text = text[:start] + _nonced_style_tag(attrs) + text[end:]
    hashes = []
    for start, end in _parse(text).inline_scripts:
        digest = hashlib.sha256(text[start:end].encode("utf-8")).digest()
        hashes.append("'sha256-" + base64.b64encode(digest).decode("ascii") + "'")
    return text, hashes


def icon_pixels(ico_bytes):
    """The first image of an ICO file as 32 x 32 RGBA bytes; it must be stored as a PNG."""
    if len(ico_bytes) < 6 + 16:
        raise BuildError("icon: file too short")
    reserved, kind, count = struct.unpack_from("<HHH", ico_bytes, 0)
    if reserved != 0 or kind != 1 or count < 1:
        raise BuildError("icon: not an ICO file")
    size, offset = struct.unpack_from("<II", ico_bytes, 6 + 8)
    data = ico_bytes[offset:offset + size]
    if len(data) != size or not data.startswith(b"\x89PNG\r\n\x1a\n"):
        raise BuildError("icon: the first image is not a PNG")
    image = Image.open(io.BytesIO(data))
    if image.size != (ICON_SIDE, ICON_SIDE):
        raise BuildError(f"icon: the first image is {image.size[0]} x {image.size[1]}, not 32 x 32")
    return image.convert("RGBA").tobytes()


def _camel_to_snake(name):
    return re.sub(r"(?<!^)([A-Z])", r"_\1", name).lower()


def _cpp_string(text):
    out = ['"']
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if char in '"\\':
            out.append("\\" + char)
        elif 0x20 <= byte < 0x7F and char != "?":
            out.append(char)
        else:
            out.append(f"\\{byte:03o}")
    out.append('"')
    return "".join(out)


def _cpp_value(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, str):
        return _cpp_string(value)
    raise BuildError(f"config: unsupported window value {value!r}")


def _cpp_bytes(data):
    lines = []
    for i in range(0, len(data), 24):
        lines.append("    " + ",".join(str(b) for b in data[i:i + 24]) + ",")
    return "\n".join(lines)


def _string_list(items):
    return "{" + ", ".join(_cpp_string(item) for item in items) + "}"


def granted_operations(permissions):
    sets = permissions.get("sets", {})
    operations = []
    for entry in permissions["granted"]:
        for operation in sets.get(entry, [entry]):
            if operation not in operations:
                operations.append(operation)
    return operations


def generate(config, page_text, icon_bytes, bridge_script):
    windows = config["app"]["windows"]
    if len(windows) != 1:
        raise BuildError("config: exactly one window is supported")
    window = windows[0]
    page, script_hashes = prepare_page(page_text)
    compressed = brotli.compress(page.encode("utf-8"), mode=brotli.MODE_TEXT, quality=11)
    pixels = icon_pixels(icon_bytes) if icon_bytes is not None else None

    window_lines = "\n".join(
        f"    context.window.{_camel_to_snake(key)} = {_cpp_value(value)};" for key, value in window.items())
    permissions = config["permissions"]
    icon_line = ("    context.icon.emplace();\n"
                 "    std::copy(std::begin(ICON_RGBA), std::end(ICON_RGBA), context.icon->begin());"
                 if pixels is not None else "    // No icon file: the window keeps the system's default icon.")
    return f"""// Generated by tools/embed_app_context.py from brenvale-shell.json; do not edit.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "shell/app_context.h"

namespace brenvale {{
namespace {{

// The page, {len(page.encode("utf-8"))} bytes, Brotli-compressed.
constexpr std::uint8_t PAGE[] = {{
{_cpp_bytes(compressed)}
}};

{"constexpr std::uint8_t ICON_RGBA[] = {" + chr(10) + _cpp_bytes(pixels) + chr(10) + "};" if pixels is not None else ""}

}}  // namespace

AppContext compiled_app_context() {{
    AppContext context;
    context.identity = AppIdentity{{{_cpp_string(config["productName"])}, {_cpp_string(config["version"])}, {_cpp_string(config["identifier"])}}};
{window_lines}
    context.content_security_policy = {_cpp_string(config["app"]["security"]["contentSecurityPolicy"])};
    context.assets.push_back(EmbeddedAsset{{"/{window.get("page", "index.html")}", "text/html", PAGE, {_string_list(script_hashes)}, {{}}}});
{icon_line}
    context.global_bridge = {_cpp_value(bool(config["app"].get("globalBridge", True)))};
    context.bridge_script = {_cpp_string(bridge_script)};
    context.permissions = PermissionSet{{{_string_list(permissions["windows"])}, {_string_list(granted_operations(permissions))}}};
    return context;
}}

}}  // namespace brenvale
"""


def _write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as existing:
            if existing.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(temporary, path)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--config", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--bridge", required=True)
    parser.add_argument("--icon")
    parser.add_argument("--output", required=True)
    args = parser.parse_args(argv)
    try:
        with open(args.config, encoding="utf-8") as f:
            config = json.load(f)
        with open(args.page, encoding="utf-8", newline="") as f:
            page_text = f.read()
        with open(args.bridge, encoding="utf-8") as f:
            bridge_script = f.read()
        icon_bytes = None
        if args.icon and os.path.exists(args.icon):
            with open(args.icon, "rb") as f:
                icon_bytes = f.read()
        _write_if_changed(args.output, generate(config, page_text, icon_bytes, bridge_script))
    except (BuildError, OSError, KeyError, ValueError) as error:
        print(f"embed_app_context: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
