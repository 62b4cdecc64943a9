#!/bin/sh
# Makes the certificate fixtures of the OpenSSL layer's tests with the openssl command,
# in the given folder: a root and a registrar (both CA:TRUE), owners signed by the
# registrar with site settings in their "name" entries, serial-number cases, a
# certificate sharing a key, revocation lists (two of one issuer with set dates, one of a
# foreign root) and a detached PKCS #7 signature. Every key is made here for the tests
# and stays in the build folder. Signatures use SHA-1.
set -eu
. "$(dirname "$0")/../../../TestSupport/openssl_ca.sh"
out="$1"
rm -rf "$out.part"
mkdir -p "$out.part"
cd "$out.part"

write_extension_files

# The root.
key root.key
openssl req -x509 -new -key root.key -sha1 -days 3650 -subj "/CN=Test Root/O=Test Organization" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "subjectKeyIdentifier=hash" -out root.pem

# The registrar, signed by the root.
key registrar.key
openssl req -new -key registrar.key -subj "/CN=Test Registrar/O=Test Organization" -out registrar.csr
openssl x509 -req -in registrar.csr -CA root.pem -CAkey root.key -set_serial 2 -days 3650 -sha1 \
  -extfile ca.ext -out registrar.pem 2>/dev/null

# The owners, signed by the registrar with openssl ca: -preserveDN keeps the "name"
# entries, which no policy lists.
write_ca_config ca.cnf registrar ca registrar.pem registrar.key

# owner NAME SUBJECT [openssl ca options...]
owner() {
  name="$1"
  subject="$2"
  shift 2
  [ -f "$name.key" ] || key "$name.key"
  openssl req -new -key "$name.key" -subj "$subject" -out "$name.csr"
  openssl ca -config ca.cnf -batch -notext -preserveDN -md sha1 "$@" -in "$name.csr" -out "$name.pem" 2>/dev/null
}

owner owner "/CN=Owner/name=Server:a/name=Sitename:b" -startdate 20040305130709Z -enddate 20340305130709Z
owner fifteenth "/CN=Fifteenth/O=Test Sites/name=GatherURL:http:\/\/gather.test\/site" \
  -startdate 20040315130709Z -enddate 20341115000000Z
owner administrator "/CN=Administrator/name=Type:Administrator/name=Hash:sha1"
owner blank-type "/CN=Blank Type/name=Type: Administrator/name=Hash:md5,sha1"
owner empty-type "/CN=Empty Type/name=Type:/name=Hash:rsa-md5"
owner operator "/CN=Operator/name=Type:Operator/name=Hash:thisnameislongerthananydigestname"
owner lower-head "/CN=Lower Head/name=type:Operator/name=hash:sha1/name=sitename:c"
owner two-sites "/CN=Two Sites/name=Sitename:first/name=Sitename:second/name=Server: spaced "
# The owner's key again, under another serial number.
cp owner.key same-key.key
owner same-key "/CN=Owner/name=Server:a/name=Sitename:b"

# Serial numbers beyond what openssl ca counts.
serial() {
  openssl x509 -req -in owner.csr -CA registrar.pem -CAkey registrar.key -set_serial "$2" -days 3650 -sha1 \
    -extfile leaf.ext -out "serial-$1.pem" 2>/dev/null
}
serial five-bytes 0x0102030405
serial zero 0
serial minus-one -1
serial four-bytes 0x01020304
serial one 1
serial all-ones 0xFFFFFFFF
serial top-bit 0x80000000
serial largest 0x7FFFFFFF

# Revocation lists of the registrar, one revoking the same-key owner, as DER.
openssl ca -config ca.cnf -gencrl -md sha1 -out registrar-empty.crl.pem 2>/dev/null
openssl ca -config ca.cnf -revoke same-key.pem 2>/dev/null
openssl ca -config ca.cnf -gencrl -md sha1 -out registrar-revoked.crl.pem 2>/dev/null
for c in registrar-empty registrar-revoked; do
  openssl crl -in $c.crl.pem -outform DER -out $c.crl.der
done
# A root list without an authority key identifier.
mkdir -p rootca/new
: > rootca/index.txt
sed -e "s|$(pwd)/ca|$(pwd)/rootca|; s|registrar.pem|root.pem|; s|registrar.key|root.key|; /^crl_extensions/d" \
  ca.cnf > rootca.cnf
openssl ca -config rootca.cnf -gencrl -md sha1 -out root.crl.pem 2>/dev/null
openssl crl -in root.crl.pem -outform DER -out root.crl.der

# Two lists of the registrar with set lastUpdate times, both revoking the same-key owner.
for month in 06 07; do
  openssl ca -config ca.cnf -gencrl -md sha1 -crl_lastupdate 2024${month}01000000Z \
    -crl_nextupdate 2034${month}01000000Z -out registrar-2024${month}.crl.pem 2>/dev/null
  openssl crl -in registrar-2024${month}.crl.pem -outform DER -out registrar-2024${month}.crl.der
done
# The July list as a signedData object that carries the registrar.
openssl crl2pkcs7 -in registrar-202407.crl.pem -certfile registrar.pem -outform DER -out registrar-202407.p7b
# A foreign root outside the test hierarchy and its own list.
key foreign.key
openssl req -x509 -new -key foreign.key -sha1 -days 3650 -subj "/CN=Foreign Root/O=Foreign Organization" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "subjectKeyIdentifier=hash" -out foreign.pem
mkdir -p foreignca/new
: > foreignca/index.txt
sed -e "s|$(pwd)/ca|$(pwd)/foreignca|; s|registrar.pem|foreign.pem|; s|registrar.key|foreign.key|" ca.cnf > foreignca.cnf
openssl ca -config foreignca.cnf -gencrl -md sha1 -out foreign.crl.pem 2>/dev/null
openssl crl -in foreign.crl.pem -outform DER -out foreign.crl.der

# A detached signature by the owner, carrying the registrar.
printf 'Signed content\r\n' > content.txt
openssl smime -sign -md sha1 -binary -in content.txt -signer owner.pem -inkey owner.key -certfile registrar.pem \
  -outform DER -out content.p7s

for c in *.pem; do
  case "$c" in *.crl.pem) continue ;; esac
  openssl x509 -in "$c" -outform DER -out "${c%.pem}.der"
done

cd ..
rm -rf "$out"
mv "$out.part" "$out"
