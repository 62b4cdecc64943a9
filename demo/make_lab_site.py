#!/usr/bin/env python3
"""Makes the lab's certificates, action-site masthead and signed action site for one lab
URL, with the openssl command.

    python3 make_lab_site.py BUILD BASE OUT ROOT [--no-action]

BUILD is a built tree (its test trust anchor is the root of every certificate made here),
BASE the lab's "http://127.0.0.1:PORT", OUT a folder for the keys and the masthead, ROOT
the lab server's root folder. With --no-action the site holds no action 301 and no
analysis 302, so that an agent gathering it has nothing to run and nothing evaluated
every few seconds (the idle benchmark). The certificate hierarchy comes from the
masthead fixtures' script (tests/Platform/Masthead/make_mastheads.sh, the tree's own
copy when the build made it); the action site's owner and its signing from
tests/VYRClient/make_action_site.py; the signed list from
tests/Platform/Gather/make_gather_site.py.

Writes:
  OUT/keys/             the hierarchy (root, registrars, leaf.ext ...)
  OUT/signer/           the action site's owner (action.pem, action.key, action.carried.pem)
  OUT/action-site.mh    the action-site masthead: gather URL BASE/sites/actionsite,
                        registration and report URLs at BASE's server programs
  ROOT/sites/actionsite, ROOT/files/actionsite/...   the signed site (version 1):
      lab.slf           message 101 (relevant), 102 (not relevant), the analysis 201,
                        action 301 (relevant until it has run once) and the analysis 302
                        asking 301's status, script line and end line
      ActionSiteEpoch.txt, columns_qid (question 1 singular, question 2 plural)
  ROOT/lab-files/download.bin   the 1 MiB file action 301 downloads
  ROOT/lab.json         {"gather_url", "version", "epoch", "masthead", "download"}
Prints ROOT/lab.json's text.
"""
import email.utils
import hashlib
import json
import os
import shutil
import subprocess
import sys

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(top, "tests", "VYRClient"))
import make_action_site  # noqa: E402

SITE = "actionsite"
VERSION = 1
EPOCH = "lab-epoch-1"
DOWNLOAD = "lab-files/download.bin"
DOWNLOAD_BYTES = 1 << 20


def entity(base):
    gather = base + "/sites/" + SITE
    lines = [
        'Content-Type: multipart/related; type="Application/x-Sorvel-Site-Masthead"; boundary="parts"',
        "X-Sorvel-Site-Name: Action Site",
        "X-Sorvel-Site-Gather-URL: " + gather,
        "Organization: Org",
        "From: admin@127.0.0.1",
        "X-Sorvel-Site-Masthead-Version: 2",
        "X-Sorvel-Site-Update-Frequency: Half Day",
        "X-Sorvel-Site-Registration-URL: " + base + "/cgi-bin/vtmarven/clientregister.exe",
        "X-Sorvel-Site-Report-URL: " + base + "/cgi-bin/vtmarven/PostResults.exe",
        "X-Relevant-When: true",
        "",
        "--parts",
        "Content-Type: text/plain",
        "",
        "The lab's action site.",
        "--parts--",
    ]
    return ("\r\n".join(lines) + "\r\n").encode("ascii"), gather


def action_part(gather, download):
    """Action 301: relevant while it has not run, it fetches the lab's file, appends to a
    site file, writes a client setting and asks for a restart."""
    size, sha1, url = download
    date = email.utils.formatdate(usegmt=True).replace("GMT", "+0000")
    action = [
        "Activate-When: true",
        "Site-Context: " + gather,
        "Sorvel-Context: 101",
        "Action-Requires-Downloads: 1",
        "Action-Download-Prefetch: %d,sha1:%s,%s" % (size, sha1, url),
        "Content-Type: application/x-Sorvel-Windows-Shell",
        "",
        "// lab",
        "download " + url,
        'appendfile {"hello"}',
        'continue if {"true"}',
        'setting _VYRClient_Lab_X=1 on "%s" for client' % date,
        "restart",
    ]
    return ["Subject: Lab action 301", "X-Sorvel-Id: 301", "X-Relevant-When: current action runcount = 0",
            'Content-Type: multipart/related; boundary="rel"', "",
            "--rel", "Content-Type: text/plain", "", "The lab's action.",
            "--rel", "Content-Type: application/x-Vantir-TeskClient-Action", ""] + action + ["--rel--"]


def messages(gather, download, with_action):
    """A digest of the relevant message 101, the message 102 that never holds, the
    analysis 201, whose answers name question 1 (singular) and 2 (plural), and, with
    with_action, action 301 and the analysis 302 of 301's status (question 11), script
    line (12) and end line (13)."""
    parts = [
        ["Subject: Lab message 101", "X-Sorvel-Id: 101", "X-Relevant-When: true", "", "Relevant on every lab agent."],
        ["Subject: Lab message 102", "X-Sorvel-Id: 102", "X-Relevant-When: false", "", "Relevant on none."],
        ["Content-Type: application/x-vantir-teskclient-analysis", "X-Sorvel-Id: 201", "X-Relevant-When: true",
         "Sorvel-Context: 101", "Site-Context: " + gather, "Subject: Lab analysis 201", "",
         'Q1: "analysed"', 'Q2: "first"; "second"'],
        action_part(gather, download),
        ["Content-Type: application/x-vantir-teskclient-analysis", "X-Sorvel-Id: 302", "X-Relevant-When: true",
         "X-Relevance-Evaluation-Period: 0:00:05", "Sorvel-Context: 101", "Site-Context: " + gather,
         "Subject: Lab analysis 302", "",
         "Q11: action 301 status", "Q12: action 301 scriptline", "Q13: action 301 endline"],
    ]
    if not with_action:
        parts = parts[:3]
    lines = ['Content-Type: multipart/digest; boundary="lab"', ""]
    for part in parts:
        lines += ["--lab", ""] + part
    lines.append("--lab--")
    return "\r\n".join(lines) + "\r\n"


def publish_download(root, base):
    """The file action 301 downloads, fresh bytes each run: (size, SHA-1, URL)."""
    path = os.path.join(root, DOWNLOAD)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = os.urandom(DOWNLOAD_BYTES)
    with open(path, "wb") as target:
        target.write(data)
    return len(data), hashlib.sha1(data).hexdigest(), base + "/" + DOWNLOAD


def hierarchy(build, keys):
    """The masthead fixtures' hierarchy under the build's anchor: the build's own copy when
    it holds one made from that anchor, else made here."""
    made = os.path.join(build, "tests", "Platform", "Masthead", "mastheads")
    anchor = os.path.join(build, "Platform", "Universe", "OpenSSL", "TestTrustAnchor.der")
    anchor_key = os.path.join(build, "Platform", "Universe", "OpenSSL", "TestTrustAnchor.key")
    if not os.path.exists(anchor_key):
        raise SystemExit("no test trust anchor key in " + build + " (a build with VYR_TRUST_ANCHOR_DER set?)")
    if os.path.exists(os.path.join(made, "stamp")):
        shutil.copytree(made, keys, dirs_exist_ok=True)
        return
    subprocess.run(["sh", os.path.join(top, "tests", "Platform", "Masthead", "make_mastheads.sh"), keys, anchor,
                    anchor_key], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    arguments = [a for a in sys.argv[1:] if a != "--no-action"]
    if len(arguments) != 4:
        raise SystemExit("usage: make_lab_site.py BUILD BASE OUT ROOT [--no-action]")
    build, base, out, root = arguments[0], arguments[1].rstrip("/"), arguments[2], arguments[3]
    with_action = "--no-action" not in sys.argv[1:]
    os.makedirs(out, exist_ok=True)
    os.makedirs(root, exist_ok=True)
    keys, signer = os.path.join(out, "keys"), os.path.join(out, "signer")
    hierarchy(build, keys)
    os.makedirs(signer, exist_ok=True)
    make_action_site.issue_owner(keys, signer)
    body, gather = entity(base)
    download = publish_download(root, base)
    masthead = os.path.join(out, "action-site.mh")
    make_action_site.sign(body, signer, masthead)

    scenario = {
        "root": root, "base": base, "site": SITE, "version": VERSION, "keys": signer, "signer": "action",
        "files": [
            {"name": "lab.slf", "text": messages(gather, download, with_action)},
            {"name": "ActionSiteEpoch.txt", "text": EPOCH + "\r\n"},
            {"name": "columns_qid", "text": 'Q1: "lab"\r\nQ2: "a"; "b"\r\n'},
        ],
    }
    scenario_path = os.path.join(out, "site.json")
    with open(scenario_path, "w") as target:
        json.dump(scenario, target)
    published = json.loads(subprocess.run(
        [sys.executable, os.path.join(top, "tests", "Platform", "Gather", "make_gather_site.py"), scenario_path],
        check=True, capture_output=True, text=True).stdout)
    if published["gather_url"] != gather:
        raise SystemExit("published at %s, not at the masthead's %s" % (published["gather_url"], gather))
    lab = {"gather_url": gather, "version": VERSION, "epoch": EPOCH, "masthead": masthead,
           "download": {"path": DOWNLOAD, "size": download[0], "sha1": download[1], "url": download[2]}}
    with open(os.path.join(root, "lab.json"), "w") as target:
        json.dump(lab, target)
    print(json.dumps(lab))


if __name__ == "__main__":
    main()
