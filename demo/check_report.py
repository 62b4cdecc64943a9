#!/usr/bin/env python3
"""Reads a report the lab server received, with Python's standard library, and checks it
and its POST against what the agent must send.

    python3 check_report.py LABLOG LABROOT STORAGE NUMBER STAGE

LABLOG is the lab server's log folder (the report is LABLOG/reports/NUMBER.body, its
request head NUMBER.head), LABROOT its root (lab.json gives the epoch), STORAGE the agent's
storage root (its client log). STAGE:
  first    the first report: format 1.2, range 1/1, message 101 reported relevant and 102
           not at all, "ActionResults" and "RetrievedProperties" sections, and "Report
           posted successfully." in the client log
  refresh  the complete report after a ForceRefresh: format 1.2, range 0/2, 101 absolute
  answers  a complete report after action 301 has ended: format 1.2, range 0/its end,
           analysis 302's answers 11: 0, 12: 7, 13: 7 (301's status, script line and end
           line) in the "ActionResults" section
  old      a report for a server below 2.0.7.0: format 1.1, plural answers as plain lines
Prints what it checked; exits 1 with the reasons when anything is wrong.
"""
import datetime
import email.utils
import glob
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "TestSupport"))
from report_reader import crlf_lines, parse  # noqa: E402

cHeaderKeys = ["ResultsMessageVersion", "ComputerID", "ActionSiteEpoch", "Date", "ReportSequenceRangeStart",
               "ReportSequenceRangeEnd"]
cReportPath = "/cgi-bin/vtmarven/PostResults.exe"
cMaxDateSkewSeconds = 120
failures = []


def check(condition, text):
    print(("ok    " if condition else "WRONG ") + text)
    if not condition:
        failures.append(text)
    return condition


def check_post(head):
    lines = head.decode("latin-1").replace("\r\n", "\n").rstrip("\n").split("\n")
    words = lines[0].split(" ")
    check(len(words) == 3 and words[0] == "POST" and words[1].endswith(cReportPath) and words[2] == "HTTP/1.0",
          "request line %r posts to %s over HTTP/1.0" % (lines[0], cReportPath))
    fields = lines[1:]
    check(any(f.startswith("User-Agent: ") for f in fields), "a User-Agent header")
    for expected in ("x-vantir-teskclient: 1", "Pragma: no-cache", "Cache-Control: no-cache",
                     "content-type:application/x-vantir-teskclient-report"):
        check(expected in fields, "header line %r" % expected)


def check_header(header, version, start, end, epoch):
    check([key for key, _ in header] == cHeaderKeys, "file header keys in order: %s" % ", ".join(cHeaderKeys))
    values = dict(header)
    check(values.get("ResultsMessageVersion") == version, "ResultsMessageVersion: " + version)
    check(values.get("ComputerID") == "1234", "ComputerID: 1234")
    check(values.get("ActionSiteEpoch") == epoch, "ActionSiteEpoch: %s (the lab's epoch)" % epoch)
    date = values.get("Date") or ""
    try:
        when = email.utils.parsedate_to_datetime(date)
    except (TypeError, ValueError):
        when = None
    if check(when is not None and when.tzinfo is not None, "Date %r is an RFC 822 date with its zone" % date):
        skew = abs((datetime.datetime.now(datetime.timezone.utc) - when).total_seconds())
        check(skew <= cMaxDateSkewSeconds, "Date within %d s of now (%.0f s)" % (cMaxDateSkewSeconds, skew))
    check((values.get("ReportSequenceRangeStart"), values.get("ReportSequenceRangeEnd")) == (start, end),
          "range %s/%s" % (start, end))


def question_lines(sections, subtype):
    found = [body for fields, body in sections
             if fields.get("SiteType") == "Questions" and fields.get("SiteSubType") == subtype]
    return found


def main():
    lab_log, lab_root, storage, number, stage = sys.argv[1:6]
    lab = json.load(open(os.path.join(lab_root, "lab.json")))
    body = open(os.path.join(lab_log, "reports", number + ".body"), "rb").read()
    head = open(os.path.join(lab_log, "reports", number + ".head"), "rb").read()
    print("report %s (%s), %d bytes" % (number, stage, len(body)))
    check_post(head)
    check(body.endswith(b"===\r\n"), 'the report ends with "===" CR LF')
    lines = crlf_lines(body)
    if not check(lines is not None, "every line ends with CR LF, no CR or LF alone"):
        return
    header, sections = parse(lines)
    if not check(sections is not None, "the sections are framed by \"===\" lines"):
        return
    sections = [(dict(fields), body) for fields, body in sections]
    version = "1.1" if stage == "old" else "1.2"
    start, end = {"first": ("1", "1"), "refresh": ("0", "2")}.get(stage, (None, None))
    if stage == "old":
        values = dict(header)
        start, end = values.get("ReportSequenceRangeStart"), values.get("ReportSequenceRangeEnd")
    if stage == "answers":
        start, end = "0", dict(header).get("ReportSequenceRangeEnd")
    check_header(header, version, start, end, lab["epoch"])

    sorvel = [body for fields, body in sections if fields.get("SiteType") == "Sorvel"]
    relevance = [line for body in sorvel for line in body]
    if stage == "first":
        check(bool(sorvel), 'a "SiteType: Sorvel" section')
        check("+101" in relevance or "=101" in relevance, "message 101 reported relevant (+101 or =101)")
    if stage == "refresh":
        check("=101" in relevance, "message 101 reported relevant in absolute form (=101)")
    check(not any(line[1:] == "102" for line in relevance), "no line for message 102")
    actions = question_lines(sections, "ActionResults")
    properties = question_lines(sections, "RetrievedProperties")
    check(bool(actions), 'an "ActionResults" section')
    check(bool(properties), 'a "RetrievedProperties" section')
    if stage == "answers":
        lines = [line for body in actions for line in body]
        ours = [line for line in lines if line.split(":", 1)[0] in ("11", "12", "13")]
        check(ours == ["11: 0", "12: 7", "13: 7"], "analysis 302's answers 11: 0, 12: 7, 13: 7 (%r)" % ours)
    if stage == "old":
        answers = [line for body in actions + properties for line in body]
        marks = [line.split(":", 1)[0].lstrip("0123456789") for line in answers]
        check(all(mark in ("", "e") for mark in marks), 'no "m:" or "me:" answer lines')
        plural = [line for body in properties for line in body if line.startswith("2")]
        check(plural == ["2: a", "2: b"], "the plural property answer as plain lines 2: a, 2: b (%r)" % plural)
    if stage == "first":
        logs = "".join(open(path, encoding="latin-1").read()
                       for path in glob.glob(os.path.join(storage, "**", "Logs", "*.log"), recursive=True))
        check("Report posted successfully." in logs, '"Report posted successfully." in the client log')


if __name__ == "__main__":
    main()
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
