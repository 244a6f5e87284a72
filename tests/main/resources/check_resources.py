#!/usr/bin/python3
"""Reads the resources of the built Windows executable back with an independent PE reader."""
import struct
import sys
import unittest

import pefile

EXECUTABLE = None
ENGLISH_US = 1033
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
IMAGE_FILE_MACHINE_AMD64 = 0x8664
# Statically linked: nothing but DLLs that every Windows system has.
SYSTEM_DLLS = {"advapi32.dll", "bcrypt.dll", "crypt32.dll", "dwmapi.dll", "gdi32.dll", "kernel32.dll",
               "msvcrt.dll", "ole32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "wintrust.dll",
               "ws2_32.dll"}


def resources(pe, type_id):
    """{(name id, language): bytes} for one resource type."""
    found = {}
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != type_id:
            continue
        for name in entry.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                found[(name.id, language.id)] = pe.get_data(data.OffsetToData, data.Size)
    return found


def section_names(pe):
    """Each section's name; a long one (".debug_info") is stored as "/offset" into the string
    table that follows the symbol table, and stays in that form when there is no such table."""
    data = pe.__data__
    strings = pe.FILE_HEADER.PointerToSymbolTable + 18 * pe.FILE_HEADER.NumberOfSymbols
    names = []
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode("ascii", "replace")
        if name.startswith("/") and name[1:].isdigit() and pe.FILE_HEADER.PointerToSymbolTable:
            start = strings + int(name[1:])
            name = data[start:data.find(b"\0", start)].decode("ascii", "replace")
        names.append(name)
    return names


class Resources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXECUTABLE)

    def test_a_64_bit_gui_program_that_needs_only_system_dlls(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, IMAGE_FILE_MACHINE_AMD64)
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI)
        imported = {entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertLessEqual(imported, SYSTEM_DLLS)

    def test_shipped_without_a_symbol_table(self):
        self.assertEqual((self.pe.FILE_HEADER.PointerToSymbolTable, self.pe.FILE_HEADER.NumberOfSymbols), (0, 0))

    def test_shipped_without_debugging_sections(self):
        # A name left as "/offset" lost its string table with the symbols: a section that the
        # strip did not take away with them.
        debugging = [name for name in section_names(self.pe) if name.startswith((".debug", "/"))]
        self.assertEqual(debugging, [])

    def test_every_resource_is_in_english_us(self):
        for type_id in (RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST):
            for (_, language) in resources(self.pe, type_id):
                self.assertEqual(language, ENGLISH_US)

    def test_version_information(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00000005, 0x00030000))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00000005, 0x00030000))
        self.assertEqual((fixed.FileFlagsMask, fixed.FileFlags), (0x3F, 0))
        self.assertEqual(fixed.FileOS, 0x00040004)  # VOS_NT_WINDOWS32
        self.assertEqual((fixed.FileType, fixed.FileSubtype), (1, 0))  # VFT_APP
        self.assertEqual((fixed.FileDateMS, fixed.FileDateLS), (0, 0))

        string_tables = [table for info in self.pe.FileInfo[0] if info.Key == b"StringFileInfo"
                         for table in info.StringTable]
        self.assertEqual([table.LangID for table in string_tables], [b"000004b0"])
        self.assertEqual(list(string_tables[0].entries.items()), [
            (b"CompanyName", b"brenvale"),
            (b"FileDescription", b"Brenvale Setup"),
            (b"FileVersion", b"0.5.3"),
            (b"ProductName", b"Brenvale Setup"),
            (b"ProductVersion", b"0.5.3"),
        ])
        translations = [var.entry for info in self.pe.FileInfo[0] if info.Key == b"VarFileInfo" for var in info.Var]
        self.assertEqual(translations, [{b"Translation": "0x0000 0x04b0"}])

    def test_icon_group_holds_six_png_images_in_order(self):
        groups = resources(self.pe, RT_GROUP_ICON)
        self.assertEqual(list(groups), [(32512, ENGLISH_US)])
        group = groups[(32512, ENGLISH_US)]
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        images = resources(self.pe, RT_ICON)
        sizes = []
        for i in range(count):
            width, height, _, _, _, bits, _, image_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            png = images[(image_id, ENGLISH_US)]
            self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
            png_width, png_height, depth, colour = struct.unpack_from(">IIBB", png, 16)
            self.assertEqual((png_width, png_height), (width or 256, height or 256))
            self.assertEqual((depth, colour), (8, 6))  # 8-bit RGBA
            self.assertEqual(bits, 32)
            sizes.append(png_width)
        self.assertEqual(sizes, [32, 16, 24, 48, 64, 256])

    def test_manifest_asks_only_for_common_controls_6(self):
        manifests = resources(self.pe, RT_MANIFEST)
        self.assertEqual(list(manifests), [(1, ENGLISH_US)])
        text = manifests[(1, ENGLISH_US)].decode("utf-8")
        self.assertIn('name="Microsoft.Windows.Common-Controls"', text)
        self.assertIn('version="6.0.0.0"', text)
        self.assertIn('publicKeyToken="6595b64144ccf1df"', text)
        for absent in ("requestedExecutionLevel", "dpiAware", "dpiAwareness", "supportedOS"):
            self.assertNotIn(absent, text)
        self.assertEqual(text.count("<dependentAssembly>"), 1)


if __name__ == "__main__":
    EXECUTABLE = sys.argv.pop(1)
    unittest.main(verbosity=2)
