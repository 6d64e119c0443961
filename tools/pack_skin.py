#!/usr/bin/env python3
"""Packs skin folders into one zip archive, byte for byte the same on every run.

usage: pack_skin.py OUT.zip FOLDER [FOLDER ...]

Every skin file (layouts, pictures) below each folder becomes an entry named by its path
relative to that folder, with "/" separators; build files beside them are left out. A name found in
two folders is an error, so a generated picture can never shadow a source silently.
Entries are sorted, dated 1980-01-01 and deflated at a fixed level.
"""

import os
import sys
import zipfile

SKIN_SUFFIXES = (".xml", ".png", ".bmp", ".jpg", ".gif", ".ico")
FIXED_DATE = (1980, 1, 1, 0, 0, 0)


def collect(folders):
    entries = {}
    for folder in folders:
        for root, dirs, files in os.walk(folder):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in files:
                if name.startswith(".") or not name.lower().endswith(SKIN_SUFFIXES):
                    continue
                path = os.path.join(root, name)
                entry = os.path.relpath(path, folder).replace(os.sep, "/")
                key = entry.lower()
                if key in entries:
                    raise SystemExit(f"pack_skin: {entry} found twice ({entries[key][1]}, {path})")
                entries[key] = (entry, path)
    return sorted(entries.values())


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    out, folders = argv[1], argv[2:]
    entries = collect(folders)
    temp = out + ".tmp"
    with zipfile.ZipFile(temp, "w") as archive:
        for entry, path in entries:
            info = zipfile.ZipInfo(entry, date_time=FIXED_DATE)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            with open(path, "rb") as source:
                archive.writestr(info, source.read(), compresslevel=9)
    os.replace(temp, out)


if __name__ == "__main__":
    main(sys.argv)
