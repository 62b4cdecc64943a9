"""Writes a module file: a compressed file whose content is a multipart/digest of MIME
parts, the module part's body the base64 of a second compressed file holding the library.

make_module.py OUT VARIANT NAME LIBRARY [NAME2 LIBRARY2]
  plain    one module part named NAME
  second   two module parts, NAME with LIBRARY and NAME2 with LIBRARY2
  capitals the encoding written "BASE64"
  badcrc   the inner container's CRC one off
  noname   the module part without a "module-name" header
"""
import base64
import email.message
import os
import sys
from email.mime.multipart import MIMEMultipart

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "../../Platform/Compression/fixtures"))
import compressed_file  # noqa: E402


def module_part(name, library, encoding="base64", crc_shift=0):
    with open(library, "rb") as f:
        content = f.read()
    crc = (compressed_file.crc32_bzip2(content) + crc_shift) & 0xFFFFFFFF
    inner = compressed_file.framed(content, crc=crc)
    part = email.message.Message()
    part["Content-Type"] = "application/x-sorvel-module"
    part["Content-Transfer-Encoding"] = encoding
    if name is not None:
        part["Module-Name"] = name
    part.set_payload(base64.encodebytes(inner).decode("ascii"))
    return part


def main():
    out, variant, name, library = sys.argv[1:5]
    digest = MIMEMultipart("digest")
    note = email.message.Message()
    note["Content-Type"] = "text/plain"
    note.set_payload("a note before the module\n")
    digest.attach(note)
    if variant == "plain":
        digest.attach(module_part(name, library))
    elif variant == "second":
        digest.attach(module_part(name, library))
        digest.attach(module_part(sys.argv[5], sys.argv[6]))
    elif variant == "capitals":
        digest.attach(module_part(name, library, encoding="BASE64"))
    elif variant == "badcrc":
        digest.attach(module_part(name, library, crc_shift=1))
    elif variant == "noname":
        digest.attach(module_part(None, library))
    else:
        raise SystemExit("unknown variant " + variant)
    text = digest.as_bytes().replace(b"\n", b"\r\n")
    with open(out, "wb") as f:
        f.write(compressed_file.framed(text))
    return 0


if __name__ == "__main__":
    sys.exit(main())
