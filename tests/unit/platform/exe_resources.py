#!/usr/bin/env python3
"""Checks what a Windows executable carries in its resource section, read straight from
the PE file: the version block (file and product version, numbers and text), the icon
group 32512 with its six sizes, and the manifest asking for Common Controls 6.

    exe_resources.py <file.exe> <version>      exit status 0 when everything is there
"""
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ICON_SIZES = [16, 24, 32, 48, 64, 256]


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def resources(data):
    """{type: {name: bytes}} of the first language of every resource."""
    if data[:2] != b"MZ":
        fail("not an executable")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail("no PE header")
    nsections, = struct.unpack_from("<H", data, pe + 6)
    opt_size, = struct.unpack_from("<H", data, pe + 20)
    opt = pe + 24
    magic, = struct.unpack_from("<H", data, opt)
    dirs = opt + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, dirs + 2 * 8)
    if not rsrc_rva:
        fail("no resource section")
    sections = []
    for i in range(nsections):
        s = opt + opt_size + 40 * i
        vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", data, s + 8)
        sections.append((va, max(vsize, rawsize), rawptr))

    def at(rva):
        for va, size, raw in sections:
            if va <= rva < va + size:
                return raw + rva - va
        fail("resource address 0x%x outside every section" % rva)

    base = at(rsrc_rva)

    def entries(off):
        named, ids = struct.unpack_from("<HH", data, base + off + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + off + 16 + 8 * i)
            yield name, target

    out = {}
    for rtype, t in entries(0):
        if not t & 0x80000000:
            continue
        for name, n in entries(t & 0x7FFFFFFF):
            if not n & 0x80000000:
                continue
            _, leaf = next(entries(n & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", data, base + leaf)
            out.setdefault(rtype, {})[name] = data[at(rva):at(rva) + size]
    return out


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    with open(sys.argv[1], "rb") as f:
        res = resources(f.read())
    version = sys.argv[2]

    group = res.get(RT_GROUP_ICON, {}).get(32512)
    if group is None:
        fail("no icon group 32512")
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    sizes = []
    for i in range(count):
        w, h, _, _, _, bits, nbytes, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        w, h = w or 256, h or 256
        if w != h:
            fail("icon %d is not square" % icon_id)
        image = res.get(RT_ICON, {}).get(icon_id)
        if image is None or len(image) != nbytes:
            fail("icon image %d missing or of the wrong length" % icon_id)
        sizes.append(w)
    if kind != 1 or sorted(sizes) != ICON_SIZES:
        fail("icon group 32512 has sizes %s, expected %s" % (sorted(sizes), ICON_SIZES))

    block = res.get(RT_VERSION, {}).get(1)
    if block is None:
        fail("no version block")
    sig = block.find(struct.pack("<I", 0xFEEF04BD))
    if sig < 0:
        fail("version block without fixed file info")
    fms, fls, pms, pls = struct.unpack_from("<IIII", block, sig + 8)
    numbers = [int(x) for x in version.split(".")] + [0]
    for what, ms, ls in (("file", fms, fls), ("product", pms, pls)):
        got = [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
        if got != numbers:
            fail("%s version %s, expected %s" % (what, got, numbers))
    text = block.decode("utf-16-le", errors="replace")
    for key in ("FileVersion", "ProductVersion"):
        i = text.find(key)
        if i < 0:
            fail("no %s string" % key)
        value = text[i + len(key):].lstrip("\0").split("\0", 1)[0]
        if value != version:
            fail("%s is %r, expected %r" % (key, value, version))

    manifest = res.get(RT_MANIFEST, {}).get(1)
    if manifest is None:
        fail("no manifest")
    m = manifest.decode("utf-8")
    if 'name="Microsoft.Windows.Common-Controls"' not in m or 'version="6.0.0.0"' not in m:
        fail("the manifest does not ask for Common Controls 6")

    print("version %s, icon group 32512 %s, manifest with Common Controls 6" % (version, sizes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
