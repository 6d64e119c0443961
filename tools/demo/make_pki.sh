#!/usr/bin/env bash
# The demo vendor's keys: a code-signing root and a leaf that signs the product installer,
# and a TLS root with a certificate for 127.0.0.1 that the demo server presents. The
# code-signing root's SHA-256 fingerprint goes to codesign-root.sha256: the vendor pins its
# publisher to it (WEBINSTALLER_PUBLISHER_SHA256).
# Usage: make_pki.sh FOLDER. Keeps what is already there and still valid for a day, so a
# second run reuses the same identities.
set -euo pipefail
folder=${1:?usage: make_pki.sh FOLDER}
mkdir -p "$folder"
cd "$folder"

valid() {  # certificate file still valid for another day
  [ -s "$1" ] && openssl x509 -in "$1" -noout -checkend 86400 >/dev/null 2>&1
}

ec_key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }

make_root() {  # name, common name
  ec_key "$1.key"
  openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 30 -subj "/O=Corvane Demo/CN=$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
}

make_leaf() {  # name, common name, root, extension file text
  ec_key "$1.key"
  openssl req -new -key "$1.key" -out "$1.csr" -subj "/O=Corvane Demo/CN=$2"
  printf '%s\n' "$4" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -set_serial "0x$(openssl rand -hex 8)" \
    -out "$1.pem" -days 30 -extfile "$1.ext" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

if ! valid codesign-root.pem || ! valid codesign-leaf.pem; then
  make_root codesign-root "Corvane Demo Code Signing Root"
  make_leaf codesign-leaf "Corvane Demo Software" codesign-root \
    "basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning"
fi
openssl x509 -in codesign-root.pem -noout -fingerprint -sha256 | cut -d= -f2 >codesign-root.sha256

if ! valid tls-root.pem || ! valid server.pem; then
  make_root tls-root "Corvane Demo TLS Root"
  make_leaf server "127.0.0.1" tls-root \
    "basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1"
fi
chmod 600 ./*.key
