#!/bin/sh
# Makes the signed messages of the signed-message tests with the openssl command, in the
# given folder: a self-signed signer, the same content signed with SHA-1 (LF and CR LF
# line ends) and with MD5, the DER of each signature as openssl extracts it, and
# messages whose content or micalg was changed after signing; then, for the policy
# tests, messages by signers of a test hierarchy with what openssl smime -verify says of
# each (policy-*.openssl). The keys are made here for the tests and stay in the build
# folder.
set -eu
. "$(dirname "$0")/../../../TestSupport/openssl_ca.sh"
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

# A test hierarchy for the policy: a root (CA:TRUE) with a good, an expired and a
# revoked signer made by openssl ca, the root's list revoking the third, and a foreign
# root with a signer of its own.
ca() {
  name="$1"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$name.key" -sha1 -days 3650 -subj "/CN=Test $name" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "subjectKeyIdentifier=hash" -out "$name.pem" 2>/dev/null
  write_ca_config "$name.cnf" issuer "$name-ca" "$name.pem" "$name.key"
}
# leaf ISSUER NAME [openssl ca options...]
leaf() {
  issuer="$1"
  name="$2"
  shift 2
  openssl req -new -newkey rsa:2048 -nodes -keyout "$name.key" -subj "/CN=$name" -out "$name.csr" 2>/dev/null
  openssl ca -config "$issuer.cnf" -batch -notext -preserveDN -md sha1 "$@" -in "$name.csr" -out "$name.pem" 2>/dev/null
}
ca root
ca foreign
leaf root good
leaf root expired -startdate 20200101000000Z -enddate 20210101000000Z
leaf root revoked
leaf foreign stranger
openssl ca -config root.cnf -revoke revoked.pem 2>/dev/null
openssl ca -config root.cnf -gencrl -md sha1 -out root.crl.pem 2>/dev/null
cat root.pem root.crl.pem > root-and-crl.pem

# signed NAME SIGNER [openssl smime options...]
signed() {
  name="$1"
  signer="$2"
  shift 2
  openssl smime -sign -in content.txt -signer "$signer.pem" -inkey "$signer.key" "$@" -out "$name.eml"
}
# Appends a signature part with the DER file's bytes before the message's last delimiter.
with_part() {
  message="$1"
  der="$2"
  boundary=$(sed -n 's/.*boundary="\([^"]*\)".*/\1/p' "$message" | head -n 1)
  {
    sed -e "/^--$boundary--/,\$d" "$message"
    printf -- '--%s\nContent-Type: application/x-pkcs7-signature; name="smime.p7s"\n' "$boundary"
    printf 'Content-Transfer-Encoding: base64\n\n'
    openssl base64 -in "$der"
    printf '\n'
    sed -n -e "/^--$boundary--/,\$p" "$message"
  }
}
signed policy-lf good -md sha1
tr -d '\r' < policy-lf.eml > policy-lf.tmp && mv policy-lf.tmp policy-lf.eml
signed policy-crlf good -md sha1 -crlfeol
signed policy-md5 good -md md5
signed policy-sha256 good -md sha256
signed policy-nocerts good -md sha1 -nocerts
sed -e 's/Second line/Second lime/' policy-lf.eml > policy-changed.eml
sed -e 's/micalg="*md5"*/micalg=sha-1/' policy-md5.eml > policy-md5-as-sha1.eml
signed policy-foreign stranger -md sha1
signed policy-expired expired -md sha1
signed policy-revoked-bare revoked -md sha1
openssl crl2pkcs7 -in root.crl.pem -certfile root.pem -outform DER -out root-crl.p7b
with_part policy-revoked-bare.eml root-crl.p7b > policy-revoked.eml
openssl smime -pk7out -in policy-lf.eml | openssl pkcs7 -outform DER -out good.p7.der
with_part policy-foreign.eml good.p7.der > policy-foreign-and-good.eml
openssl smime -pk7out -in policy-expired.eml | openssl pkcs7 -outform DER -out expired.p7.der
with_part policy-lf.eml expired.p7.der > policy-good-and-expired.eml
sed -e 's|multipart/signed|multipart/mixed|' policy-lf.eml > policy-mixed.eml

# What openssl says of each: its exit status, then its messages.
for m in policy-*.eml; do
  set +e
  case "$m" in
    policy-revoked*) openssl smime -verify -crl_check -CAfile root-and-crl.pem -in "$m" -out /dev/null > "${m%.eml}.openssl" 2>&1 ;;
    *) openssl smime -verify -CAfile root.pem -in "$m" -out /dev/null > "${m%.eml}.openssl" 2>&1 ;;
  esac
  status=$?
  set -e
  printf 'status %s\n' "$status" >> "${m%.eml}.openssl"
done
for c in root foreign good expired; do
  openssl x509 -in $c.pem -outform DER -out $c.der
done

cd ..
rm -rf "$out"
mv "$out.part" "$out"
