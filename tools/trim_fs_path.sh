#!/usr/bin/env bash
# Makes the copy of libstdc++'s std::filesystem::path member (fs_path.o)
# that the setup programs link: the same object without its conversions
# through the C++ locale (paths from char strings, u8string,
# filesystem_error and its message). Those conversions reference the locale
# facets, and through them libstdc++'s whole locale (about half a megabyte)
# would come into every copy of the program, the installed uninstaller
# included, though the program converts paths with its own UTF-8 functions
# (common/text.h). The MinGW linker cannot drop them itself: it keeps the
# unwind entry (.pdata) of every function in a member it links, and with it
# the function and all it references.
#
# What is left out is left out of the object: code that does call one of
# these functions fails to link ("undefined reference", or "multiple
# definition" when a std::filesystem operation brings in libstdc++'s own
# fs_path.o), never at run time. Configure with -DVANTIRO_TRIM_LIBSTDCXX=OFF
# to link the whole library instead.
# Usage: trim_fs_path.sh <ar> <objcopy> <objdump> <libstdc++.a> <out.a>
set -euo pipefail
if [ $# -ne 5 ]; then
  echo "usage: $0 <ar> <objcopy> <objdump> <libstdc++.a> <out.a>" >&2
  exit 2
fi
ar="$1"
objcopy="$2"
objdump="$3"
library="$4"
out="$5"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$ar" x "$library" fs_path.o)

# Each function of the object sits in its own section (.text$<mangled
# name>, with .pdata$ and .xdata$ beside it), so a function goes with its
# sections.
conversions='codecvt|u8string|_S_convert|UCvt|filesystem_error|make_what|conversion_error|locale'
removals=()
while read -r section; do
  removals+=(--remove-section "$section")
done < <("$objdump" -h "$work/fs_path.o" | awk '$1 ~ /^[0-9]+$/ { print $2 }' |
           grep -E "$conversions")
if [ ${#removals[@]} -eq 0 ]; then
  echo "$library: fs_path.o has none of the expected conversion sections" >&2
  exit 1
fi
# --strip-unneeded drops the symbols only the removed sections used, so that
# the linker does not pull the locale in for their names alone.
"$objcopy" "${removals[@]}" --strip-unneeded "$work/fs_path.o" "$work/fs_path_trimmed.o"
rm -f "$out.new"
"$ar" rcsD "$out.new" "$work/fs_path_trimmed.o"
mv -f "$out.new" "$out"
