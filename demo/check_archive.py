"""Checks that the lab got the agent's upload archive: a file of LOG/uploads named by
the SHA-1 of its content, a compressed file (tag, big-endian CRC, one zlib stream) of
records "_", name length, name and NUL, date length, date, little-endian data length,
data, closed by "_" and NUL: first "Index.txt", then each file of the set folder as it
is, named <set>_<n>_<file name>.

    python3 demo/check_archive.py LOG SET_FOLDER SET_NAME

Exits 0 when such an archive is there, 1 otherwise (nothing printed while waiting)."""
import hashlib
import os
import sys
import zlib


def records(content):
    at, found = 0, []
    while True:
        if content[at] != ord("_"):
            return None
        length = content[at + 1]
        at += 2
        if length == 0:
            return found if at == len(content) else None
        name = content[at:at + length - 1].decode("latin-1")
        at += length
        at += 1 + content[at]
        size = int.from_bytes(content[at:at + 4], "little")
        at += 4
        found.append((name, content[at:at + size]))
        at += size


def main():
    log, folder, set_name = sys.argv[1:4]
    uploads = os.path.join(log, "uploads")
    wanted = {name: open(os.path.join(folder, name), "rb").read() for name in os.listdir(folder)}
    for upload in sorted(os.listdir(uploads)) if os.path.isdir(uploads) else []:
        raw = open(os.path.join(uploads, upload), "rb").read()
        if hashlib.sha1(raw).hexdigest() != upload or len(raw) < 12:
            continue
        try:
            found = records(zlib.decompress(raw[12:]))
        except (zlib.error, IndexError):
            continue
        if not found or found[0][0] != "Index.txt":
            continue
        files = {}
        for name, data in found[1:]:
            prefix, _, rest = name.partition("_")
            number, _, own = rest.partition("_")
            if prefix == set_name and number.isdigit():
                files[own] = data
        if files == wanted:
            print("lab: archive %s holds Index.txt and the %d files of the set as they are" % (upload, len(files)))
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
