#!/usr/bin/env bash
# Installs a configured and built tree into a scratch prefix, as the README
# says (cmake --install <tree> --prefix <prefix>), then builds C hosts against
# that prefix through pkg-config alone and runs them as the README says: with
# an rpath from pkg-config's libdir, and with LD_LIBRARY_PATH.
#
#   check_install.sh <build tree> <source tree>
#
# The install holds the header, brellix.pc and the release library, and the
# debug library exactly when the tree built it. The C hosts: the public header
# compiles as C11 with its layout checks and the four functions behave
# (tests/Build/public_header.c), and examples/c-host/decode_file.c decodes the
# sample stream to the published point counts.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install $build --prefix $prefix"; }

libdir_name=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
pc_dir="$prefix/${libdir_name:-lib}/pkgconfig"
test -f "$prefix/include/brellix.h" || fail "not installed: include/brellix.h"
test -f "$pc_dir/brellix.pc" || fail "not installed: ${libdir_name:-lib}/pkgconfig/brellix.pc"
export PKG_CONFIG_PATH="$pc_dir"
libdir=$(pkg-config --variable=libdir brellix)
test -e "$libdir/libbrellix.so" || fail "not installed: $libdir/libbrellix.so"
if [ -e "$build/libbrellix_dbg.so" ]; then
  test -e "$libdir/libbrellix_dbg.so" || fail "built but not installed: $libdir/libbrellix_dbg.so"
else
  test ! -e "$libdir/libbrellix_dbg.so" || fail "installed though not built: $libdir/libbrellix_dbg.so"
fi

# Nothing but the prefix may lead the programs to the library.
unset LD_LIBRARY_PATH
read -r -a flags <<< "$(pkg-config --cflags --libs brellix)"
for program in public_header decode_file; do
  if [ "$program" = public_header ]; then
    file="$source/tests/Build/public_header.c"
  else
    file="$source/examples/c-host/decode_file.c"
  fi
  cc -std=c11 -Wall -Wextra -Werror -o "$work/$program" "$file" "${flags[@]}" -Wl,-rpath,"$libdir" ||
    fail "cc $file against the install"
  cc -std=c11 -Wall -Wextra -Werror -o "$work/$program.plain" "$file" "${flags[@]}" ||
    fail "cc $file against the install, without rpath"
done

"$work/public_header" || fail "public_header (rpath) exited with $?"
LD_LIBRARY_PATH="$libdir" "$work/public_header.plain" || fail "public_header (LD_LIBRARY_PATH) exited with $?"

# The published point counts of the sample stream's four frames.
expected=$'frame 0: 260667 points, with colours\nframe 1: 244619 points, with colours\nframe 2: 259296 points, with colours\nframe 3: 255485 points, with colours\n4 frames'
sample="$source/tests/data/bunny9_ai_4f.v3c"
for way in rpath LD_LIBRARY_PATH; do
  if [ "$way" = rpath ]; then
    "$work/decode_file" "$sample" > "$work/decode.out" || fail "decode_file ($way) exited with $?"
  else
    LD_LIBRARY_PATH="$libdir" "$work/decode_file.plain" "$sample" > "$work/decode.out" ||
      fail "decode_file ($way) exited with $?"
  fi
  # The library's own progress lines share standard output: keep the host's.
  got=$(grep -E '^(frame [0-9]+: |[0-9]+ frames$)' "$work/decode.out" || true)
  [ "$got" = "$expected" ] || fail "decode_file ($way) printed:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"
done
echo "installed from $build: header, brellix.pc, libraries; C hosts build through pkg-config and run (rpath, LD_LIBRARY_PATH)"
