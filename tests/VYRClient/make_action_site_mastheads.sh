#!/bin/sh
# make_action_site_mastheads.sh OUT MASTHEADS [BASE]: the action-site mastheads of the
# action-site tests, signed with openssl by owners that the masthead fixtures' action-site
# registrar issues, so they chain to the build's trust anchor. Their URLs name BASE
# (default http://127.0.0.1:52311, the build's fixtures); tests that run the agent sign
# them at run time for the server they start. The gather URL is BASE + "/cgi-bin/x/actionsite"
# (operator sites are made from it) and the operator list names jdoe as operator 3 and max
# as operator 7.
#   action-site.mh       version 2, relevant, with URLs, action-lock fields and operators
#   resigned.mh          the same site signed again by the same owner, jdoe now 4
#   rekeyed.mh           the same site signed by a new owner with a key of its own
#   not-relevant.mh      its relevance clause is false
#   version-3.mh         masthead version 3
#   other-action-site.mh another action site (another gather URL), same owner
#   no-operators.mh      no operator list
#   changed-byte.mh      action-site.mh with one byte of its signed entity changed
set -eu
out="$1"
keys="$2"
base="${3:-http://127.0.0.1:52311}"
rm -rf "$out.part"
mkdir -p "$out.part"
cd "$out.part"

openssl genrsa -out rekeyed-owner.key 2048 2>/dev/null
openssl req -new -key rekeyed-owner.key -subj "/O=Org/CN=Action Again/name=Server:127.0.0.1" -out rekeyed-owner.csr
openssl x509 -req -in rekeyed-owner.csr -CA "$keys/action-registrar.pem" -CAkey "$keys/action-registrar.key" \
  -set_serial 0x2201 -days 3650 -sha1 -extfile "$keys/leaf.ext" -out rekeyed-owner.pem 2>/dev/null

# masthead NAME GATHER-URL VERSION RELEVANCE OPERATOR-SEQUENCE|none: the entity, CR LF ends.
masthead() {
  {
    printf 'Content-Type: multipart/related; type="Application/x-Sorvel-Site-Masthead"; boundary="parts"\n'
    printf 'X-Sorvel-Site-Name: Action Site\n'
    printf 'X-Sorvel-Site-Gather-URL: %s\n' "$2"
    printf 'Organization: Org\n'
    printf 'From: admin@127.0.0.1\n'
    printf 'X-Sorvel-Site-Masthead-Version: %s\n' "$3"
    printf 'X-Sorvel-Site-Update-Frequency: Half Day\n'
    printf 'X-Sorvel-Site-Registration-URL: %s/cgi-bin/register\n' "$base"
    printf 'X-Sorvel-Site-Report-URL: %s/cgi-bin/report\n' "$base"
    printf 'X-VYR-Mirror-Gather-URL: %s/cgi-bin/mirror-gather\n' "$base"
    printf 'X-VYR-Mirror-Download-URL: %s/cgi-bin/mirror-download\n' "$base"
    printf 'X-VYR-Action-Lock-Controller: console\n'
    printf 'X-VYR-Action-Lock-Initial: on\n'
    printf 'X-VYR-Action-Lock-Omit-Site: http://127.0.0.1/omit1\n'
    printf 'X-VYR-Action-Lock-Omit-Site: http://127.0.0.1/omit2\n'
    printf 'X-Relevant-When: %s\n' "$4"
    printf '\n--parts\nContent-Type: text/plain\n\nThe action site.\n'
    if [ "$5" != none ]; then
      printf -- '--parts\nContent-Type: text/plain\nContent-ID: Operator-List\n\nversion=2\n'
      printf ':seq=%s:cn=Jane%%20Doe:type=Operator:dbname=jdoe:actions=Enable:\n' "$5"
      printf ':seq=7:cn=Max:type=Operator:dbname=max:actions=Enable:\n'
    fi
    printf -- '--parts--\n'
  } | sed 's/$/\r/' > "$1.entity"
}
url="$base/cgi-bin/x/actionsite"
masthead action-site "$url" 2 true 3
masthead resigned "$url" 2 true 4
masthead not-relevant "$url" 2 false 3
masthead version-3 "$url" 3 true 3
masthead other-action-site "$base/cgi-bin/y/actionsite" 2 true 3
masthead no-operators "$url" 2 true none
cp action-site.entity rekeyed.entity

# sign NAME OWNER-CERTIFICATE OWNER-KEY
sign() {
  openssl smime -sign -binary -md sha1 -in "$1.entity" -signer "$2" -inkey "$3" \
    -certfile "$keys/action-registrar.pem" -out "$1.mh"
}
for name in action-site resigned not-relevant version-3 other-action-site no-operators; do
  sign "$name" "$keys/action.pem" "$keys/action.key"
done
sign rekeyed rekeyed-owner.pem rekeyed-owner.key
sed -e 's/The action site\./The action sitE./' action-site.mh > changed-byte.mh
cmp -s action-site.mh changed-byte.mh && exit 1

cd ..
rm -rf "$out"
mv "$out.part" "$out"
