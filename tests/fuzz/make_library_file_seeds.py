#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_library_file (corpus/library_file/): cuts and
changes of the real module (form 0: a length, then offset and byte triples),
a bare ELF header (form 1) and a small well-formed PE image (form 2)."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "library_file")
os.makedirs(out, exist_ok=True)


def seed(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def changes(*triples):
    return b"".join(struct.pack("<HB", at, xor) for at, xor in triples)


whole = struct.pack("<I", 0x80000000)
seed("cut_4096", b"\0" + struct.pack("<I", 4096))
seed("cut_100", b"\0" + struct.pack("<I", 100))
seed("cut_late", b"\0" + struct.pack("<I", 21000))
seed("whole", b"\0" + whole)
# The first program header's offset and file size, the section header count.
seed("whole_segment_moved", b"\0" + whole + changes((64 + 8, 0x10), (64 + 32, 0x40)))
seed("whole_sections_gone", b"\0" + whole + changes((60, 0xff), (40, 0x01)))

elf = bytearray(64)
elf[0:4] = b"\x7fELF"
elf[4], elf[5], elf[6] = 2, 1, 1
struct.pack_into("<HHIQQQIHHHHHH", elf, 16, 3, 62, 1, 0, 64, 0, 0, 64, 56, 1, 64, 0, 0)
load = struct.pack("<IIQQQQQQ", 1, 5, 0, 0, 0, 120, 120, 0x1000)
seed("elf_one_segment", b"\x01" + bytes(elf) + load)

pe = bytearray(1024)
pe[0:2] = b"MZ"
struct.pack_into("<I", pe, 0x3C, 64)
pe[64:68] = b"PE\0\0"
struct.pack_into("<HHIIIHH", pe, 68, 0x8664, 1, 0, 0, 0, 240, 0x2022)
struct.pack_into("<H", pe, 88, 0x20B)
struct.pack_into("<I", pe, 88 + 60, 512)  # SizeOfHeaders
section = 88 + 240
pe[section:section + 8] = b".text\0\0\0"
struct.pack_into("<IIII", pe, section + 8, 16, 0x1000, 512, 512)
seed("pe_one_section", b"\x02" + bytes(pe))
