# Shell helpers for fixture scripts that issue certificates with `openssl ca`; sourced,
# not run.

# write_extension_files
# Writes ca.ext (a CA certificate) and leaf.ext (an end-entity one), both with key
# identifiers, into the current folder, for `openssl x509 -req -extfile`.
write_extension_files() {
  cat > ca.ext <<'END'
basicConstraints=critical,CA:TRUE
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid:always
END
  cat > leaf.ext <<'END'
basicConstraints=CA:FALSE
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid:always
END
}

# key FILE: a new 2048-bit RSA key for a test certificate.
key() { openssl genrsa -out "$1" 2048 2>/dev/null; }

# root.pem and root.key: the build's anchor ($1, DER) with its key ($2) when the key is
# there, else a new self-signed root with the subject $3.
make_root() {
  if [ -f "$2" ]; then
    openssl x509 -inform DER -in "$1" -out root.pem
    cp "$2" root.key
  else
    key root.key
    openssl req -x509 -new -key root.key -sha1 -days 3650 -subj "$3" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "subjectKeyIdentifier=hash" -out root.pem
  fi
}

# write_ca_config FILE SECTION FOLDER CERTIFICATE KEY
# Writes an openssl ca configuration for the issuer CERTIFICATE/KEY keeping its records
# in FOLDER (made here, empty): SHA-1, any subject (kept whole with -preserveDN),
# end-entity certificates with key identifiers, revocation lists naming their issuer's
# key. Paths are made absolute.
write_ca_config() {
  file="$1"; section="$2"; folder="$(pwd)/$3"; certificate="$(pwd)/$4"; key="$(pwd)/$5"
  mkdir -p "$folder/new"
  : > "$folder/index.txt"
  echo 1000 > "$folder/serial"
  cat > "$file" <<END
[ ca ]
default_ca = $section
[ $section ]
dir = $folder
database = \$dir/index.txt
new_certs_dir = \$dir/new
serial = \$dir/serial
certificate = $certificate
private_key = $key
default_md = sha1
default_days = 3650
default_crl_days = 30
policy = anything
unique_subject = no
x509_extensions = leaf
crl_extensions = crl
[ anything ]
commonName = optional
[ leaf ]
basicConstraints = CA:FALSE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[ crl ]
authorityKeyIdentifier = keyid:always
END
}
