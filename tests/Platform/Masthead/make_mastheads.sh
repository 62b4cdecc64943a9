#!/bin/sh
# Makes the masthead fixtures of the masthead tests with the openssl command, in the
# given folder. The hierarchy hangs from the build's test trust anchor when its key is
# given (so the built-in anchor judges them), else from a root of its own: registrars of
# both types, one with "registrar" in lower case and one without CA:TRUE, and a CA below
# a registrar; owners naming their sites in "name" entries ("/" in a value is "\/"),
# an expired and a not yet valid one made by openssl ca with set dates; a foreign root
# with its own registrar and owner. Masthead entities are written with CR LF line ends
# and signed by openssl smime -binary with SHA-1, each with what openssl smime -verify
# says of it (NAME.openssl). Every key but the anchor's is made here for the tests; all
# stay in the build folder.
#
# make_mastheads.sh OUT ANCHOR_DER ANCHOR_KEY
set -eu
. "$(dirname "$0")/../../TestSupport/openssl_ca.sh"
out="$1"
anchor="$2"
anchorKey="$3"
rm -rf "$out.part"
mkdir -p "$out.part"
cd "$out.part"

write_extension_files

make_root "$anchor" "$anchorKey" "/CN=Masthead Test Root/O=Test Hierarchy"
key foreign.key
openssl req -x509 -new -key foreign.key -sha1 -days 3650 -subj "/CN=Foreign Root/O=Foreign Hierarchy" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "subjectKeyIdentifier=hash" -out foreign.pem

# issuer NAME CN ISSUER SERIAL EXTENSIONS: a certificate made by openssl x509 -req.
issuer() {
  name="$1"
  key "$name.key"
  openssl req -new -key "$name.key" -subj "/CN=$2/O=Test Registry" -out "$name.csr"
  openssl x509 -req -in "$name.csr" -CA "$3.pem" -CAkey "$3.key" -set_serial "$4" -days 3650 -sha1 \
    -extfile "$5" -out "$name.pem" 2>/dev/null
}
issuer registrar "MarvenSite Registrar:Test" root 0x11 ca.ext
issuer action-registrar "ActionSite Registrar:Test" root 0x22 ca.ext
issuer lower-registrar "MarvenSite registrar:Test" root 0x33 ca.ext
issuer leaf-registrar "MarvenSite Registrar:Test" root 0x44 leaf.ext
issuer middle "Test Middle" root 0x55 ca.ext
issuer foreign-registrar "MarvenSite Registrar:Test" foreign 0x77 ca.ext
# A CA below the registrar that names the site as an owner would, so that only the
# length of its owner's chain (four) can refuse that owner.
key site-ca.key
openssl req -new -key site-ca.key -out site-ca.csr \
  -subj "/O=Org/CN=Alpha CA/name=Sitename:Alpha/name=GatherURL:http:\/\/127.0.0.1\/a"
openssl x509 -req -in site-ca.csr -CA registrar.pem -CAkey registrar.key -set_serial 0x66 -days 3650 -sha1 \
  -extfile ca.ext -out site-ca.pem 2>/dev/null
for ca in root registrar action-registrar lower-registrar leaf-registrar site-ca foreign-registrar; do
  write_ca_config "$ca.cnf" issuer "$ca-ca" "$ca.pem" "$ca.key"
done

# owner NAME ISSUER SUBJECT [openssl ca options...]: -preserveDN keeps the "name" entries.
owner() {
  name="$1"
  ca="$2"
  subject="$3"
  shift 3
  key "$name.key"
  openssl req -new -key "$name.key" -subj "$subject" -out "$name.csr"
  openssl ca -config "$ca.cnf" -batch -notext -preserveDN -md sha1 "$@" -in "$name.csr" -out "$name.pem" 2>/dev/null
}
alpha="/O=Org/CN=Alpha/name=Sitename:Alpha/name=GatherURL:http:\/\/127.0.0.1\/a"
owner alpha registrar "$alpha" -startdate 20240305130709Z -enddate 20340305130709Z
owner action action-registrar "/O=Org/CN=Action/name=Server:127.0.0.1"
owner expired registrar "$alpha" -startdate 20200101000000Z -enddate 20200201000000Z
owner future registrar "$alpha" -startdate 20990101000000Z -enddate 20991231000000Z
owner lower lower-registrar "$alpha"
owner leaf leaf-registrar "$alpha"
owner deep site-ca "$alpha"
owner direct root "$alpha"
owner stranger foreign-registrar "$alpha"
owner noorg registrar "/CN=No Org/name=Sitename:Alpha/name=GatherURL:http:\/\/127.0.0.1\/a"
owner encoded registrar "/O=Org/CN=Encoded/name=Sitename:My%20Site/name=GatherURL:http:\/\/127.0.0.1\/my%20site"
owner local registrar "/O=Org/CN=Local/name=Sitename:Alpha/name=GatherURL:file:\/\/\/tmp\/site"
owner bare-file registrar "/O=Org/CN=Bare File/name=Sitename:Alpha/name=GatherURL:file:\/tmp\/site"
owner relative registrar "/O=Org/CN=Relative/name=Sitename:Alpha/name=GatherURL:relative\/site"

# The parts' contents: a description, an image and its Base64 text (64-character lines).
printf 'The Alpha site description,\r\non two lines.' > description.expected
openssl rand -out image.bin 300
openssl base64 -in image.bin -out image.b64

# entity NAME: the masthead entity on standard input, with CR LF line ends.
entity() { sed 's/$/\r/' > "$1.entity"; }
entity alpha <<END
Content-Type: multipart/related; type="Application/x-Sorvel-Site-Masthead"; boundary="masthead-parts"
X-Sorvel-Site-Name: Alpha
X-Sorvel-Site-Gather-URL: http://127.0.0.1/a
Organization: Org
X-Organization-Common-Name: Org%20Common
From: Site%20Owner <owner@127.0.0.1>
Subject: The%20Alpha%20site
Date: Tue, 05 Mar 2024 13:07:09 +0000
X-Web-Page: http://127.0.0.1/web
X-Sorvel-Site-BBS: bbs%20text
X-Sorvel-Site-Codicil: the codicil
X-Sorvel-Site-Location: http://127.0.0.1/location
X-Site-Location-Absolute-Directory: http://127.0.0.1/absolute%20directory
X-Sorvel-Site-Masthead-Version: 2
X-Sorvel-Site-Registration-URL: http://127.0.0.1/register
X-Sorvel-Site-Report-URL: http://127.0.0.1/report
X-Sorvel-Site-Serial-Number: 4711
X-Sorvel-Site-Update-Frequency: Two Weeks
X-VYR-Action-Lock-Controller: console
X-VYR-Action-Lock-Initial: locked%20in
X-VYR-Action-Lock-Omit-Site: http://127.0.0.1/omit%201
X-VYR-Action-Lock-Omit-Site: http://127.0.0.1/omit2
X-VYR-Mirror-Download-URL: http://127.0.0.1/mirror-download
X-VYR-Mirror-Gather-URL: http://127.0.0.1/mirror-gather
X-Property: first property
X-Property: second property
X-Relevant-When: clause one
X-Relevant-When: clause two

A preamble.
--masthead-parts
Content-Type: text/plain

The Alpha site description,
on two lines.
--masthead-parts
Content-Type: image/x-bmp
Content-Transfer-Encoding: base64

$(cat image.b64)
--masthead-parts
Content-Type: text/plain
Content-ID: Operator-List

version=2
:seq=1:cn=First%20Operator:type=Operator:dbname=first:actions=Enable:
:type=Operator:actions=enable:seq=2:dbname=second%2fname:cn=Second:
:seq=0:cn=Zero:type=Operator:dbname=zero:actions=Enable:
--masthead-parts--
END
entity action <<'END'
Content-Type: Multipart/Related; type="application/x-sorvel-site-masthead"; boundary=action-parts
X-Sorvel-Site-Name: Action Site
X-Sorvel-Site-Gather-URL: http://127.0.0.1:52311/cgi-bin/gather?site=action
Organization: Org
X-Relevant-When: action clause

--action-parts
Content-Type: text/plain

The action site.
--action-parts--
END
sed -e 's|^\(X-Sorvel-Site-Gather-URL: http://\)127.0.0.1|\1127.0.0.2|' action.entity > action-other-host.entity
sed -e 's/^X-Sorvel-Site-Name: Alpha/X-Sorvel-Site-Name: alpha/' alpha.entity > sitename-case.entity
sed -e '/^Organization: /d' alpha.entity > no-organization.entity
sed -e 's/^X-Sorvel-Site-Update-Frequency: .*/X-Sorvel-Site-Update-Frequency: week\r/' alpha.entity > weekly.entity
sed -e 's|^X-Sorvel-Site-Gather-URL: .*|X-Sorvel-Site-Gather-URL: file:///tmp/site\r|' alpha.entity > local.entity
sed -e 's|^X-Sorvel-Site-Gather-URL: .*|X-Sorvel-Site-Gather-URL: file:/tmp/site\r|' alpha.entity > bare-file.entity
sed -e 's|^X-Sorvel-Site-Gather-URL: .*|X-Sorvel-Site-Gather-URL: relative/site\r|' alpha.entity > relative.entity
sed -e 's|^X-Sorvel-Site-Name: .*|X-Sorvel-Site-Name: My%20Site\r|' \
  -e 's|^X-Sorvel-Site-Gather-URL: .*|X-Sorvel-Site-Gather-URL: http://127.0.0.1/my%20site\r|' alpha.entity > encoded.entity
sed -e 's|^X-Sorvel-Site-Gather-URL: .*|X-Sorvel-Site-Gather-URL: http://127.0.0.1/my site\r|' encoded.entity \
  > decoded.entity
# A signed entity that is no masthead.
printf 'Content-Type: text/plain\r\nX-Sorvel-Site-Name: Alpha\r\n\r\nNo masthead.\r\n' > plain.entity

# sign NAME ENTITY OWNER [CERTIFICATES...]: the owner signs, carrying the certificates.
sign() {
  name="$1"
  body="$2"
  signer="$3"
  shift 3
  if [ $# -gt 0 ]; then
    cat "$@" > "$name.carried.pem"
    set -- -certfile "$name.carried.pem"
  fi
  openssl smime -sign -binary -md sha1 -in "$body.entity" -signer "$signer.pem" -inkey "$signer.key" "$@" \
    -out "$name.mh"
}
sign alpha alpha alpha registrar.pem
sign action action action action-registrar.pem
sign action-other-host action-other-host action action-registrar.pem
sign sitename-case sitename-case alpha registrar.pem
sign lower-registrar alpha lower lower-registrar.pem
sign chain-of-two alpha direct
sign chain-of-four alpha deep site-ca.pem registrar.pem
sign foreign-root alpha stranger foreign-registrar.pem
sign no-organization no-organization noorg registrar.pem
sign expired alpha expired registrar.pem
sign not-yet-valid alpha future registrar.pem
sign registrar-not-ca alpha leaf leaf-registrar.pem
sign encoded encoded encoded registrar.pem
sign decoded decoded encoded registrar.pem
sign weekly weekly alpha registrar.pem
sign local local local registrar.pem
sign bare-file bare-file bare-file registrar.pem
sign relative relative relative registrar.pem
sign not-a-masthead plain alpha registrar.pem
# One byte of the signed entity changed.
sed -e 's/Two Weeks/Two Weekz/' alpha.mh > changed-byte.mh
# Header fields of the signed message's own level, outside the masthead entity.
{
  printf 'X-Sorvel-Site-BBS: outer\r\nX-Relevant-When: outer clause\r\nX-Outer-Only: 1\r\n'
  cat alpha.mh
} > outer-headers.mh

# What openssl says of each: its messages, then its exit status.
for m in *.mh; do
  set +e
  openssl smime -verify -binary -purpose any -CAfile root.pem -in "$m" -out /dev/null > "${m%.mh}.openssl" 2>&1
  status=$?
  set -e
  printf 'status %s\n' "$status" >> "${m%.mh}.openssl"
done
for c in root foreign alpha action registrar action-registrar lower-registrar middle; do
  openssl x509 -in "$c.pem" -outform DER -out "$c.der"
done

# The reader fuzzer's seeds: every masthead file and entity.
mkdir seeds
cp ./*.mh ./*.entity seeds/

cd ..
rm -rf "$out"
mv "$out.part" "$out"
