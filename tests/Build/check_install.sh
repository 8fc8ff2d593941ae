#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds and runs a C host
# against it through pkg-config alone.
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
pc_dir=$(dirname "$(find "$prefix" -name brellix.pc | head -n 1)")
for file in include/brellix.h; do
  test -f "$prefix/$file" || { echo "not installed: $file"; exit 1; }
done
libdir=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir brellix)
for lib in libbrellix.so libbrellix_dbg.so; do
  test -e "$libdir/$lib" || { echo "not installed: $libdir/$lib"; exit 1; }
done
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror -o "$prefix/c_host" "$source" $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs brellix)
LD_LIBRARY_PATH="$libdir" "$prefix/c_host"
