#!/usr/bin/env bash
# A signed build end to end. Makes a throwaway code-signing certificate,
# configures a build folder of its own with it (the password only in the
# environment), builds VANTIRO_Setup there, installs it under Wine and
# checks with osslsigncode that the setup program and the installed
# Uninstall_VANTIRO.exe are signed by that certificate, that the container
# embedded in the signed program is the packed one byte for byte and passes
# --verify-payload, and that the password is nowhere in the build's log or
# cache. The unsigned setup program of the enclosing build must carry no
# signature. Runs in the Wine prefix of the test run (WINEPREFIX).
# Usage: signed_build.sh <source folder> <work folder> <unsigned VANTIRO_Setup.exe>
#        [compiler launcher]
set -euo pipefail
source_dir="$1"
work="$2"
unsigned_setup="$3"
launcher="${4:-}"

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
windows_path() { local p="Z:$1"; echo "${p//\//\\}"; }
wine() { /usr/lib/wine/wine64 "$@"; }

rm -rf "$work"
# The build folder is the work folder itself: beside the enclosing build, at
# its depth, so that a compiler cache serves this build from its objects.
# Everything else lies below it, in check/.
check="$work/check"
mkdir -p "$check"
cd "$check"

export VANTIRO_SIGN_PASSWORD="throwaway-$$-$RANDOM$RANDOM"
make_certificate() {
  local name="$1"
  openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=$name" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$name.key" -out "$name.pem" 2>/dev/null
}
make_certificate "VANTIRO test signer"
make_certificate "Another signer"
openssl pkcs12 -export -inkey "VANTIRO test signer.key" -in "VANTIRO test signer.pem" \
  -out signer.p12 -passout env:VANTIRO_SIGN_PASSWORD

build="$work"
launchers=()
if [ -n "$launcher" ]; then
  launchers=(-DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
fi
cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVANTIRO_BUILD_TESTS=OFF -DVANTIRO_SIGN_CERT="$check/signer.p12" \
  "${launchers[@]}" >configure.log
cmake --build "$build" -j2 --target VANTIRO_Setup -- VERBOSE=1 >build.log 2>&1 ||
  { tail -n 40 build.log >&2; echo "FAILED: the signed build" >&2; exit 1; }

setup="$build/VANTIRO_Setup.exe"
verify() {
  osslsigncode verify -CAfile "$2" -in "$1" >verify.log 2>&1
}
for program in "$setup" "$build/VANTIRO_Setup_nopayload.exe"; do
  if ! verify "$program" "VANTIRO test signer.pem"; then
    cat verify.log >&2
    fail "$(basename "$program") carries no valid signature by the test certificate"
  elif ! grep -q "Subject: /CN=VANTIRO test signer" verify.log ||
       ! grep -qi "sha256" verify.log; then
    cat verify.log >&2
    fail "$(basename "$program") is not signed with SHA-256 by the test certificate"
  fi
  # Trust in another certificate must not verify it.
  verify "$program" "Another signer.pem" &&
    fail "$(basename "$program") verifies against a certificate that did not sign it"
done
verify "$unsigned_setup" "VANTIRO test signer.pem" &&
  fail "the build without a certificate signed $(basename "$unsigned_setup")"

# Signing changed nothing inside the sections: the container is still the
# packed one.
python3 - "$setup" "$build/payload/payload.bin" <<'PY' || fail "the signed program does not hold the packed container byte for byte"
import sys
program, container = (open(p, "rb").read() for p in sys.argv[1:3])
sys.exit(0 if len(container) > 12 and program.count(container) == 1 else 1)
PY
wine "$setup" --verify-payload >verify-payload.log 2>&1 ||
  { cat verify-payload.log >&2; fail "--verify-payload of the signed program"; }

for leak in build.log configure.log "$build/CMakeCache.txt"; do
  grep -qF "$VANTIRO_SIGN_PASSWORD" "$leak" && fail "the password appears in $(basename "$leak")"
done
grep -q "Signing VANTIRO_Setup_nopayload$" build.log ||
  fail "the build log shows no signing of the uninstaller"

install_dir="$check/installed"
wine "$setup" --silent --install-dir "$(windows_path "$install_dir")" \
  --export-dir "$(windows_path "$check/exports")" --skip-redist --no-shortcuts \
  --no-registry >install.log 2>&1 || { cat install.log >&2; fail "the silent install"; }
uninstaller="$install_dir/Uninstall_VANTIRO.exe"
if [ ! -f "$uninstaller" ]; then
  fail "the install wrote no Uninstall_VANTIRO.exe"
else
  verify "$uninstaller" "VANTIRO test signer.pem" ||
    { cat verify.log >&2; fail "the installed Uninstall_VANTIRO.exe carries no valid signature"; }
  wine "$uninstaller" --silent-uninstall --install-dir "$(windows_path "$install_dir")" \
    >uninstall.log 2>&1 || { cat uninstall.log >&2; fail "the signed uninstaller's silent uninstall"; }
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; files in $check" >&2
  exit 1
fi
echo "signed build: setup program and installed uninstaller signed by the test certificate"
rm -rf "$work"
