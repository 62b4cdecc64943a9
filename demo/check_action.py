#!/usr/bin/env python3
"""Checks what the lab's action 301 left behind once it has run, with Python's standard
library.

    python3 check_action.py LABLOG LABROOT STORAGE CONFIG EVENTS

LABLOG and LABROOT are the lab server's log and root folders (lab.json names the file the
action downloads), STORAGE the agent's storage root, CONFIG the agent's settings file and
EVENTS the system-command recorder's file. Checks: one GET of the file, asked from its
first byte ("Range:bytes=0-"); the client log's lines of the start and the appendfile;
the site's "__Download" copy equals the served file; "__appendfile" is "hello\\n"; the
setting the action wrote; the restart recorder ran once with "-r now".
Prints what it checked; exits 1 with the reasons when anything is wrong.
"""
import configparser
import glob
import hashlib
import json
import os
import sys

cSettingSection = "Software\\Vantir\\MarvenClient\\Settings\\Client\\_VYRClient_Lab_X"
cLogLines = ("JobReady - ok to start", "ActionLogMessage: (action 301 ) starting action",
             "Command succeeded (file created) appendfile hello (sorvel 301)")
failures = []


def check(condition, text):
    print(("ok    " if condition else "WRONG ") + text)
    if not condition:
        failures.append(text)
    return condition


def read(path):
    with open(path, "rb") as source:
        return source.read()


def main():
    lab_log, lab_root, storage, config, events = sys.argv[1:6]
    download = json.load(open(os.path.join(lab_root, "lab.json")))["download"]
    target = "/" + download["path"]
    gets = []
    for path in glob.glob(os.path.join(lab_log, "*.req")):
        head = read(path).split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
        words = head[0].split(" ")
        if len(words) == 3 and words[0] == "GET" and words[1].split("?")[0].endswith(target):
            gets.append(head[1:])
    check(len(gets) == 1, "one GET of %s (%d)" % (target, len(gets)))
    check(len(gets) == 1 and any(f.replace(" ", "") == "Range:bytes=0-" for f in gets[0]),
          'the GET asks "Range:bytes=0-"')

    logs = "".join(read(path).decode("latin-1")
                   for path in glob.glob(os.path.join(storage, "**", "Logs", "*.log"), recursive=True))
    for line in cLogLines:
        check(line in logs, "the client log holds %r" % line)

    served = read(os.path.join(lab_root, download["path"]))
    copies = glob.glob(os.path.join(storage, "**", "__Download", os.path.basename(target)), recursive=True)
    check(len(copies) == 1 and hashlib.sha1(read(copies[0])).hexdigest() == hashlib.sha1(served).hexdigest(),
          "the site's __Download copy equals the served file (%d found)" % len(copies))
    appended = glob.glob(os.path.join(storage, "**", "__appendfile"), recursive=True)
    check(len(appended) == 1 and read(appended[0]) == b"hello\n", '__appendfile is "hello\\n"')

    settings = configparser.RawConfigParser()
    settings.optionxform = str
    settings.read(config)
    value = settings.get(cSettingSection, "value", fallback=None)
    check(value == "1", "the settings file holds _VYRClient_Lab_X = 1 (%r)" % value)

    records = [json.loads(line) for line in open(events) if line.strip()] if os.path.exists(events) else []
    restarts = [r for r in records if r["name"] == "restart"]
    check(len(restarts) == 1 and restarts[0]["args"] == ["-r", "now"],
          "the restart recorder ran once with -r now (%r)" % [r["args"] for r in restarts])


if __name__ == "__main__":
    main()
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
