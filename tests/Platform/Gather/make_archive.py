"""Site archives for the gathering tests: records packed into the compressed container
(tag, big-endian CRC-32/BZIP2 of the content, one zlib stream, or the stored form).

    python3 make_archive.py RECORDS.json OUT

RECORDS.json: {"records": [record, ...], "stored": false, "crc": null, "end": true,
"cut": null, "tail_hex": ""}. A record: {"name": text, "date": RFC 822 text, "data": text or
"data_hex": hex, or "ops": [op, ...]} with op ["insert", text], ["skip", n],
["copy", n] or ["raw_hex", hex] (bytes as they stand, for broken operations);
"name_bytes" (hex), "marker" (one character) and "length" override the name field,
the record marker and the data length as written. "tail_hex" adds bytes to the content
after the end record. "crc" overrides the stored CRC, "end": false leaves out the end record, "cut" keeps
only that many bytes of the finished file. Also importable: records_content, pack.
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Compression", "fixtures"))
from compressed_file import crc32_bzip2, framed  # noqa: E402,F401


def length_bytes(n):
    """The fewest little-endian bytes (1 to 4) that hold n."""
    for count in range(1, 5):
        if n < 1 << (8 * count):
            return count, n.to_bytes(count, "little")
    raise ValueError(n)


def operations(ops):
    out = b""
    for op in ops:
        kind = op[0]
        if kind == "raw_hex":
            out += bytes.fromhex(op[1])
            continue
        if kind == "insert":
            data = op[1].encode("latin-1") if isinstance(op[1], str) else bytes(op[1])
            count, encoded = length_bytes(len(data))
            out += bytes([0x10 | count]) + encoded + data
        else:
            count, encoded = length_bytes(op[1])
            out += bytes([{"skip": 0x20, "copy": 0x40}[kind] | count]) + encoded
    return out


def record_data(record):
    if "ops" in record:
        return operations(record["ops"])
    if "data_hex" in record:
        return bytes.fromhex(record["data_hex"])
    data = record.get("data", "")
    return data.encode("latin-1") if isinstance(data, str) else bytes(data)


def records_content(records, end=True):
    # Pieces joined once: large archives would otherwise be copied record by record.
    out = []
    for record in records:
        name = bytes.fromhex(record["name_bytes"]) if "name_bytes" in record else record["name"].encode("latin-1") + b"\0"
        date = record.get("date", "Tue, 05 Mar 2024 13:07:09 +0000").encode("latin-1")
        data = record_data(record)
        length = record.get("length", len(data))
        marker = record.get("marker", "_").encode("latin-1")
        out += [marker, bytes([len(name)]), name, bytes([len(date)]), date, length.to_bytes(4, "little"), data]
    if end:
        out.append(b"_\0")
    return b"".join(out)


def pack(content, stored=False, crc=None):
    return framed(content, b"##SN001\0" if stored else b"##SC001\0", crc)


def main():
    described = json.load(open(sys.argv[1]))
    content = records_content(described["records"], described.get("end", True)) + bytes.fromhex(described.get("tail_hex", ""))
    packed = pack(content, described.get("stored", False), described.get("crc"))
    if described.get("cut") is not None:
        packed = packed[: described["cut"]]
    open(sys.argv[2], "wb").write(packed)


if __name__ == "__main__":
    main()
