#!/bin/sh
# Makes a self-signed test root in the given folder (TestTrustAnchor.der) for builds
# that name no trust anchor of their own. Its key is made for this build and stays
# in the build folder.
set -eu
out="$1"
mkdir -p "$out"
openssl req -x509 -newkey rsa:2048 -nodes -sha1 -days 3650 \
  -subj "/CN=Test Trust Anchor/O=Test Hierarchy" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -keyout "$out/TestTrustAnchor.key" -outform DER -out "$out/TestTrustAnchor.der.part" 2>/dev/null
mv "$out/TestTrustAnchor.der.part" "$out/TestTrustAnchor.der"
