#!/bin/sh
# Makes the signed messages of the signed-message tests with the openssl command, in the
# given folder: a self-signed signer, the same content signed with SHA-1 (LF and CR LF
# line ends) and with MD5, the DER of each signature as openssl extracts it, and
# messages whose content or micalg was changed after signing. The key is made here for
# the tests and stays in the build folder.
set -eu
out="$1"
rm -rf "$out.part"
mkdir -p "$out.part"
cd "$out.part"

openssl req -x509 -newkey rsa:2048 -nodes -keyout signer.key -sha256 -days 3650 \
  -subj "/CN=Test Signer" -out signer.pem 2>/dev/null

# A MIME entity with a trailing blank on one line: blanks are part of the digest.
printf 'Content-Type: text/plain\n\nFirst line  \nSecond line\n\nLast line\n' > content.txt

sign() {
  name="$1"
  shift
  openssl smime -sign -in content.txt -signer signer.pem -inkey signer.key "$@" -out "$name.eml"
  openssl smime -pk7out -in "$name.eml" | openssl pkcs7 -outform DER -out "$name.p7.der"
}
sign sha1-native -md sha1
# openssl writes the content with CR LF; the same file stored with LF line ends only.
tr -d '\r' < sha1-native.eml > sha1-lf.eml
cp sha1-native.p7.der sha1-lf.p7.der
sign sha1-crlf -md sha1 -crlfeol
sign md5 -md md5

# micalg naming only SHA-1 over an MD5 signature: no MD5 digest is computed.
sed -e 's/micalg="*md5"*/micalg=sha-1/' md5.eml > md5-as-sha1.eml
# One byte of the content changed after signing.
sed -e 's/Second line/Second lime/' sha1-lf.eml > changed.eml

cd ..
rm -rf "$out"
mv "$out.part" "$out"
