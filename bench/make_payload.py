#!/usr/bin/env python3
"""Makes the full-size payload of the extraction benchmarks, the same bytes every time.

The archive holds the eleven files of the app's payload with their real sizes, in the
payload's order and form (bare names, deflate level 6, no extra fields, no comments, no data
descriptors, external attributes 0, made by MS-DOS 2.0). Their content is made to compress
like Windows binaries: a header page, then stretches of x86-64 machine code, read-only data
(string, pointer and constant tables), zero padding, and already-compressed resources, in
about the shares that real program files have. The archive comes to 46.7 MB for 84.2 MB
of files.

usage: make_payload.py OUT.zip [--scale FACTOR]

Standard library only; the same Python and zlib give the same bytes.
"""
import argparse
import itertools
import os
import random
import zipfile

FILES = [
    ("brenvale.exe", 61718528),
    ("concrt140.dll", 374200),
    ("msvcp140.dll", 643512),
    ("msvcp140_1.dll", 35768),
    ("msvcp140_2.dll", 274872),
    ("onnxruntime.dll", 16036864),
    ("onnxruntime_providers_shared.dll", 104960),
    ("sherpa-onnx-c-api.dll", 4533248),
    ("sherpa-onnx-cxx-api.dll", 258048),
    ("vcruntime140.dll", 178616),
    ("vcruntime140_1.dll", 50112),
]
SEED = 20240101
LEVEL = 6
DATE = (2024, 1, 1, 12, 0, 0)

# Each file is a run of stretches of these kinds: (kind, share of the bytes, shortest, longest).
STRETCHES = [
    ("code", 0.66, 4096, 131072),
    ("data", 0.18, 1024, 32768),
    ("zeros", 0.02, 512, 8192),
    ("packed", 0.14, 4096, 65536),
]
# The share of a function's pieces that are recurring sequences; it sets how well code
# compresses. At this share deflate level 6 takes the code to about 0.52 of its size (real
# x86-64 code: 0.42 to 0.50), and zlib inflates the whole archive in the time it took for
# the payload that earlier benchmark figures were measured on, so that they stay comparable.
IDIOM_SHARE = 0.45
CODE_POOL = 8 << 20
DATA_POOL = 2 << 20


def weighted(rng, table):
    """A picker of table's items by their weights: table is [(item, weight), ...]."""
    items = [item for item, _ in table]
    cumulative = list(itertools.accumulate(weight for _, weight in table))
    return lambda: rng.choices(items, cum_weights=cumulative)[0]


class CodeWriter:
    """x86-64 code as a compiler lays it out: functions of instructions with real encodings,
    registers and stack offsets favoured as compilers favour them, and the recurring
    sequences (prologues, call set-ups, inlined helpers) that make code compress."""

    REGISTERS = [(0, 24), (1, 18), (2, 12), (3, 10), (6, 6), (7, 6), (5, 3),
                 (8, 6), (9, 4), (10, 2), (11, 2), (12, 2), (13, 2), (14, 2), (15, 2)]
    ARITHMETIC = [0x01, 0x29, 0x31, 0x39, 0x85, 0x21, 0x09, 0x3B, 0x03, 0x2B]

    def __init__(self, rng):
        self.rng = rng
        self.register = weighted(rng, self.REGISTERS)
        self.stack_offset = weighted(rng, [(8 * i, 1.0 / (i + 1)) for i in range(1, 32)])
        self.field_offset = weighted(rng, [(8 * i, 1.0 / (i + 1) ** 1.3) for i in range(0, 24)])
        kind = weighted(rng, [
            (self.move, 30), (self.load_address, 8), (self.arithmetic, 12), (self.arithmetic_immediate, 8),
            (self.move_immediate, 3), (self.call, 7), (self.call_indirect, 3), (self.branch, 9),
            (self.long_branch, 3), (self.push_pop, 3), (self.zero_extend, 3), (self.floating, 4),
            (self.condition, 2),
        ])
        self.instruction = lambda: kind()()
        self.idioms = [self.block(self.rng.randint(2, 9)) for _ in range(2500)]
        self.idiom = weighted(rng, [(i, 1.0 / (i + 1) ** 1.05) for i in range(len(self.idioms))])

    def rex(self, wide, reg, base):
        prefix = 0x40 | (8 if wide else 0) | (4 if reg >= 8 else 0) | (1 if base >= 8 else 0)
        return bytes([prefix]) if prefix != 0x40 else b""

    def operand(self, reg, wide=True):
        """A REX prefix and the ModRM bytes for `reg` and a register or memory operand."""
        rng = self.rng
        r = rng.random()
        if r < 0.42:
            other = self.register()
            return self.rex(wide, reg, other), bytes([0xC0 | (reg & 7) << 3 | (other & 7)])
        if r < 0.88:
            base = rng.choice((4, 4, 4, 5, 3, 1, 6, 7, 0, 12, 13))
            offset = self.stack_offset() if base in (4, 5) else self.field_offset()
            modrm = bytes([(0x40 if offset < 128 else 0x80) | (reg & 7) << 3 | (base & 7)])
            sib = b"\x24" if base & 7 == 4 else b""
            displacement = offset.to_bytes(1 if offset < 128 else 4, "little")
            return self.rex(wide, reg, base), modrm + sib + displacement
        rip = rng.randrange(-(1 << 22), 1 << 22) & 0xFFFFFFFF
        return self.rex(wide, reg, 0), bytes([0x05 | (reg & 7) << 3]) + rip.to_bytes(4, "little")

    def move(self):
        prefix, rest = self.operand(self.register())
        return prefix + bytes([self.rng.choice((0x89, 0x8B, 0x8B))]) + rest

    def load_address(self):
        prefix, rest = self.operand(self.register())
        return prefix + b"\x8D" + rest

    def arithmetic(self):
        prefix, rest = self.operand(self.register())
        return prefix + bytes([self.rng.choice(self.ARITHMETIC)]) + rest

    def arithmetic_immediate(self):
        prefix, rest = self.operand(self.rng.choice((0, 5, 7, 4, 1)))  # add, sub, cmp, and, or
        value = self.rng.choice((1, 1, 2, 4, 8, 0x10, 0x20, 0x28, 0x38, 0xFF, self.rng.randrange(256)))
        return prefix + b"\x83" + rest + bytes([value])

    def move_immediate(self):
        value = self.rng.randrange(64) if self.rng.random() < 0.7 else self.rng.getrandbits(32)
        return bytes([0xB8 + self.rng.choice((0, 1, 2, 0))]) + value.to_bytes(4, "little")

    def call(self):
        return b"\xE8" + (self.rng.randrange(-(1 << 21), 1 << 21) & 0xFFFFFFFF).to_bytes(4, "little")

    def call_indirect(self):
        return b"\xFF\x15" + (self.rng.randrange(1 << 20)).to_bytes(4, "little")

    def branch(self):
        return bytes([self.rng.choice((0x74, 0x75, 0xEB, 0x7C, 0x7F, 0x76, 0x77, 0x74, 0x75)),
                      self.rng.randrange(2, 80)])

    def long_branch(self):
        distance = self.rng.randrange(128, 1 << 14).to_bytes(4, "little")
        return (b"\xE9" if self.rng.random() < 0.3 else bytes([0x0F, self.rng.choice((0x84, 0x85, 0x8C, 0x8F))])) + distance

    def push_pop(self):
        reg = self.rng.choice((3, 6, 7, 5, 12, 13, 14, 15))
        return (b"\x41" if reg >= 8 else b"") + bytes([self.rng.choice((0x50, 0x58)) + (reg & 7)])

    def zero_extend(self):
        prefix, rest = self.operand(self.register(), wide=False)
        return prefix + b"\x0F" + bytes([self.rng.choice((0xB6, 0xB7))]) + rest

    def floating(self):
        prefix, rest = self.operand(self.rng.randrange(8), wide=False)
        mandatory = self.rng.choice((b"\xF2", b"\xF3", b"\x66", b""))
        return mandatory + prefix + b"\x0F" + bytes([self.rng.choice((0x10, 0x11, 0x28, 0x58, 0x59, 0x2E))]) + rest

    def condition(self):
        prefix, rest = self.operand(self.register())
        return prefix + b"\x0F" + bytes([self.rng.choice((0x94, 0x95, 0x44, 0x45, 0x4C))]) + rest

    def block(self, count):
        return b"".join(self.instruction() for _ in range(count))

    def function(self):
        rng = self.rng
        saved = rng.sample((3, 6, 7, 5, 12, 13, 14, 15), rng.randint(0, 4))
        out = bytearray()
        for reg in saved:
            out += (b"\x41" if reg >= 8 else b"") + bytes([0x50 + (reg & 7)])
        frame = 8 * rng.randint(4, 24)
        out += b"\x48\x83\xEC" + bytes([frame]) if frame < 128 else b"\x48\x81\xEC" + frame.to_bytes(4, "little")
        for _ in range(rng.randint(3, 40)):
            out += self.idioms[self.idiom()] if rng.random() < IDIOM_SHARE else self.block(rng.randint(1, 6))
        out += b"\x48\x83\xC4" + bytes([frame]) if frame < 128 else b"\x48\x81\xC4" + frame.to_bytes(4, "little")
        for reg in reversed(saved):
            out += (b"\x41" if reg >= 8 else b"") + bytes([0x58 + (reg & 7)])
        out += b"\xC3"
        out += b"\xCC" * (-len(out) % 16)  # functions start 16-byte aligned
        return bytes(out)

    def write(self, size):
        out = bytearray()
        while len(out) < size:
            out += self.function()
        return bytes(out[:size])


def data_pool(rng, size):
    """Read-only data: names and messages in ASCII and UTF-16, pointer and offset tables,
    floating-point constants, each table aligned to 8 bytes. Names recur as they do in real
    programs: the same type, function and message texts in many places."""
    letters = "etaoinshrdlcumwfgypbvkjxqz"
    words = ["".join(rng.choices(letters, weights=range(26, 0, -1), k=rng.randint(2, 10))) for _ in range(1500)]
    word = weighted(rng, [(w, 1.0 / (i + 1) ** 1.1) for i, w in enumerate(words)])

    def make_name():
        joiner = rng.choice(("", "_", "::", " ", "."))
        return joiner.join(word().capitalize() if rng.random() < 0.5 else word() for _ in range(rng.randint(1, 6)))

    names = [make_name() for _ in range(6000)]
    name = weighted(rng, [(n, 1.0 / (i + 1) ** 0.9) for i, n in enumerate(names)])
    constants = [rng.getrandbits(32).to_bytes(4, "little") for _ in range(300)]
    image_base = 0x180000000
    out = bytearray()
    while len(out) < size:
        r = rng.random()
        if r < 0.40:
            for _ in range(rng.randint(8, 48)):
                out += (name() if rng.random() < 0.8 else make_name()).encode("ascii") + b"\0"
        elif r < 0.60:
            for _ in range(rng.randint(4, 24)):
                out += (name() if rng.random() < 0.8 else make_name()).encode("utf-16-le") + b"\0\0"
        elif r < 0.80:
            address = image_base + rng.randrange(1 << 22) * 16
            for _ in range(rng.randint(16, 200)):
                address += rng.choice((8, 8, 8, 8, 16, 16, 32, rng.randrange(16, 2048, 16)))
                out += address.to_bytes(8, "little")
        elif r < 0.92:
            offset = rng.randrange(1 << 20)
            for _ in range(rng.randint(16, 256)):
                offset += rng.choice((4, 4, 4, 8, 8, 16, rng.randrange(4, 512, 4)))
                out += offset.to_bytes(4, "little")
        else:
            for _ in range(rng.randint(8, 96)):
                out += rng.choice(constants)
        out += bytes(-len(out) % 8)
    return bytes(out[:size])


def header_page():
    page = bytearray(4096)
    page[0:2] = b"MZ"
    page[0x3C:0x40] = (0x80).to_bytes(4, "little")
    page[0x80:0x86] = b"PE\0\0\x64\x86"
    return bytes(page)


def file_content(size, index, code, data):
    rng = random.Random(SEED * 100 + index)
    # Stretches are picked by count: the share of bytes over the mean length.
    kinds = [(kind, share / ((shortest + longest) / 2)) for kind, share, shortest, longest in STRETCHES]
    lengths = {kind: (shortest, longest) for kind, _, shortest, longest in STRETCHES}
    pick = weighted(rng, kinds)
    parts = [header_page()[:size]]
    have = len(parts[0])
    while have < size:
        kind = pick()
        length = min(rng.randint(*lengths[kind]), size - have)
        if kind == "code":
            start = rng.randrange(len(code) - length)
            parts.append(code[start:start + length])
        elif kind == "data":
            start = rng.randrange(len(data) - length)
            parts.append(data[start:start + length])
        elif kind == "zeros":
            parts.append(bytes(length))
        else:
            parts.append(rng.randbytes(length))
        have += length
    return b"".join(parts)


def write_archive(path, scale):
    rng = random.Random(SEED)
    code = CodeWriter(rng).write(CODE_POOL)
    data = data_pool(rng, DATA_POOL)
    total = 0
    with zipfile.ZipFile(path, "w") as archive:
        for index, (name, size) in enumerate(FILES):
            size = max(1, round(size * scale))
            entry = zipfile.ZipInfo(name, date_time=DATE)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 0  # MS-DOS
            entry.create_version = entry.extract_version = 20
            archive.writestr(entry, file_content(size, index, code, data), compresslevel=LEVEL)
            entry.external_attr = 0  # writestr sets owner permissions; the central directory is written last
            total += size
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--scale", type=float, default=1.0, help="every file's size times this")
    arguments = parser.parse_args()
    total = write_archive(arguments.out, arguments.scale)
    packed = os.path.getsize(arguments.out)
    print(f"{arguments.out}: {packed} bytes, {total} bytes in {len(FILES)} files, ratio {packed / total:.4f}")


if __name__ == "__main__":
    main()
