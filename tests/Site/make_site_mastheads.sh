#!/bin/sh
# make_site_mastheads.sh OUT MASTHEADS: the stored mastheads of the site tests, signed
# with openssl by site certificates that the masthead fixtures' registrar issues, so
# they chain to the build's trust anchor as those do. Their relevance clauses are in the
# stand-in engine's language. An action-site masthead whose gather URL ends in
# "/ActionSite" is signed by the masthead fixtures' action-site owner.
set -eu
out="$1"
keys="$2"
rm -rf "$out"
mkdir -p "$out"
cd "$out"

# owner NAME SUBJECT: a site certificate the fixtures' registrar issues.
owner() {
  openssl genrsa -out "$1.key" 2048 2>/dev/null
  openssl req -new -key "$1.key" -subj "$2" -out "$1.csr"
  openssl x509 -req -in "$1.csr" -CA "$keys/registrar.pem" -CAkey "$keys/registrar.key" -set_serial "$3" \
    -days 3650 -sha1 -extfile "$keys/leaf.ext" -out "$1.pem" 2>/dev/null
}
owner branch "/O=Org Unit, Branch/CN=Alpha/name=Sitename:Alpha/name=GatherURL:http:\/\/127.0.0.1\/a" 0x101
owner other "/O=Org Unit, Branch/CN=Alpha/name=Sitename:Alpha/name=GatherURL:http:\/\/127.0.0.1\/other" 0x102

# masthead NAME GATHER-LINE RELEVANCE OWNER: a signed masthead with that gather line.
masthead() {
  {
    printf 'Content-Type: multipart/related; type="Application/x-Sorvel-Site-Masthead"; boundary="parts"\n'
    printf 'X-Sorvel-Site-Name: Alpha\n'
    printf '%s\n' "$2"
    printf 'X-Sorvel-Site-Location: http://127.0.0.1/location\n'
    printf 'Organization: Org Unit, Branch\n'
    printf 'From: owner@127.0.0.1\n'
    printf 'X-Sorvel-Site-Masthead-Version: 2\n'
    printf 'X-Relevant-When: %s\n' "$3"
    printf '\n--parts\nContent-Type: text/plain\n\nA site.\n--parts--\n'
  } | sed 's/$/\r/' > "$1.entity"
  openssl smime -sign -binary -md sha1 -in "$1.entity" -signer "$4.pem" -inkey "$4.key" \
    -certfile "$keys/registrar.pem" -out "$1.mh"
}
masthead relevant 'X-Sorvel-Site-Gather-URL: http://127.0.0.1/a' 'true' branch
masthead not-relevant 'X-Sorvel-Site-Gather-URL: http://127.0.0.1/a' 'false' branch
masthead other-gather 'X-Sorvel-Site-Gather-URL: http://127.0.0.1/other' 'true' other

# The action site's masthead that operator sites are made from.
{
  printf 'Content-Type: multipart/related; type="Application/x-Sorvel-Site-Masthead"; boundary="parts"\n'
  printf 'X-Sorvel-Site-Name: Action Site\n'
  printf 'X-Sorvel-Site-Gather-URL: http://127.0.0.1:52311/cgi-bin/x/ActionSite\n'
  printf 'Organization: Org\n'
  printf 'From: admin@127.0.0.1\n'
  printf 'X-Relevant-When: true\n'
  printf '\n--parts\nContent-Type: text/plain\n\nThe action site.\n--parts--\n'
} | sed 's/$/\r/' > action-site.entity
openssl smime -sign -binary -md sha1 -in action-site.entity -signer "$keys/action.pem" -inkey "$keys/action.key" \
  -certfile "$keys/action-registrar.pem" -out action-site.mh
