#!/usr/bin/env python3
"""Reads a built tessivo.exe and checks what Windows sees of it: a 64-bit program for the
windowed subsystem with a 1 MiB stack, linked only against system DLLs and with no
function that sets environment variables, carrying exactly the version resource, icon
and manifest the program is meant to.

    check_executable.py tessivo.exe --icon host/icons/icon.ico

Prints one line per check ("ok" or "FAIL") and exits 1 when any check fails.
"""
import argparse
import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_NEUTRAL, LANG_EN_US = 0x0000, 0x0409
IMAGE_FILE_MACHINE_AMD64 = 0x8664
PE32_PLUS = 0x20B
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
VOS_NT_WINDOWS32 = 0x00040004
VFT_APP = 1

SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "shlwapi.dll",
    "ole32.dll", "oleaut32.dll", "comctl32.dll", "msvcrt.dll", "ucrtbase.dll", "ws2_32.dll",
}

ENVIRONMENT_SETTERS = {
    "SetEnvironmentVariableA", "SetEnvironmentVariableW", "SetEnvironmentStringsA", "SetEnvironmentStringsW",
    "putenv", "_putenv", "_wputenv", "_putenv_s", "_wputenv_s",
}

EXPECTED_STRINGS = {
    "FileVersion": "0.1.0",
    "ProductVersion": "0.1.0",
    "ProductName": "tessivo",
    "FileDescription": "tessivo",
    "CompanyName": "varnelt",
}
EXPECTED_IDENTITY = {
    "type": "win32",
    "name": "Microsoft.Windows.Common-Controls",
    "version": "6.0.0.0",
    "processorArchitecture": "*",
    "publicKeyToken": "6595b64144ccf1df",
    "language": "*",
}
ICON_IMAGE_BYTES = 270_376


class Report:
    def __init__(self):
        self.failures = 0

    def check(self, name, actual, expected):
        if actual == expected:
            print(f"ok   {name}: {actual!r}")
        else:
            self.failures += 1
            print(f"FAIL {name}: expected {expected!r}, got {actual!r}")
        return actual == expected


class PortableExecutable:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        if self.magic != PE32_PLUS:
            raise ValueError(f"not a 64-bit PE file (optional header magic {self.magic:#x})")
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        self.stack_reserve, self.stack_commit = struct.unpack_from("<QQ", data, optional + 72)
        directory_count = struct.unpack_from("<I", data, optional + 108)[0]
        self.directories = [struct.unpack_from("<II", data, optional + 112 + 8 * i) for i in range(directory_count)]
        self.sections = []
        for i in range(sections):
            _, virtual_size, address, raw_size, raw_offset = struct.unpack_from(
                "<8sIIII", data, optional + optional_size + 40 * i)
            self.sections.append((address, max(virtual_size, raw_size), raw_offset))

    def offset(self, rva):
        for address, size, raw_offset in self.sections:
            if address <= rva < address + size:
                return raw_offset + rva - address
        raise ValueError(f"address {rva:#x} is in no section")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def c_string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imports(self):
        """{dll: [function names]}, from the import and delay-load import tables."""
        found = {}
        # Per table: its directory, the size of one descriptor, and where in a descriptor
        # the DLL's name, the name table and the address table are.
        for index, size, name_at, names_at, addresses_at in ((1, 20, 12, 0, 16), (13, 32, 4, 16, 12)):
            rva, _ = self.directory(index)
            if not rva:
                continue
            position = self.offset(rva)
            while any(self.data[position:position + size]):
                dll = self.c_string(struct.unpack_from("<I", self.data, position + name_at)[0])
                thunks = struct.unpack_from("<I", self.data, position + names_at)[0]
                if not thunks:  # no name table: the address table holds the names until bound
                    thunks = struct.unpack_from("<I", self.data, position + addresses_at)[0]
                functions = found.setdefault(dll, [])
                thunk = self.offset(thunks)
                while entry := struct.unpack_from("<Q", self.data, thunk)[0]:
                    if not entry & (1 << 63):  # imported by name, not by ordinal
                        functions.append(self.c_string(entry + 2))
                    thunk += 8
                position += size
        return found

    def resources(self):
        """{(type, name, language): bytes}; numeric types, names and languages only."""
        rva, _ = self.directory(2)
        if not rva:
            return {}
        base = self.offset(rva)
        found = {}

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
            for i in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
                identifier = ("named", name & 0x7FFFFFFF) if name & 0x80000000 else name
                yield identifier, target

        for type_id, types in entries(0):
            for name_id, names in entries(types & 0x7FFFFFFF):
                for language, leaf in entries(names & 0x7FFFFFFF):
                    data_rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    start = self.offset(data_rva)
                    found[(type_id, name_id, language)] = self.data[start:start + size]
        return found


def align4(position):
    return (position + 3) & ~3


def version_block(data, position=0):
    """One node of a version resource: (key, value bytes, is_text, children)."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, position)
    key_end = position + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[position + 6:key_end].decode("utf-16-le")
    value_start = align4(key_end + 2)
    value_end = value_start + (value_length * 2 if is_text else value_length)
    value = data[value_start:value_end]
    children = []
    child = align4(value_end)
    while child < position + length:
        children.append(version_block(data, child))
        child = align4(child + struct.unpack_from("<H", data, child)[0])
    return key, value, bool(is_text), children


def check_version(report, resources):
    versions = {key: value for key, value in resources.items() if key[0] == RT_VERSION}
    if not report.check("version resource: one, number 1", sorted(name for _, name, _ in versions), [1]):
        return
    key, fixed, _, children = version_block(next(iter(versions.values())))
    report.check("version resource: key", key, "VS_VERSION_INFO")
    (signature, _, file_ms, file_ls, product_ms, product_ls, flags_mask, flags, os, file_type,
     subtype, _, _) = struct.unpack("<13I", fixed)
    report.check("version: signature", hex(signature), hex(0xFEEF04BD))
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    report.check("version: file version", split(file_ms, file_ls), (0, 1, 0, 0))
    report.check("version: product version", split(product_ms, product_ls), (0, 1, 0, 0))
    report.check("version: flags", flags & flags_mask, 0)
    report.check("version: flags set at all", flags, 0)
    report.check("version: operating system", hex(os), hex(VOS_NT_WINDOWS32))
    report.check("version: file type", file_type, VFT_APP)
    report.check("version: file subtype", subtype, 0)

    blocks = {child[0]: child for child in children}
    report.check("version: blocks", [child[0] for child in children], ["StringFileInfo", "VarFileInfo"])
    if "StringFileInfo" in blocks:
        tables = blocks["StringFileInfo"][3]
        report.check("version: string tables", [table[0] for table in tables], ["000004b0"])
        if tables:
            strings = [(name, value.decode("utf-16-le").rstrip("\0")) for name, value, _, _ in tables[0][3]]
            report.check("version: number of strings", len(strings), len(EXPECTED_STRINGS))
            report.check("version: strings", dict(strings), EXPECTED_STRINGS)
    if "VarFileInfo" in blocks:
        variables = blocks["VarFileInfo"][3]
        report.check("version: variables", [variable[0] for variable in variables], ["Translation"])
        if variables:
            report.check("version: translation", struct.unpack("<HH", variables[0][1]), (0x0000, 0x04B0))


def icon_file_image(path):
    data = open(path, "rb").read()
    _, _, count = struct.unpack_from("<HHH", data, 0)
    size, offset = struct.unpack_from("<II", data, 6 + 8)
    if count != 1:
        raise ValueError(f"{path} holds {count} images, not one")
    return data[offset:offset + size]


def check_icon(report, resources, icon_path):
    groups = {key: value for key, value in resources.items() if key[0] == RT_GROUP_ICON}
    if not report.check("icon group: one, number 32512, en-US",
                        [(name, hex(language)) for _, name, language in groups], [(32512, hex(LANG_EN_US))]):
        return
    group = next(iter(groups.values()))
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    report.check("icon group: header", (reserved, kind, count), (0, 1, 1))
    width, height, colours, _, planes, bits, size, image_id = struct.unpack_from("<BBBBHHIH", group, 6)
    report.check("icon group: entry (0 means 256 pixels)", (width, height, colours, planes, bits), (0, 0, 0, 1, 32))
    report.check("icon group: image bytes", size, ICON_IMAGE_BYTES)

    images = {key: value for key, value in resources.items() if key[0] == RT_ICON}
    report.check("icon images: exactly the group's one, en-US",
                 [(name, hex(language)) for _, name, language in images], [(image_id, hex(LANG_EN_US))])
    image = images.get((RT_ICON, image_id, LANG_EN_US))
    if image is None:
        return
    report.check("icon image: size", len(image), ICON_IMAGE_BYTES)
    header = struct.unpack_from("<IiiHHI", image, 0)
    report.check("icon image: uncompressed 256x256 32-bit DIB (height counts the mask)", header,
                 (40, 256, 512, 1, 32, 0))
    if icon_path:
        report.check("icon image: the bytes of icon.ico", image == icon_file_image(icon_path), True)


def check_manifest(report, resources):
    manifests = {key: value for key, value in resources.items() if key[0] == RT_MANIFEST}
    if not report.check("manifest: one, number 1", sorted(name for _, name, _ in manifests), [1]):
        return
    namespace = "{urn:schemas-microsoft-com:asm.v1}"
    root = ElementTree.fromstring(next(iter(manifests.values())))
    report.check("manifest: root", (root.tag, root.get("manifestVersion")), (namespace + "assembly", "1.0"))
    report.check("manifest: top-level entries", [child.tag for child in root], [namespace + "dependency"])
    assemblies = [assembly for dependency in root.findall(namespace + "dependency") for assembly in dependency]
    report.check("manifest: dependencies", [assembly.tag for assembly in assemblies],
                 [namespace + "dependentAssembly"])
    identities = [identity for assembly in assemblies for identity in assembly]
    report.check("manifest: identities", [identity.tag for identity in identities], [namespace + "assemblyIdentity"])
    if identities:
        report.check("manifest: common controls", dict(identities[0].attrib), EXPECTED_IDENTITY)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("executable")
    parser.add_argument("--icon", help="the .ico file the icon resource must hold")
    arguments = parser.parse_args()

    report = Report()
    executable = PortableExecutable(open(arguments.executable, "rb").read())
    report.check("machine", hex(executable.machine), hex(IMAGE_FILE_MACHINE_AMD64))
    report.check("subsystem", executable.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI)
    report.check("stack reserve", executable.stack_reserve, 1 << 20)
    imports = executable.imports()
    report.check("imports: system DLLs only", sorted(dll for dll in imports if dll.lower() not in SYSTEM_DLLS), [])
    functions = {function for names in imports.values() for function in names}
    report.check("imports: CreateThread among them", "CreateThread" in functions, True)
    # The program sets no environment variable: it has no function that could.
    report.check("imports: nothing that sets environment variables",
                 sorted(functions & ENVIRONMENT_SETTERS), [])

    resources = executable.resources()
    report.check("resource types", sorted({key[0] for key in resources}),
                 sorted({RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST}))
    check_version(report, resources)
    check_icon(report, resources, arguments.icon)
    check_manifest(report, resources)

    print(f"{report.failures} failed" if report.failures else "all checks passed")
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main())
