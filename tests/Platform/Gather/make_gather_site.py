#!/usr/bin/env python3
"""Publishes a site for gather_server.py: its files, its file list (signed with the openssl
command by a signer of the file-list fixtures, packed into the compressed container)
and, when asked, its full-site and difference archives (make_archive.py).

    python3 make_gather_site.py SCENARIO.json

Scenario keys:
  "root": the server's root folder; "base": "http://127.0.0.1:PORT";
  "site": the list goes to ROOT/sites/<site>, the files to ROOT/files/<site>/<name>;
  "version": the list's site version (default 1);
  "keys": the file-list fixtures folder (<name>.pem, <name>.key, <name>.carried.pem);
  "signer": a certificate name of that folder (default "owner"), null: an unsigned list;
  "revoked": true: the signature also carries a CRL of the signer's registrar that
      lists the owner certificate of the chain;
  "compress": false: the list as plain text (default: packed);
  "files": [{"name", "text" | "random": n bytes (with "seed", default the name),
      "modified" (RFC 822), and overrides of what the list says: "list_name" (as
      written, e.g. percent-encoded; default the name percent-encoded), "size",
      "sha1" (hex, or null for no digest field), "url"; "publish": false keeps the
      file off the server (listed, and still in the full archive)}];
  "full": true, or {"records", "stored", "crc", "end", "cut"} as make_archive.py takes
      them (default records: every file): ROOT/files/<site>/full.arc, named by
      FullSiteURL with its size in FullSiteURLSize;
  "diff": {"from": N, "records": [...], and the same options}: ROOT/files/<site>/diff-N,
      offered by SiteDiffBaseURL and SiteDiffList for site version N;
  "tamper_list": true: the signed list's version changed after signing;
  "full_size": n: the list's FullSiteURLSize, with or without a full archive.

Prints the result as JSON: {"list_url", "gather_url" (the same URL: the site's gather
URL is its list), "files": {name: {"path", "sha1", "size", "modified"}}, and "full_url",
"full_size", "diff_url" when made}. The values are those of the bytes published, not of
the overrides.
"""
import base64
import glob
import hashlib
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_archive  # noqa: E402

DATE = "Tue, 05 Mar 2024 13:07:09 +0000"
BOUNDARY = "gather-list-parts"


def content_of(described):
    if "random" in described:
        return random.Random(described.get("seed", described["name"])).randbytes(described["random"])
    text = described.get("text", "")
    return text.encode("utf-8") if isinstance(text, str) else bytes(text)


def disk_name(name):
    """The file's name on the server; names no folder can hold go hex-encoded."""
    if name in ("", ".", "..") or "/" in name or "\0" in name:
        return "x-" + name.encode("utf-8").hex()
    return name


def document(headers, entries):
    lines = ['Content-Type: multipart/x-directory2; boundary="%s"' % BOUNDARY]
    lines += ["%s: %s" % h for h in headers]
    lines += [""]
    for fields in entries:
        lines += ["--" + BOUNDARY, "Content-Type: text/plain", ""]
        lines += ["%s: %s" % f for f in fields]
        lines += [""]
    lines.append("--" + BOUNDARY + "--")
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


def der_length(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def der(tag, body):
    return bytes([tag]) + der_length(len(body)) + body


def der_items(data):
    """The top-level (tag, whole encoding, body) triples of a DER text."""
    items, at = [], 0
    while at < len(data):
        tag, first = data[at], data[at + 1]
        if first < 0x80:
            length, start = first, at + 2
        else:
            count = first & 0x7F
            length, start = int.from_bytes(data[at + 2 : at + 2 + count], "big"), at + 2 + count
        items.append((tag, data[at : start + length], data[start : start + length]))
        at = start + length
    return items


def pem_blocks(text, kind):
    pattern = r"-----BEGIN %s-----(.*?)-----END %s-----" % (kind, kind)
    return [base64.b64decode(b) for b in re.findall(pattern, text, re.S)]


def serial_of(certificate):
    tbs = der_items(der_items(certificate)[0][2])[0][2]
    fields = der_items(tbs)
    serial = fields[1] if fields[0][0] == 0xA0 else fields[0]
    return int.from_bytes(serial[2], "big")


def crl_part(keys, chain, work):
    """A degenerate signedData carrying a CRL of the chain's registrar (the last
    certificate) that lists the owner (the one below it), and the registrar itself."""
    owner, registrar = chain[-2], chain[-1]
    names = [p for p in sorted(glob.glob(os.path.join(keys, "*.pem")))
             if os.path.exists(p[: -len(".pem")] + ".key") and pem_blocks(open(p).read(), "CERTIFICATE") == [registrar]]
    if not names:
        raise SystemExit("no registrar certificate of the chain in " + keys)
    issuer = names[0][: -len(".pem")]
    serial = "%X" % serial_of(owner)
    serial = "0" * (len(serial) % 2) + serial  # openssl wants whole bytes
    open(os.path.join(work, "index.txt"), "w").write("R\t341231000000Z\t240101000000Z\t%s\tunknown\t/CN=revoked\n" % serial)
    open(os.path.join(work, "crl.cnf"), "w").write(
        "[ca]\ndefault_ca = a\n[a]\ndatabase = %s\ndefault_md = sha1\ndefault_crl_days = 3650\n"
        "crl_extensions = crl\n[crl]\nauthorityKeyIdentifier = keyid:always\n" % os.path.join(work, "index.txt"))
    crl = subprocess.run(["openssl", "ca", "-config", os.path.join(work, "crl.cnf"), "-gencrl", "-cert", issuer + ".pem",
                          "-keyfile", issuer + ".key"], check=True, capture_output=True).stdout.decode()
    crl_der = pem_blocks(crl, "X509 CRL")[0]
    signed_data = der(0x30, der(0x02, b"\x01") + der(0x31, b"") + der(0x30, der(0x06, bytes.fromhex("2a864886f70d010701"))) +
                      der(0xA0, registrar) + der(0xA1, crl_der) + der(0x31, b""))
    return der(0x30, der(0x06, bytes.fromhex("2a864886f70d010702")) + der(0xA0, signed_data))


def with_part(message, p7):
    """The signed message with one more signature part before its closing delimiter."""
    boundary = re.search(rb'boundary="?([^";\r\n]+)"?', message).group(1)
    end = message.rindex(b"--" + boundary + b"--")
    eol = b"\r\n" if message[end - 2 : end] == b"\r\n" else b"\n"
    encoded = base64.encodebytes(p7).replace(b"\n", eol)
    part = (b"--" + boundary + eol + b'Content-Type: application/x-pkcs7-signature; name="smime.p7s"' + eol +
            b"Content-Transfer-Encoding: base64" + eol + eol + encoded + eol)
    return message[:end] + part + message[end:]


def sign(body, keys, signer, revoked, work):
    source = os.path.join(work, "list.body")
    open(source, "wb").write(body)
    command = ["openssl", "smime", "-sign", "-binary", "-md", "sha1", "-in", source, "-signer",
               os.path.join(keys, signer + ".pem"), "-inkey", os.path.join(keys, signer + ".key")]
    carried = os.path.join(keys, signer + ".carried.pem")
    if os.path.exists(carried):
        command += ["-certfile", carried]
    signed = subprocess.run(command, check=True, capture_output=True).stdout
    if revoked:
        chain = pem_blocks(open(os.path.join(keys, signer + ".pem")).read(), "CERTIFICATE")
        chain += pem_blocks(open(carried).read(), "CERTIFICATE") if os.path.exists(carried) else []
        signed = with_part(signed, crl_part(keys, chain, work))
    return signed


def archive(described, default_records, path):
    content = make_archive.records_content(described.get("records", default_records), described.get("end", True))
    crc = described.get("crc")
    packed = make_archive.pack(content, described.get("stored", False), crc)
    if described.get("cut") is not None:
        packed = packed[: described["cut"]]
    open(path, "wb").write(packed)
    return len(packed)


def main():
    scenario = json.load(open(sys.argv[1]))
    root, base, site = scenario["root"], scenario["base"].rstrip("/"), scenario["site"]
    version = scenario.get("version", 1)
    files_dir = os.path.join(root, "files", site)
    os.makedirs(files_dir, exist_ok=True)
    os.makedirs(os.path.join(root, "sites"), exist_ok=True)
    files_url = base + "/files/" + urllib.parse.quote(site)
    result = {"list_url": base + "/sites/" + urllib.parse.quote(site), "files": {}}
    result["gather_url"] = result["list_url"]

    entries, records = [], []
    for described in scenario.get("files", []):
        name, data = described["name"], content_of(described)
        modified = described.get("modified", DATE)
        stored = disk_name(name)
        path = os.path.join(files_dir, stored)
        if described.get("publish", True):
            open(path, "wb").write(data)
        elif os.path.exists(path):
            os.remove(path)
        digest = hashlib.sha1(data).hexdigest()
        result["files"][name] = {"path": path, "sha1": digest, "size": len(data), "modified": modified}
        records.append({"name": name, "date": modified, "data_hex": data.hex()})
        fields = [("url", described.get("url", files_url + "/" + urllib.parse.quote(stored))),
                  ("name", described.get("list_name", urllib.parse.quote(name, safe=""))), ("type", "FILE"),
                  ("modified", modified), ("size", str(described.get("size", len(data))))]
        if described.get("sha1", digest) is not None:
            fields.append(("sha1", described.get("sha1", digest)))
        entries.append(fields)

    headers = [("Version", str(version))]
    if scenario.get("full"):
        full = scenario["full"] if isinstance(scenario["full"], dict) else {}
        size = archive(full, records, os.path.join(files_dir, "full.arc"))
        result["full_url"], result["full_size"] = files_url + "/full.arc", size
        headers += [("FullSiteURL", result["full_url"]), ("FullSiteURLSize", str(size))]
    if scenario.get("diff"):
        diff = scenario["diff"]
        start = diff["from"]
        archive(diff, [], os.path.join(files_dir, "diff-%d" % start))
        result["diff_url"] = files_url + "/diff-%d" % start
        steps = version - start
        headers += [("SiteDiffBaseURL", files_url + "/diff-"), ("SiteDiffList", "0" * (steps - 1) + "1" if steps > 0 else "")]
    if "full_size" in scenario:
        headers = [h for h in headers if h[0] != "FullSiteURLSize"] + [("FullSiteURLSize", str(scenario["full_size"]))]
    body = document(headers, entries)

    if scenario.get("signer", "owner") is not None:
        with tempfile.TemporaryDirectory() as work:
            body = sign(body, scenario["keys"], scenario.get("signer", "owner"), scenario.get("revoked", False), work)
    if scenario.get("tamper_list"):
        line = b"\r\nVersion: %d\r\n" % version
        body = body.replace(line, b"\r\nVersion: %d\r\n" % (version + 1), 1)
    if scenario.get("compress", True):
        body = make_archive.pack(body)
    listed = os.path.join(root, "sites", site)
    open(listed + ".part", "wb").write(body)
    os.replace(listed + ".part", listed)
    json.dump(result, sys.stdout)
    print()


if __name__ == "__main__":
    main()
