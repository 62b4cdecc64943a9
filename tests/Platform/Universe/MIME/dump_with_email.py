#!/usr/bin/env python3
"""Prints what Python's email package makes of a message, in the line format of the
MessageDumper test tool, so the two can be compared line by line.

Header values are unfolded the way the message makers unfold them (each line break
with the blanks after it becomes one blank). The media type is printed by name
("type text/plain"); the comparing test maps the names to numbers."""
import email
import email.policy
import re
import sys

FOLD = re.compile(r'(\r\n|\r|\n)[ \t]+')
EOL = re.compile(r'(\r\n|\r|\n)\Z')
DIGESTS = {'md5': 1, 'pgp-md5': 1, 'rsa-md5': 1, 'sha1': 2, 'pgp-sha1': 2, 'rsa-sha1': 2}


def hexed(data):
    if isinstance(data, str):
        data = data.encode('ascii', 'surrogateescape')
    return data.hex()


def dump(msg, out):
    for name, value in msg.items():
        value = FOLD.sub(' ', str(value))
        out.append('field %s %s' % (name.lower(), hexed(value)))
    out.append('type %s' % msg.get_content_type())
    for name in ('boundary', 'type', 'charset', 'protocol'):
        value = msg.get_boundary() if name == 'boundary' else msg.get_param(name)
        if value:
            if name == 'charset':
                value = value.lower()
            out.append('param %s %s' % (name, hexed(value)))
    micalg = msg.get_param('micalg')
    if micalg:
        bits = 0
        for digest in micalg.split(','):
            bits |= DIGESTS.get(digest.strip().lower(), 0)
        if bits:
            out.append('micalg %d' % bits)
    if msg.is_multipart():
        for part in msg.get_payload():
            out.append('part')
            dump(part, out)
            out.append('end')
        return
    body = msg.get_payload()
    out.append('body %s' % hexed(body))
    if msg.get('content-transfer-encoding', '') == 'base64':
        out.append('decoded %s' % msg.get_payload(decode=True).hex())


def main():
    with open(sys.argv[1], 'rb') as f:
        msg = email.message_from_bytes(f.read(), policy=email.policy.compat32)
    out = []
    dump(msg, out)
    sys.stdout.write(''.join(line + '\n' for line in out))


if __name__ == '__main__':
    main()
