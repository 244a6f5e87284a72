#!/usr/bin/env bash
# Makes the tests' own certificate authorities and signed programs in OUT:
#   https-ca.pem, localhost.pem/.key        the local HTTPS server's chain (the name is localhost)
#   signing-root.pem/.der                   the code-signing test root
#   signed-*.exe                            PROGRAM signed by the certificates below with osslsigncode
#   unsigned.exe, tampered.exe, truncated.exe, empty.exe, text.exe
# usage: make_test_certificates.sh OUT PROGRAM.exe
set -euo pipefail
out=$1 program=$2
mkdir -p "$out"
cd "$out"
days=3650

# root NAME SUBJECT: a self-signed authority.
root() {
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" -subj "$2" -keyout "$1.key" -out "$1.pem" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}

# leaf NAME SUBJECT ISSUER EXTENSIONS: a certificate issued by ISSUER (or itself when ISSUER is "self").
leaf() {
    local name=$1 subject=$2 issuer=$3 extensions=$4
    printf '%b\n' "$extensions" >"$name.ext"
    if [[ "$issuer" == self ]]; then
        openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" -subj "$subject" -keyout "$name.key" \
            -out "$name.pem" -extensions leaf -config <(printf '[req]\ndistinguished_name=dn\n[dn]\n[leaf]\n'; cat "$name.ext") 2>/dev/null
    else
        openssl req -new -newkey rsa:2048 -nodes -subj "$subject" -keyout "$name.key" -out "$name.csr" 2>/dev/null
        openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" -CAcreateserial -days "$days" \
            -sha256 -extfile <(printf '[leaf]\n'; cat "$name.ext") -extensions leaf -out "$name.pem" 2>/dev/null
    fi
}

code_signing='basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning'

root https-ca "/CN=Brenvale Test HTTPS Authority"
leaf localhost "/CN=localhost" https-ca 'basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth'

root signing-root "/CN=Brenvale Test Code Signing Root"
root untrusted-root "/CN=Brenvale Untrusted Root"
openssl x509 -in signing-root.pem -outform DER -out signing-root.der
leaf microsoft "/C=US/O=Microsoft Corporation/CN=Microsoft Corporation" signing-root "$code_signing"
leaf other "/C=US/O=Other Software Ltd/CN=Other Software Ltd" signing-root "$code_signing"
leaf self-signed "/C=US/O=Microsoft Corporation/CN=Microsoft Corporation" self "$code_signing"
leaf untrusted "/C=US/O=Microsoft Corporation/CN=Microsoft Corporation" untrusted-root "$code_signing"
leaf not-for-code "/C=US/O=Microsoft Corporation/CN=Microsoft Corporation" signing-root \
    'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth'

sign() {
    rm -f "signed-$1.exe"
    osslsigncode sign -certs "$1.pem" -key "$1.key" -h sha256 -in "$program" -out "signed-$1.exe" >/dev/null
}
for signer in microsoft other self-signed untrusted not-for-code; do sign "$signer"; done

cp "$program" unsigned.exe
# One byte of the image changed after signing.
cp signed-microsoft.exe tampered.exe
printf '\x90' | dd of=tampered.exe bs=1 seek=1024 conv=notrunc status=none
size=$(stat -c %s signed-microsoft.exe)
head -c $((size / 2)) signed-microsoft.exe >truncated.exe
: >empty.exe
echo '<html><body>Not a program</body></html>' >text.exe
touch .done
