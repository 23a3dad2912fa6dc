#!/bin/sh
# Makes the throw-away certificates of the local HTTPS test server:
#   ca.pem                          a test certificate authority the tests trust
#   server.pem / server.key         127.0.0.1 and localhost, signed by that CA
#   wrong_host.pem / wrong_host.key signed by the CA, but for another host name
#   untrusted.pem / untrusted.key   127.0.0.1 and localhost, self-signed
# Usage: make_test_certificates.sh OUTPUT_FOLDER
set -eu
out=$1
mkdir -p "$out"
cd "$out"
days=3650
# EC keys are quick to make and to handshake with.
key_options="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
local_names="subjectAltName=IP:127.0.0.1,DNS:localhost"

openssl req -x509 $key_options -keyout ca.key -out ca.pem -days $days -subj "/CN=Pixharbor Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

sign() {  # name subject alt-names serial
  openssl req $key_options -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" -addext "$3" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial "$4" -days $days -copy_extensions copy \
    -out "$1.pem" 2>/dev/null
  rm -f "$1.csr"
}
sign server 127.0.0.1 "$local_names" 1001
sign wrong_host wrong-host.invalid "subjectAltName=DNS:wrong-host.invalid" 1002

openssl req -x509 $key_options -keyout untrusted.key -out untrusted.pem -days $days -subj "/CN=127.0.0.1" \
  -addext "$local_names" 2>/dev/null
rm -f ca.key
