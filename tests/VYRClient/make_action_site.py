#!/usr/bin/env python3
"""Signs action-site mastheads whose gather URL names a running gather server, for the
tests that run the agent against it.

    python3 make_action_site.py OUT BASE KEYS

BASE is the server's "http://127.0.0.1:PORT"; KEYS the masthead fixtures folder, whose
action registrar issues a fresh owner here: its subject names the server and the list
digest ("name=Hash:sha1"), without which no gathered file could be checked. Writes, with
CR LF line ends and signed by openssl smime -binary with SHA-1:
  OUT/action-site.mh  the action site gathering BASE/sites/actionsite
  OUT/resigned.mh     the same site signed again by the same owner, its organization
                      text changed
  OUT/signer/         action.pem, action.key (the owner) and action.carried.pem (the
                      registrar): the "keys" folder and "signer" of make_gather_site.py,
                      so the site's list is signed by the masthead's owner
Prints the gather URL.
"""
import os
import shutil
import subprocess
import sys

SITE = "actionsite"


def entity(base, organization):
    gather = base + "/sites/" + SITE
    lines = [
        'Content-Type: multipart/related; type="Application/x-Sorvel-Site-Masthead"; boundary="parts"',
        "X-Sorvel-Site-Name: Action Site",
        "X-Sorvel-Site-Gather-URL: " + gather,
        "Organization: " + organization,
        "From: admin@127.0.0.1",
        "X-Sorvel-Site-Masthead-Version: 2",
        "X-Sorvel-Site-Update-Frequency: Half Day",
        "X-Sorvel-Site-Registration-URL: " + base + "/cgi-bin/register",
        "X-Sorvel-Site-Report-URL: " + base + "/cgi-bin/report",
        "X-Relevant-When: true",
        "",
        "--parts",
        "Content-Type: text/plain",
        "",
        "The action site.",
        "--parts--",
    ]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def issue_owner(keys, signer):
    key, request, certificate = (os.path.join(signer, "action" + ext) for ext in (".key", ".csr", ".pem"))
    run("openssl", "genrsa", "-out", key, "2048")
    run("openssl", "req", "-new", "-key", key, "-subj", "/O=Org/CN=Action/name=Server:127.0.0.1/name=Hash:sha1",
        "-out", request)
    run("openssl", "x509", "-req", "-in", request, "-CA", os.path.join(keys, "action-registrar.pem"), "-CAkey",
        os.path.join(keys, "action-registrar.key"), "-set_serial", "0x2301", "-days", "3650", "-sha1", "-extfile",
        os.path.join(keys, "leaf.ext"), "-out", certificate)
    os.remove(request)
    shutil.copyfile(os.path.join(keys, "action-registrar.pem"), os.path.join(signer, "action.carried.pem"))


def sign(body, signer, path):
    source = path + ".entity"
    with open(source, "wb") as out:
        out.write(body)
    run("openssl", "smime", "-sign", "-binary", "-md", "sha1", "-in", source, "-signer",
        os.path.join(signer, "action.pem"), "-inkey", os.path.join(signer, "action.key"), "-certfile",
        os.path.join(signer, "action.carried.pem"), "-out", path)
    os.remove(source)


def main():
    out, base, keys = sys.argv[1], sys.argv[2].rstrip("/"), sys.argv[3]
    signer = os.path.join(out, "signer")
    os.makedirs(signer, exist_ok=True)
    issue_owner(keys, signer)
    sign(entity(base, "Org"), signer, os.path.join(out, "action-site.mh"))
    sign(entity(base, "Org Again"), signer, os.path.join(out, "resigned.mh"))
    print(base + "/sites/" + SITE)


if __name__ == "__main__":
    main()
