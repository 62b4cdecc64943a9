"""Writes the file-list bodies of the file-list tests and packs files into the
compressed container: python3 make_filelists.py bodies OUT, or
python3 make_filelists.py pack IN OUT (tag, big-endian CRC-32/BZIP2, zlib stream), or
python3 make_filelists.py pad IN MIB OUT: IN followed by MIB mebibytes of zero bytes
(after a list's closing delimiter, its epilogue), packed the same way without ever
holding the whole content."""
import os
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Compression", "fixtures"))
from compressed_file import REVERSED, framed  # noqa: E402


def pack(source, target):
    content = open(source, "rb").read()
    with open(target, "wb") as out:
        out.write(framed(content))


def pad(source, mebibytes, target):
    """The CRC-32/BZIP2 is zlib's reflected CRC-32 over bit-reversed bytes, its result
    bit-reversed: so it streams like the compression."""
    zeros = bytes(1 << 20)
    pieces = [open(source, "rb").read()] + [zeros] * mebibytes
    packer, crc, packed = zlib.compressobj(), 0, []
    for piece in pieces:
        crc = zlib.crc32(piece.translate(REVERSED), crc)
        packed.append(packer.compress(piece))
    packed.append(packer.flush())
    crc = int("{:032b}".format(crc)[::-1], 2)
    with open(target, "wb") as out:
        out.write(b"##SC001\0" + crc.to_bytes(4, "big") + b"".join(packed))


DATE = "Tue, 05 Mar 2024 13:07:09 +0000"
DIGEST = "7864407d85c8cf2edd6bb9f0cd0491090424153f"


def entry(fields, content_type="text/plain"):
    lines = []
    if content_type is not None:
        lines.append("Content-Type: " + content_type)
    lines.append("")
    lines += ["%s: %s" % f for f in fields]
    lines.append("")
    lines.append("after the blank line: type: ignored")
    return lines


def item(n, **overrides):
    fields = {"url": "http://127.0.0.1/files/" + n, "name": n, "type": "FILE", "modified": DATE,
              "size": "10", "sha1": DIGEST}
    fields.update(overrides)
    return [(k, v) for k, v in fields.items() if v is not None]


def document(headers, parts, content_type='multipart/x-directory2; boundary="list-parts"'):
    lines = []
    if content_type is not None:
        lines.append("Content-Type: " + content_type)
    lines += ["%s: %s" % h for h in headers]
    lines += ["", "A preamble."]
    for part in parts:
        lines.append("--list-parts")
        lines += part
    lines.append("--list-parts--")
    return ("\r\n".join(lines) + "\r\n").encode()


HEADERS = [("Version", "10"), ("FullSiteURL", "http://127.0.0.1/full.arc"), ("FullSiteURLSize", "1 234"),
           ("SiteDiffBaseURL", "diff-"), ("SiteDiffList", "0101"), ("Unique-ID", "77"), ("X-Other", "x")]

# Delivered, in this order: "a.slf", "a b", "plain", "hash", "lower".
MAIN = [
    entry(item("sub%2Fdir/a.slf")),
    entry(item("a%20b", size="12x")),
    entry(item("plain", sha1=None), content_type=None),
    entry(item("hash", sha1=None, hash=DIGEST.upper())),
    entry(item("lower", **{"url": "http://127.0.0.1/files/lower"})),
    entry(item("long-digest", sha1="00" * 40)),
    # Dropped: lower-case type, no time, no URL, no name, over-long type, not text/plain,
    # and names that no folder may hold once decoded.
    entry(item("lowercase-type", type="file")),
    entry(item("no-time", modified=None)),
    entry(item("no-url", url=None)),
    entry(item("", name=None)),
    entry(item("long-type", type="FILEFILE")),
    entry(item("octet"), content_type="application/octet-stream"),
    entry(item("..")),
    entry(item("%2E%2E")),
    entry(item("x%2F")),
    entry(item("a%5Cb")),
    entry(item("a%00b")),
]


def bodies(out):
    def write(name, data):
        open(out + "/" + name, "wb").write(data)

    write("main.body", document(HEADERS, MAIN))
    write("text-plain.body", document(HEADERS, MAIN, content_type="text/plain"))
    write("no-type.body", document(HEADERS, MAIN, content_type=None))
    write("bad-date.body", document(HEADERS, [entry(item("x", modified="not a date"))]))


if __name__ == "__main__":
    if sys.argv[1] == "pack":
        pack(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "pad":
        pad(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    else:
        bodies(sys.argv[2])
