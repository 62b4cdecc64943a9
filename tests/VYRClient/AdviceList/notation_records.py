#!/usr/bin/env python3
"""Notation records, site data files and deleted-message lists, read and written with the
standard library only, as an independent peer of the content store.

    notation_records.py random N SEED OUT     N random records into OUT, their fields as
                                              JSON into OUT.json
    notation_records.py pack JSON OUT         records from a JSON list of field objects
                                              (missing fields are 0)
    notation_records.py unpack FILE           the records of FILE as a JSON list
    notation_records.py site SITEDATA         a site data file as JSON
    notation_records.py split-site SITEDATA OUTDIR
                                              OUTDIR/<name>.block: the N * 80 record bytes
                                              of each message-file entry, for cmp with its
                                              notation file
    notation_records.py read-deleted FILE     a "Deleted" list as JSON

A malformed input ends the script with status 1 and a message.
"""
import json
import os
import random
import re
import struct
import sys

RECORD = struct.Struct(">B3xIII4xIIIIIBBHHHqH6xqq")
RECORD_SIZE = RECORD.size  # 80
FIELDS = ("flags", "start", "end", "parentDistance", "id", "dateTrue", "dateFalse", "dateChanged",
          "dateAnalyzed", "actionFlags", "status", "relevanceRunCount", "runCount", "scriptLine", "startTime",
          "endLine", "endTime", "distributionStart")
# Bits of each field, in table order; negative for the signed microsecond times.
WIDTHS = (8, 32, 32, 32, 32, 32, 32, 32, 32, 8, 8, 16, 16, 16, -64, 16, -64, -64)


class FormatError(Exception):
    pass


# ---------------------------------------------------------------- records

def pack(fields):
    """80 bytes of a record from a dict (missing fields 0) or a sequence in table order."""
    if isinstance(fields, dict):
        unknown = set(fields) - set(FIELDS)
        if unknown:
            raise FormatError("unknown record fields %s" % sorted(unknown))
        fields = [fields.get(name, 0) for name in FIELDS]
    return RECORD.pack(*fields)


def unpack(data):
    """The fields of an 80-byte record as a dict."""
    return dict(zip(FIELDS, RECORD.unpack(data)))


def records(data):
    """The records of a notation file or block, as dicts."""
    if len(data) % RECORD_SIZE:
        raise FormatError("%d bytes are not a whole number of records" % len(data))
    return [unpack(data[i:i + RECORD_SIZE]) for i in range(0, len(data), RECORD_SIZE)]


def random_fields(rng):
    values = []
    for bits in WIDTHS:
        if bits < 0:
            values.append(rng.randint(-(1 << (-bits - 1)), (1 << (-bits - 1)) - 1))
        else:
            values.append(rng.getrandbits(bits))
    return dict(zip(FIELDS, values))


def random_records(n, seed, path=None):
    """n records of random fields (every field over its whole range), the same for the same
    seed; written to path when one is given. Returns (bytes, list of field dicts)."""
    rng = random.Random(seed)
    fields = [random_fields(rng) for _ in range(n)]
    data = b"".join(pack(f) for f in fields)
    if path is not None:
        with open(path, "wb") as f:
            f.write(data)
    return data, fields


# ---------------------------------------------------------------- site data files

class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise FormatError("file ends inside a field at offset %d" % self.at)
        piece = self.data[self.at:self.at + n]
        self.at += n
        return piece

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def byte(self):
        return self.take(1)[0]

    def stored(self):
        """A stored string: "[", u32 length + 1, "]", the text, NUL."""
        at = self.at
        if self.take(1) != b"[":
            raise FormatError("no stored string at offset %d" % at)
        count = self.u32()
        if count == 0 or self.take(1) != b"]":
            raise FormatError("bad stored string head at offset %d" % at)
        text = self.take(count - 1)
        if self.take(1) != b"\0" or b"\0" in text:
            raise FormatError("stored string at offset %d is not NUL-terminated text" % at)
        return text.decode("latin-1")


def read_site(data):
    """The fields of a site data file and its message-file entries; each entry's records
    are returned as bytes under "blocks"."""
    r = Reader(data)
    f = {}
    for name in ("identification", "version", "siteType", "url"):
        f[name] = r.stored()
    f["orderKey"] = r.u32()
    f["from"] = r.stored()
    for name in ("created", "lastGather", "lastScheduled", "scheduleOption", "userRepeat", "publisherRepeat",
                 "siteVersion"):
        f[name] = r.u32()
    f["processingTime"] = struct.unpack("<q", r.take(8))[0]
    f["evaluationCount"] = r.u32()
    f["lastSyncSucceeded"] = r.byte()
    f["carried"] = r.byte()
    f["failedSyncCount"] = r.u32()
    f["repeatMultiplierCount"] = r.u32()
    f["fileCount"] = r.u32()
    files, blocks = [], []
    for _ in range(f["fileCount"]):
        entry = {"name": r.stored(), "size": r.u32(), "time": r.u32(), "report": r.u32()}
        if entry["report"] not in (0, 1):
            raise FormatError("absolute-report mark %d of %r" % (entry["report"], entry["name"]))
        entry["count"] = r.u32()
        block = r.take(entry["count"] * RECORD_SIZE)
        entry["records"] = [block[i:i + RECORD_SIZE].hex() for i in range(0, len(block), RECORD_SIZE)]
        files.append(entry)
        blocks.append(block)
    tag = r.stored()
    f["lastCountedTag"] = tag == ">LastCountedtag"
    f["lastServerDate"] = 0  # without the tag the date reads as 0
    if f["lastCountedTag"]:
        f["lastServerDate"] = r.u32()
        tag = r.stored()
    if tag != ">End":
        raise FormatError("the file closes with %r, not >End" % tag)
    if r.at != len(data):
        raise FormatError("%d bytes after >End" % (len(data) - r.at))
    return {"fields": f, "files": files}, blocks


def split_site(data, folder):
    site, blocks = read_site(data)
    os.makedirs(folder, exist_ok=True)
    for entry, block in zip(site["files"], blocks):
        name = entry["name"]
        if name in ("", ".", "..") or "/" in name or "\\" in name:
            raise FormatError("file name %r cannot name a block file" % name)
        with open(os.path.join(folder, name + ".block"), "wb") as f:
            f.write(block)
    return site


# ---------------------------------------------------------------- deleted-message lists

DELETED_LINE = re.compile(rb"([-!])(0|[1-9][0-9]*)\r\n")


def read_deleted(data):
    """The lines of a "Deleted" list: "-" (notified) or "!", the key in decimal without
    leading zeros, CR LF. Anything else is refused."""
    lines, at = [], 0
    while at < len(data):
        m = DELETED_LINE.match(data, at)
        if not m or int(m.group(2)) > 0xFFFFFFFF:
            raise FormatError("malformed line at offset %d: %r" % (at, data[at:at + 24]))
        lines.append({"mark": m.group(1).decode(), "key": int(m.group(2)), "notified": m.group(1) == b"-"})
        at = m.end()
    return lines


# ---------------------------------------------------------------- command line

def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def dump(value):
    json.dump(value, sys.stdout, indent=1)
    sys.stdout.write("\n")


def main(argv):
    command, args = (argv[1], argv[2:]) if len(argv) > 1 else ("", [])
    if command == "random" and len(args) == 3:
        _, fields = random_records(int(args[0]), int(args[1]), args[2])
        with open(args[2] + ".json", "w") as f:
            json.dump(fields, f, indent=1)
    elif command == "pack" and len(args) == 2:
        with open(args[0]) as f:
            data = b"".join(pack(fields) for fields in json.load(f))
        with open(args[1], "wb") as f:
            f.write(data)
    elif command == "unpack" and len(args) == 1:
        dump(records(read_file(args[0])))
    elif command == "site" and len(args) == 1:
        dump(read_site(read_file(args[0]))[0])
    elif command == "split-site" and len(args) == 2:
        dump(split_site(read_file(args[0]), args[1]))
    elif command == "read-deleted" and len(args) == 1:
        dump(read_deleted(read_file(args[0])))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (FormatError, struct.error) as e:
        sys.stderr.write("notation_records.py: %s\n" % e)
        sys.exit(1)
