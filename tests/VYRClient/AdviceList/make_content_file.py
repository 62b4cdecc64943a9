#!/usr/bin/env python3
"""Makes a content file and a JSON manifest of the messages a reader must find in it.

    make_content_file.py SCENARIO OUT-FILE    SCENARIO: plain, signed, keys, nested,
                                                        notrelevant
    make_content_file.py bench N OUT-FILE      a digest of N messages
    make_content_file.py messages OUT-FILE MESSAGE-FILE...
                                               a digest whose parts hold the bytes of the
                                               given files, one message each

Writes OUT-FILE and OUT-FILE + ".json":

    {"messages": [{"start", "bodyStart", "end", "parent", "leaf", "key", "lastStartedKey",
                   "urgent", "subject", "relevant"[, "periods"]}, ...]}

one entry per message, containers included, in the order in which the messages start.
The offsets, keys and flags are worked out here from the bytes (see README.md for the
conventions), and the structure is checked against Python's email package before anything
is written; a disagreement stops the script with an error.
"""
import bz2
import email
import email.policy
import json
import os
import re
import subprocess
import sys
import tempfile

CRLF = b"\r\n"
DIGEST = "multipart/digest"
SIGNED = "multipart/signed"
RFC822 = "message/rfc822"
PLAIN = "text/plain"
NAME_CAPACITY = 40  # a field name this long or longer drops the field
VALUE_CAPACITY = 32  # bytes kept of an id or urgent value


# ---------------------------------------------------------------- keys

def crc_key(data):
    """CRC-32/BZIP2 of data, taken from bzip2 itself: bytes 10 to 13 of a one-block stream
    are the block's CRC. Empty data has no block; its CRC is 0 (all ones, complemented)."""
    if not data:
        return 0
    if len(data) > 500000:  # stay far inside one 900 kB block
        raise ValueError("checksum data too long for a one-block bzip2 stream")
    return int.from_bytes(bz2.compress(data)[10:14], "big")


def id_value(text):
    """The decimal reading of an id: blanks skipped anywhere; 0 when empty, when any other
    byte occurs, or when the value reaches 0xFFFFFFFF."""
    digits = bytes(b for b in text if b not in b" \t")
    if not digits or not digits.isdigit():
        return 0
    value = int(digits)
    return value if value < 0xFFFFFFFF else 0


def clause_truth(text):
    """What the stand-in engine answers for a clause, when that is obvious; else None."""
    return {b"true": True, b"false": False}.get(text)


# ---------------------------------------------------------------- reading the bytes

class Message:
    def __init__(self, index, start, parent):
        self.index = index
        self.start = start
        self.parent = parent
        self.body_start = start
        self.end = start
        self.type = PLAIN
        self.fields = []  # [name, value as delivered, value unfolded by RFC 5322]
        self.children = []
        self.leaf = False
        self.body_data = b""  # the body lines, each break as one LF (leaves only)
        self.last = index  # index of the last message started inside it

    def values(self, name):
        return [value for n, value, _ in self.fields if n == name]


class ContentFile:
    """Walks a content file the way the layout defines it, from its bytes alone."""

    def __init__(self, raw):
        self.raw = raw
        # Lines over the whole file: CR LF, LF CR, CR and LF each end one line.
        self.lines = []
        pos = 0
        for brk in re.finditer(rb"\r\n|\n\r|\r|\n", raw):
            self.lines.append((pos, brk.start(), brk.end()))
            pos = brk.end()
        if pos < len(raw):
            self.lines.append((pos, len(raw), len(raw)))
        self.line_at = {line[0]: i for i, line in enumerate(self.lines)}
        self.messages = []
        self.read_message(0, len(raw), PLAIN, 0)

    def range_lines(self, start, end):
        """(line start, text end, next line start, has break) of the lines of [start, end).
        A range ends where a line break begins (or at the end of the file), and the break
        there belongs to what follows, so the last line of a range has no break."""
        if start == end:
            return
        i = self.line_at[start]
        while i < len(self.lines) and self.lines[i][0] < end:
            ls, te, ne = self.lines[i]
            assert te <= end and (te == end or ne <= end), "range cuts a line break"
            yield ls, te, ne, te < end
            i += 1

    def read_header(self, message, end):
        """Fields up to the first empty line; the body begins after that line's break, or
        at the end when the header never ends."""
        current = None
        for ls, te, ne, has_break in self.range_lines(message.start, end):
            text = self.raw[ls:te]
            if not text:
                return ne
            if text[:1] in (b" ", b"\t"):
                # A continuation: the delivered value gets one blank and the text without
                # its leading blanks; RFC 5322 unfolding only drops the line break.
                if current is not None:
                    current[1] += b" " + text.lstrip(b" \t")
                    current[2] += text
                continue
            colon = text.find(b":")
            current = None
            if colon < 0 or colon >= NAME_CAPACITY:
                continue
            value = text[colon + 1:].lstrip(b" \t")
            current = [text[:colon].lower(), value, value]
            message.fields.append(current)
        return end

    def read_message(self, start, end, default_type, parent):
        index = len(self.messages)
        message = Message(index, start, parent if self.messages else index)
        self.messages.append(message)
        message.body_start = self.read_header(message, end)
        message.end = end
        message.type, boundary = default_type, None
        for value in message.values(b"content-type"):
            message.type, params = parse_content_type(value)
            boundary = params.get("boundary")
        if message.type in (SIGNED, DIGEST):
            if not boundary:
                fail("message %d is %s without a boundary" % (index, message.type))
            parts = self.split(message.body_start, end, boundary.encode("latin-1"))
            if message.type == SIGNED:
                parts = parts[:1]  # the signed content; the signature is dropped
            child_type = RFC822 if message.type == DIGEST else PLAIN
            for part_start, part_end in parts:
                message.children.append(self.read_message(part_start, part_end, child_type, index))
        elif message.type == RFC822:
            message.children.append(self.read_message(message.body_start, end, PLAIN, index))
        else:
            message.leaf = True
            for ls, te, ne, has_break in self.range_lines(message.body_start, end):
                message.body_data += self.raw[ls:te] + (b"\n" if has_break else b"")
        message.last = len(self.messages) - 1
        return message

    def split(self, start, end, boundary):
        """Body parts of [start, end) as (start, end) ranges. A line beginning with "--" and
        the boundary is a delimiter line, whatever follows; with "--" after the boundary it
        closes. A part starts after its delimiter line's break and ends where the break
        before the next delimiter line begins; a part never closed ends at the end."""
        delimiter = b"--" + boundary
        parts = []
        state = "preamble"
        previous_text_end = start
        for ls, te, ne, has_break in self.range_lines(start, end):
            text = self.raw[ls:te]
            if state != "epilogue" and text.startswith(delimiter):
                if state == "part":
                    part_start = parts[-1][0]
                    parts[-1][1] = previous_text_end if ls > part_start else part_start
                if text.startswith(delimiter + b"--"):
                    state = "epilogue"
                else:
                    state = "part"
                    parts.append([ne if has_break else end, None])
            previous_text_end = te
        if state == "part":
            parts[-1][1] = end
        return [tuple(p) for p in parts]


def parse_content_type(value):
    """(type/subtype lower-cased, parameters) of a Content-Type value."""
    items, item, quoted, escaped = [], "", False, False
    for ch in value.decode("latin-1"):
        if escaped:
            item += ch
            escaped = False
        elif quoted and ch == "\\":
            escaped = True
        elif ch == '"':
            quoted = not quoted
        elif ch == ";" and not quoted:
            items.append(item)
            item = ""
        else:
            item += ch
    items.append(item)
    params = {}
    for p in items[1:]:
        name, _, v = p.partition("=")
        params[name.strip().lower()] = v.strip()
    return items[0].strip().lower(), params


# ---------------------------------------------------------------- the manifest

def manifest(content):
    messages = content.messages
    keys = []
    relevant = []
    entries = []
    for m in messages:
        ids = m.values(b"x-sorvel-id")
        urgent_values = m.values(b"x-sorvel-urgent")
        subjects = m.values(b"subject")
        if max(len(ids), len(urgent_values), len(subjects)) > 1:
            fail("message %d repeats an id, urgent or subject field" % m.index)
        key = id_value(ids[0][:VALUE_CAPACITY]) if ids else 0
        if key == 0:
            data = b"".join(value for name, value, _ in m.fields if name in (b"subject", b"x-relevant-when"))
            key = crc_key(data + m.body_data)
        keys.append(key)

        parent_relevant = True if m.parent == m.index else relevant[m.parent]
        own = [clause_truth(v) for v in m.values(b"x-relevant-when")]
        if parent_relevant is False or False in own:
            is_relevant = False
        elif parent_relevant is None or None in own:
            is_relevant = None
        else:
            is_relevant = True
        relevant.append(is_relevant)

        entry = {
            "start": m.start,
            "bodyStart": m.body_start,
            "end": m.end,
            "parent": m.parent,
            "leaf": m.leaf,
            "key": key,
            "lastStartedKey": None,
            "urgent": [v[:VALUE_CAPACITY] for v in urgent_values] == [b"true"],
            "subject": subjects[0].decode("latin-1") if subjects else None,
            "relevant": is_relevant,
        }
        period = m.values(b"x-relevance-evaluation-period")
        child = m.values(b"x-relevance-child-evaluation-period")
        if period or child:
            entry["periods"] = {
                "evaluation": period[0].decode("latin-1") if period else None,
                "child": child[0].decode("latin-1") if child else None,
                "ignored": parent_relevant is False,
            }
        entries.append(entry)
    for m, entry in zip(messages, entries):
        entry["lastStartedKey"] = keys[m.last]
    return {"messages": entries}


# ---------------------------------------------------------------- checks against email

def fail(text):
    raise SystemExit("make_content_file.py: " + text)


def payload_bytes(m):
    return m.get_payload().encode("ascii", "surrogateescape")


def unfolded_items(m):
    return [(k.lower().encode("latin-1"), re.sub(r"\r\n|\r|\n", "", v).encode("ascii", "surrogateescape"))
            for k, v in m.items()]


def parse_bytes(raw):
    return email.message_from_bytes(raw, policy=email.policy.compat32)


def check_against_email(content):
    raw = content.raw
    messages = content.messages
    for a, b in zip(messages, messages[1:]):
        if not (a.start <= b.start and b.parent < b.index):
            fail("messages out of start order at %d" % b.index)
    lf_cr = [te for _, te, ne in content.lines if raw[te:ne] == b"\n\r"]
    for m in messages:
        # The header values this file relies on read the same delivered and RFC-unfolded.
        for name, delivered, unfolded in m.fields:
            if delivered != unfolded:
                fail("field %r of message %d unfolds two ways" % (name, m.index))
        # No LF CR break, which MIME reads as two breaks, where it would matter.
        last = m.children[0].end if m.type == SIGNED and m.children else m.end
        if any(m.start <= at < last for at in lf_cr):
            fail("LF CR inside message %d" % m.index)

    def walk(node, m):
        where = "message %d" % m.index
        if node.get_content_type() != m.type:
            fail("%s: email reads %s, expected %s" % (where, node.get_content_type(), m.type))
        if unfolded_items(node) != [(n, u) for n, _, u in m.fields]:
            fail("%s: header fields differ from email's" % where)
        alone = parse_bytes(raw[m.start:m.end])
        if unfolded_items(alone) != unfolded_items(node):
            fail("%s: its own bytes [start, end) hold other fields" % where)
        if m.leaf:
            if node.is_multipart():
                if not m.type.startswith("multipart/"):
                    fail("%s: email splits a leaf" % where)
            elif payload_bytes(node) != raw[m.body_start:m.end] or payload_bytes(alone) != raw[m.body_start:m.end]:
                fail("%s: body [bodyStart, end) differs from email's payload" % where)
            return
        if m.type == RFC822:
            subparts = node.get_payload()
        elif not node.is_multipart():
            # A multipart without any delimiter line holds no message; email notes that.
            if m.children or not any(type(d).__name__ == "StartBoundaryNotFoundDefect" for d in node.defects):
                fail("%s: email finds no parts" % where)
            subparts = []
        else:
            subparts = node.get_payload()[:1] if m.type == SIGNED else node.get_payload()
            if (alone.preamble, alone.epilogue) != (node.preamble, node.epilogue):
                fail("%s: preamble or epilogue differ between [start, end) and the whole file" % where)
        if len(subparts) != len(m.children):
            fail("%s: email finds %d parts, expected %d" % (where, len(subparts), len(m.children)))
        for sub, child in zip(subparts, m.children):
            walk(sub, child)

    walk(parse_bytes(raw), messages[0])


# ---------------------------------------------------------------- making the bytes

def message(fields, body):
    """A message: fields as (name, value) pairs, an empty line, the body."""
    return b"".join(("%s: %s" % f).encode("latin-1") + CRLF for f in fields) + CRLF + body


def part(msg, fields=()):
    """A digest part: its own header block (empty by default) holding a message."""
    return message(fields, msg)


def multipart(boundary, parts, preamble=b"", epilogue=b""):
    delimiter = b"--" + boundary.encode("latin-1")
    return (preamble + b"".join(delimiter + CRLF + p + CRLF for p in parts) + delimiter + b"--" + CRLF + epilogue)


def digest(boundary, parts, fields=(), preamble=b"", epilogue=b""):
    return message((("Content-Type", 'multipart/digest; boundary="%s"' % boundary),) + tuple(fields),
                   multipart(boundary, parts, preamble, epilogue))


def leaf(subject, body, *fields):
    return message((("Subject", subject),) + fields, body)


def make_plain():
    # No Content-Type: one text/plain leaf. The body mixes LF and CR LF breaks.
    return leaf("A plain message", b"First line\nsecond line\r\n\r\nlast line, no break", ("X-Relevant-When", "true"))


def make_signed():
    inner = digest("digest-boundary", [
        part(leaf("First message", b"Body of the first message\r\n", ("X-Relevant-When", "true"))),
        part(leaf("Second message", b"Body of the second message\r\nits second line\r\n",
                  ("X-Relevant-When", "true"), ("X-Sorvel-Id", "1002"))),
        part(leaf("Third message", b"Body of the third message\r\n", ("X-Relevant-When", "true"))),
    ], fields=(("Subject", "Three messages"),))
    with tempfile.TemporaryDirectory() as folder:
        def path(name):
            return os.path.join(folder, name)

        with open(path("content"), "wb") as f:
            f.write(inner)
        run = dict(check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("key.pem"),
                        "-out", path("cert.pem"), "-subj", "/CN=Content fixture", "-days", "2"], **run)
        subprocess.run(["openssl", "smime", "-sign", "-md", "sha1", "-crlfeol", "-in", path("content"),
                        "-signer", path("cert.pem"), "-inkey", path("key.pem"), "-out", path("signed")], **run)
        subprocess.run(["openssl", "smime", "-verify", "-noverify", "-in", path("signed"),
                        "-out", path("verified")], **run)
        with open(path("signed"), "rb") as f:
            raw = f.read()
        with open(path("verified"), "rb") as f:
            if f.read() != inner:
                fail("openssl's signed content differs from the digest")
    return raw, inner


def make_keys():
    # The second copy breaks its line with a bare LF; its last line has no break, since a
    # bare LF before the CR LF of a delimiter line would read as one LF CR break.
    same_body = b"Equal body\r\nof two messages"
    return digest("keys-boundary", [
        part(leaf("No id,\r\n folded subject", b"No x-sorvel-id\r\n", ("X-Relevant-When", "true"))),
        part(message((("X-Relevant-When", "true"), ("Subject", "Zero id"), ("X-Relevant-When", "true"),
                      ("X-Sorvel-Id", "0")), b"Id 0\r\n")),
        part(leaf("Id with a letter", b"Id 12a\r\n", ("X-Sorvel-Id", "12a"))),
        part(leaf("Id of all ones", b"Id 4294967295\r\n", ("X-Sorvel-Id", "4294967295"))),
        part(leaf("Largest id", b"Id 4294967294\r\n", ("X-Sorvel-Id", "4294967294"))),
        part(leaf("Id in blanks", b"Id 77\r\n", ("X-Sorvel-Id", " 77 "))),
        part(leaf("Plain id", b"Id 123\r\n", ("X-Sorvel-Id", "123"))),
        part(leaf("Equal messages", same_body, ("X-Relevant-When", "true"))),
        part(leaf("Equal messages", same_body.replace(CRLF, b"\n"), ("X-Relevant-When", "true"))),
        part(leaf("Urgent in capitals", b"TRUE\r\n", ("X-Sorvel-Urgent", "TRUE"))),
        part(leaf("Urgent", b"true\r\n", ("X-Sorvel-Urgent", "true"), ("X-Sorvel-Id", "5"))),
        part(leaf("Not relevant", b"Clause false\r\n", ("X-Relevant-When", "false"))),
    ])


def make_nested():
    inner = message((("Content-Type", 'Multipart/Digest; boundary="inner"'), ("Subject", "Inner digest")),
                    multipart("inner", [
                        part(leaf("Inner one", b"First of the inner digest\r\n")),
                        part(leaf("Inner two", b"Second of the inner digest\r\n", ("X-Sorvel-Id", "202"))),
                    ]))
    no_parts = message((("Content-Type", 'multipart/digest; boundary="never"'), ("Subject", "No parts")),
                       b"This digest has no body parts.\r\n")
    mixed = message((("Content-Type", 'multipart/mixed; boundary="mixed"'), ("Subject", "Mixed is a leaf")),
                    multipart("mixed", [message((("Content-Type", "text/plain"),), b"inside mixed\r\n")]))
    return digest("outer", [
        part(leaf("Outer one", b"First of the outer digest\r\n", ("X-Sorvel-Id", "101"))),
        inner,
        part(leaf("Encapsulated", b"Inside a part without Content-Type\r\n"), (("Subject", "Part header"),)),
        part(no_parts, (("Content-Type", "message/rfc822"),)),
        b"",  # an empty part: an empty container holding an empty message
        part(mixed, (("Content-Type", "Message/RFC822"),)),
    ], preamble=b"A preamble, not read.\r\n", epilogue=b"An epilogue, not read.\r\n")


def make_notrelevant():
    fields = (("X-Relevant-When", "true"), ("X-Relevance-Evaluation-Period", "0:00:30"),
              ("X-Relevance-Child-Evaluation-Period", "0:05:00"))
    inside = leaf("Inside", b"Same message in both places\r\n", *fields)
    return digest("notrelevant-boundary", [
        part(inside, (("Content-Type", "message/rfc822"), ("X-Relevant-When", "false"),
                      ("Subject", "Not relevant container"))),
        part(inside),
    ], fields=(("X-Relevant-When", "true"),))


def make_bench(count):
    parts = []
    for i in range(1, count + 1):
        lines = [("Line %d of message %06d " % (j, i)).ljust(48, ".").encode() for j in range(1, 5)]
        body = b"".join(line + CRLF for line in lines)
        assert len(body) == 200
        parts.append(part(leaf("Message %d" % i, body, ("X-Sorvel-Id", str(i)), ("X-Relevant-When", "true"))))
    return digest("bench-boundary", parts)


def make_messages(paths):
    parts = []
    for path in paths:
        with open(path, "rb") as f:
            parts.append(part(f.read()))
    return digest("messages-boundary", parts)


def main(argv):
    if len(argv) == 4 and argv[1] == "bench" and argv[2].isdigit():
        raw, out = make_bench(int(argv[2])), argv[3]
    elif len(argv) >= 4 and argv[1] == "messages":
        raw, out = make_messages(argv[3:]), argv[2]
    elif len(argv) == 3 and argv[1] in ("plain", "signed", "keys", "nested", "notrelevant"):
        raw, out = globals()["make_" + argv[1]](), argv[2]
    else:
        sys.stderr.write(__doc__)
        return 2
    signed_content = None
    if isinstance(raw, tuple):
        raw, signed_content = raw
    content = ContentFile(raw)
    if signed_content is not None:
        first = content.messages[1]
        if raw[first.start:first.end] != signed_content:
            fail("the signed content's range is not the digest")
    check_against_email(content)
    result = manifest(content)
    with open(out, "wb") as f:
        f.write(raw)
    with open(out + ".json", "w") as f:
        f.write('{"messages": [\n' + ",\n".join(json.dumps(e) for e in result["messages"]) + "\n]}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
