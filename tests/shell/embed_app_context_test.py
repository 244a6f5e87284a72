"""The build-time embedding of the page and the icon (tools/embed_app_context.py)."""

import base64
import hashlib
import io
import json
import os
import struct
import unittest

import brotli
from PIL import Image

import embed_app_context as tool

PLACEHOLDER = "__BRENVALE_STYLE_NONCE__"


def sha256_source(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode() + "'"


def png(side, colour):
    out = io.BytesIO()
    Image.new("RGBA", (side, side), colour).save(out, format="PNG")
    return out.getvalue()


def ico(images):
    """An ICO file holding the given image bytes, in order."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for image in images:
        entries += struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return header + entries + data


class PreparePage(unittest.TestCase):
    def test_style_elements_get_the_placeholder_as_their_nonce(self):
        cases = {
            "<style>a{}</style>": f'<style nonce="{PLACEHOLDER}">a{{}}</style>',
            '<STYLE media="screen" nonce="old">a{}</style>': f'<style media="screen" nonce="{PLACEHOLDER}">a{{}}</style>',
            f'<style nonce="{PLACEHOLDER}">a{{}}</style>': f'<style nonce="{PLACEHOLDER}">a{{}}</style>',
        }
        for page, expected in cases.items():
            self.assertEqual(tool.prepare_page(page)[0], expected, page)

    def test_each_inline_script_is_hashed_from_its_exact_text(self):
        module = "\r\n  const text = 'é ✓ </p>';\n  run(text);\n"
        page = (f"<style>b{{}}</style>\n<script type=\"module\">{module}</script>\n"
                "<script src=\"other.js\"></script>\n<script>\n</script>")
        prepared, hashes = tool.prepare_page(page)
        self.assertEqual(hashes, [sha256_source(module), sha256_source("\n")])
        self.assertIn(module, prepared)


class IconPixels(unittest.TestCase):
    def test_first_image_becomes_32_by_32_rgba(self):
        pixels = tool.icon_pixels(ico([png(32, (10, 20, 30, 40)), png(16, (0, 0, 0, 255))]))
        self.assertEqual(len(pixels), 32 * 32 * 4)
        self.assertEqual(pixels[:8], bytes([10, 20, 30, 40] * 2))

    def test_unusable_icons_stop_the_build(self):
        bmp_like = b"\x28\x00\x00\x00" + b"\x00" * 60
        for name, data in {
            "first image not 32 x 32": ico([png(16, (0, 0, 0, 0)), png(32, (0, 0, 0, 0))]),
            "first image not a PNG": ico([bmp_like]),
            "not an ICO": png(32, (0, 0, 0, 0)),
            "too short": b"\x00\x00\x01\x00",
            "entry beyond the file": ico([png(32, (0, 0, 0, 0))])[:-10],
        }.items():
            with self.assertRaises(tool.BuildError, msg=name):
                tool.icon_pixels(data)


class Generate(unittest.TestCase):
    def setUp(self):
        root = os.path.join(os.path.dirname(__file__), "..", "..")
        with open(os.path.join(root, "brenvale-shell.json"), encoding="utf-8") as f:
            self.config = json.load(f)

    def test_the_page_is_stored_compressed_with_its_hash(self):
        page = "<style>a{}</style><script type=module>go()</script>"
        source = tool.generate(self.config, page, None, "/* bridge */")
        array = source.split("constexpr std::uint8_t PAGE[] = {")[1].split("};")[0]
        stored = bytes(int(b) for b in array.replace("\n", "").split(",") if b.strip())
        self.assertEqual(brotli.decompress(stored).decode(), tool.prepare_page(page)[0])
        self.assertIn(sha256_source("go()"), source)
        self.assertIn("No icon file", source)

    def test_granted_sets_are_expanded_once_each(self):
        permissions = {"sets": {"default": ["event:listen", "window:read"]},
                       "granted": ["default", "window:close", "event:listen"]}
        self.assertEqual(tool.granted_operations(permissions), ["event:listen", "window:read", "window:close"])

    def test_the_one_window_is_required(self):
        self.config["app"]["windows"].append(dict(self.config["app"]["windows"][0], label="second"))
        with self.assertRaises(tool.BuildError):
            tool.generate(self.config, "<p></p>", None, "")


if __name__ == "__main__":
    unittest.main()
