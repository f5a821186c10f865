#!/usr/bin/python3
"""Prints, NUL-separated, the files of the benchmarks' mixed data set: a
sample across /usr of at most LIMIT bytes in a fixed pseudo-random order (by
a hash of the path), so the set mixes many small text files with libraries
and programs instead of taking whole folders in name order.

    mixed_files.py LIMIT | xargs -0 cp --parents -t DEST
"""
import hashlib, os, stat, sys

limit = int(sys.argv[1])
found = []
for top in ('/usr/share', '/usr/lib', '/usr/bin', '/usr/include'):
    for root, dirs, files in os.walk(top):
        dirs.sort()
        for name in files:
            path = os.path.join(root, name)
            try:
                st = os.lstat(path)
            except OSError:
                continue
            if stat.S_ISREG(st.st_mode) and st.st_size < 50 << 20 and os.access(path, os.R_OK):
                found.append((hashlib.sha1(path.encode('utf-8', 'surrogateescape')).digest(), path, st.st_size))
found.sort()
total = 0
out = sys.stdout.buffer
for _, path, size in found:
    if total + size > limit:
        continue
    total += size
    out.write(path.encode('utf-8', 'surrogateescape') + b'\0')
