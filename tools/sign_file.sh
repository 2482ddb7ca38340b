#!/usr/bin/env bash
# Signs a Windows program in place: Authenticode with SHA-256, by
# osslsigncode, with the certificate of a PKCS#12 file and, when a URL is
# given, an RFC 3161 time stamp. The certificate's password is read from the
# environment variable VANTIRO_SIGN_PASSWORD (unset: a certificate without
# password) and reaches osslsigncode through a file only this user can
# read, removed on exit, so that it never appears on a command line, in a
# build log or in the CMake cache.
# Usage: tools/sign_file.sh <certificate.p12> <time-stamp URL or ""> <program.exe>
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 <certificate.p12> <time-stamp URL or \"\"> <program.exe>" >&2
  exit 2
fi
certificate="$1"
timestamp_url="$2"
program="$3"

private="$(mktemp -d)"  # mode 700
signed="$program.signing"
trap 'rm -rf "$private" "$signed"' EXIT

args=(sign -pkcs12 "$certificate" -h sha256)
if [ -n "${VANTIRO_SIGN_PASSWORD+set}" ]; then
  (umask 077 && printf '%s' "$VANTIRO_SIGN_PASSWORD" >"$private/password")
  args+=(-readpass "$private/password")
fi
if [ -n "$timestamp_url" ]; then
  args+=(-ts "$timestamp_url")
fi
rm -f "$signed"
osslsigncode "${args[@]}" -in "$program" -out "$signed" >/dev/null
mv -f "$signed" "$program"
