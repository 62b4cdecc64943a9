#!/usr/bin/env python3
"""A relevance report read as a server reads it, from its bytes alone, for the report tests,
their report peer and the lab's check.

    python3 report_reader.py REPORT

prints the report described line by line (see describe) and exits 1 when the file is no
report.

A report is CR LF lines: the file header ("Key: value" lines, an empty line), then
sections, each a "===" line, its header lines, an empty line and its body lines, and a
closing "===" line.
"""
import sys


def crlf_lines(data):
    """The lines of a text whose every line ends with CR LF, or None when a CR or LF stands
    alone or the text does not end with a line break."""
    if not data.endswith(b"\r\n"):
        return None
    lines = data[:-2].split(b"\r\n")
    if any(b"\r" in line or b"\n" in line for line in lines):
        return None
    return [line.decode("latin-1") for line in lines]


def parse(lines):
    """The file header as (key, value) pairs (value None for a line without ": "), and the
    sections as (header pairs, body lines); None for the sections when the frame of
    "===" lines is broken."""
    blank = lines.index("") if "" in lines else len(lines)
    header = [tuple(line.split(": ", 1)) if ": " in line else (line, None) for line in lines[:blank]]
    rest = lines[blank + 1:]
    if not rest or rest[-1] != "===":
        return header, None
    sections, at = [], 0
    while at < len(rest) - 1:
        if rest[at] != "===":
            return header, None
        at += 1
        fields = []
        while at < len(rest) and rest[at] != "":
            key, sep, value = rest[at].partition(": ")
            if not sep:
                return header, None
            fields.append((key, value))
            at += 1
        at += 1
        body = []
        while at < len(rest) and rest[at] != "===":
            body.append(rest[at])
            at += 1
        sections.append((fields, body))
    return header, sections


def describe(data):
    """One line per header field ("header KEY=VALUE"), per section ("section
    FIELD=VALUE;... | LINE,LINE") and "end" after the closing "==="; or a single
    "error: ..." line for a document that is no report."""
    lines = crlf_lines(data)
    if lines is None:
        return "error: a bare CR or LF, or no final CR LF\n"
    header, sections = parse(lines)
    if any(value is None for _, value in header):
        return "error: a header line without a value\n"
    if sections is None:
        return "error: the sections are not framed by \"===\" lines\n"
    out = ["header %s=%s" % pair for pair in header]
    for fields, body in sections:
        out.append("section %s | %s" % (";".join("%s=%s" % pair for pair in fields), ",".join(body)))
    out.append("end")
    return "".join(line + "\n" for line in out)


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as report:
        text = describe(report.read())
    sys.stdout.write(text)
    sys.exit(1 if text.startswith("error:") else 0)
