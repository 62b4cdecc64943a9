"""An independent reader of upload archives and their index, over Python's zlib, email
and hashlib, for the archive tests.

archive_judge.py records ARCHIVE [OUTDIR]
    checks the container (tag, big-endian CRC-32/BZIP2, one zlib stream) and prints
    "crc ok" or "crc bad", then per record "record NAME NAMELENGTH SECONDS LENGTH SHA1"
    (SECONDS: the record's date read by email.utils), then "end" after the end record and
    "content HEX" for a content of at most 64 bytes. With OUTDIR, record n's data is
    written to OUTDIR/n.
archive_judge.py index FILE
    prints the index read by the email package: "header NAME: VALUE" per header,
    "boundary B", then per part "part" and its "FIELD: VALUE" lines; "crlf ok" when every
    line ends in CR LF.
archive_judge.py sha1 FILE...
    prints hashlib's SHA-1 of each file.
"""
import email
import email.utils
import hashlib
import os
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Platform", "Compression",
                                "fixtures"))
from compressed_file import crc32_bzip2  # noqa: E402


def records(path, outdir=None):
    raw = open(path, "rb").read()
    stored_crc = int.from_bytes(raw[8:12], "big")
    content = zlib.decompress(raw[12:])
    print("crc ok" if crc32_bzip2(content) == stored_crc else "crc bad")
    at, n = 0, 0
    while at < len(content):
        if content[at] != ord("_"):
            print("bad marker")
            return
        name_length = content[at + 1]
        at += 2
        if name_length == 0:
            print("end")
            break
        name = content[at:at + name_length - 1].decode("latin-1")
        at += name_length
        date_length = content[at]
        date = content[at + 1:at + 1 + date_length].decode("latin-1")
        at += 1 + date_length
        length = int.from_bytes(content[at:at + 4], "little")
        at += 4
        data = content[at:at + length]
        at += length
        seconds = int(email.utils.parsedate_to_datetime(date).timestamp())
        print("record %s %d %d %d %s" % (name, name_length, seconds, length, hashlib.sha1(data).hexdigest()))
        if outdir:
            open(os.path.join(outdir, str(n)), "wb").write(data)
        n += 1
    if len(content) <= 64:
        print("content " + content.hex())


def index(path):
    raw = open(path, "rb").read()
    lines = raw.split(b"\n")
    if all(line.endswith(b"\r") for line in lines[:-1]) and lines[-1] == b"":
        print("crlf ok")
    message = email.message_from_bytes(raw)
    for name, value in message.items():
        print("header %s: %s" % (name, value))
    print("boundary " + message.get_boundary())
    for part in message.get_payload():
        print("part")
        for line in part.get_payload().splitlines():
            if line:
                print(line)


def main():
    if sys.argv[1] == "records":
        records(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
    elif sys.argv[1] == "index":
        index(sys.argv[2])
    elif sys.argv[1] == "sha1":
        for path in sys.argv[2:]:
            print(hashlib.sha1(open(path, "rb").read()).hexdigest())


if __name__ == "__main__":
    main()
