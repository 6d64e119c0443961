#!/usr/bin/env python3
"""Rewrites absolute symbolic links inside a root folder as relative ones, so that a compiler
or linker using the folder as its sysroot never follows a link out of it into the host."""
import os
import sys


def main(root: str) -> int:
    root = os.path.realpath(root)
    for top in ("lib", "lib64", "usr/lib", "usr/lib64", "usr/include"):
        base = os.path.join(root, top)
        if not os.path.isdir(base) or os.path.islink(base):
            continue
        for folder, dirs, files in os.walk(base):
            for name in dirs + files:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    continue
                target = os.readlink(path)
                if not target.startswith("/"):
                    continue
                inside = os.path.join(root, target.lstrip("/"))
                os.unlink(path)
                os.symlink(os.path.relpath(inside, folder), path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
