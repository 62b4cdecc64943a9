#!/bin/sh
# Makes the file-list fixtures with the openssl command and Python, in the given folder:
# a site masthead signed by its owner (owner, registrar, root: the build's test trust
# anchor when its key is given), list bodies written by make_filelists.py, each signed by
# openssl smime -sign -md sha1 and packed into the compressed container. The signers:
# the owner; the owner issued again (same key and serial) and issued by a second
# registrar of the same common name; administrators below the owner with and without a
# "Type:" entry and one with serial 7; one below an administrator CA (five
# certificates); an impostor owner (same serial and gather URL, another key); an owner
# under a registrar of another name; the owner expired and not yet valid, each with
# its own masthead; the owner under two serials of five DER content bytes, one of them
# signing a masthead of its own. Every key but the anchor's is made here.
#
# make_filelists.sh OUT ANCHOR_DER ANCHOR_KEY
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../../TestSupport/openssl_ca.sh"
out="$1"
anchor="$2"
anchorKey="$3"
rm -rf "$out.part"
mkdir -p "$out.part"
cd "$out.part"

write_extension_files
make_root "$anchor" "$anchorKey" "/CN=File List Test Root/O=Test Hierarchy"
openssl x509 -in root.pem -outform DER -out root.der

# cert NAME SUBJECT ISSUER SERIAL EXTENSIONS [KEY]: a certificate made by openssl x509 -req.
cert() {
  name="$1"; subject="$2"; issuer="$3"; serial="$4"; ext="$5"; keyFile="${6:-$1.key}"
  [ -f "$keyFile" ] || key "$keyFile"
  openssl req -new -key "$keyFile" -subj "$subject" -out "$name.csr"
  openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" -set_serial "$serial" -days 3650 \
    -sha1 -extfile "$ext" -out "$name.pem" 2>/dev/null
  cp "$keyFile" "$name.key" 2>/dev/null || true
}
site="/O=Org/CN=Alpha/name=Sitename:Alpha/name=GatherURL:http:\/\/127.0.0.1\/a/name=Hash:sha1"
cert registrar "/CN=MarvenSite Registrar:Test/O=Test Registry" root 0x11 ca.ext
cert registrar2 "/CN=MarvenSite Registrar:Test/O=Second Registry" root 0x12 ca.ext
cert registrar3 "/CN=MarvenSite Registrar:Other/O=Third Registry" root 0x13 ca.ext
cert owner "$site" registrar 0x101 ca.ext
cert owner-again "$site" registrar 0x101 ca.ext owner.key
cert owner-registrar2 "$site" registrar2 0x101 ca.ext owner.key
cert owner-registrar3 "$site" registrar3 0x101 ca.ext owner.key
cert impostor "$site" registrar 0x101 ca.ext impostor-own.key
cert owner-long "$site" registrar 0x0102030405 ca.ext owner.key
cert owner-long-again "$site" registrar 0x0102030406 ca.ext owner.key
cert admin "/O=Org/CN=Admin/name=Type:Administrator" owner 0x201 leaf.ext
cert admin-untyped "/O=Org/CN=Untyped" owner 0x202 leaf.ext
cert admin-operator "/O=Org/CN=Operator/name=Type:Operator" owner 0x203 leaf.ext
cert admin-serial "/O=Org/CN=Serial" owner 7 leaf.ext
cert admin-ca "/O=Org/CN=Admin CA/name=Type:Administrator" owner 0x204 ca.ext
cert deep "/O=Org/CN=Deep/name=Type:Administrator" admin-ca 0x301 leaf.ext

# The masthead the list's signers are judged against.
sed 's/$/\r/' > masthead.entity <<'END'
Content-Type: multipart/related; type="Application/x-Sorvel-Site-Masthead"; boundary="masthead-parts"
X-Sorvel-Site-Name: Alpha
X-Sorvel-Site-Gather-URL: http://127.0.0.1/a
Organization: Org
X-Sorvel-Site-Masthead-Version: 2

--masthead-parts
Content-Type: text/plain

The Alpha site.
--masthead-parts--
END
openssl smime -sign -binary -md sha1 -in masthead.entity -signer owner.pem -inkey owner.key \
  -certfile registrar.pem -out masthead.mh
openssl smime -sign -binary -md sha1 -in masthead.entity -signer owner-long.pem -inkey owner.key \
  -certfile registrar.pem -out masthead-long.mh

# The same site's owner outside its dates, expired and not yet valid (openssl ca with
# set dates; -preserveDN keeps the "name" entries), each with a masthead it signs.
write_ca_config registrar.cnf issuer registrar-ca registrar.pem registrar.key
dated_owner() {
  name="$1"; shift
  key "$name.key"
  openssl req -new -key "$name.key" -subj "$site" -out "$name.csr"
  openssl ca -config registrar.cnf -batch -notext -preserveDN -md sha1 "$@" -in "$name.csr" -out "$name.pem" \
    2>/dev/null
  cp registrar.pem "$name.carried.pem"
  openssl smime -sign -binary -md sha1 -in masthead.entity -signer "$name.pem" -inkey "$name.key" \
    -certfile registrar.pem -out "masthead-$name.mh"
}
dated_owner owner-expired -startdate 20200101000000Z -enddate 20200201000000Z
dated_owner owner-future -startdate 20990101000000Z -enddate 20991231000000Z

python3 "$here/make_filelists.py" bodies .
for body in main text-plain no-type bad-date; do
  python3 "$here/make_filelists.py" pack "$body.body" "$body.clst"
done

# The main list followed by zero bytes, 1 MiB and 300 MiB of them (a third of a
# megabyte packed): below and past the reader's inflated-size cap.
python3 "$here/make_filelists.py" pad main.body 1 padded-1.clst
python3 "$here/make_filelists.py" pad main.body 300 padded-300.clst

# A container whose zlib stream breaks after its first entries.
python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); open(sys.argv[2], "wb").write(d[:len(d) * 2 // 3])' \
  main.clst truncated.clst

# sign NAME SIGNER CERTIFICATES...: main.body signed by SIGNER carrying the certificates,
# as plain text (NAME.txt) and compressed (NAME.lst).
sign() {
  name="$1"; signer="$2"; shift 2
  cat "$@" > "$name.carried.pem"
  openssl smime -sign -binary -md sha1 -in main.body -signer "$signer.pem" -inkey "$signer.key" \
    -certfile "$name.carried.pem" -out "$name.txt"
  python3 "$here/make_filelists.py" pack "$name.txt" "$name.lst"
}
sign owner owner registrar.pem
sign owner-again owner-again registrar.pem
sign owner-registrar2 owner-registrar2 registrar2.pem
sign owner-registrar3 owner-registrar3 registrar3.pem
sign impostor impostor registrar.pem
sign owner-long owner-long registrar.pem
sign owner-long-again owner-long-again registrar.pem
sign admin admin owner.pem registrar.pem
sign admin-untyped admin-untyped owner.pem registrar.pem
sign admin-operator admin-operator owner.pem registrar.pem
sign admin-serial admin-serial owner.pem registrar.pem
sign deep deep admin-ca.pem owner.pem registrar.pem
# The signed wrapper around a document that is no file list.
openssl smime -sign -binary -md sha1 -in text-plain.body -signer owner.pem -inkey owner.key \
  -certfile registrar.pem -out signed-text-plain.txt
# A signature over other bytes: the content no longer matches it.
sed 's/^version: 10/version: 11/I' owner.txt > tampered.txt

rm -rf "$out"
mv "$out.part" "$out"
