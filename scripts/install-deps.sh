#!/usr/bin/env bash
# Installs the Debian packages that are missing, from one of two sets:
#
#   scripts/install-deps.sh decode   building and running the library and the
#                                    example host (scripts/packages.txt)
#   scripts/install-deps.sh [test]   that and what the tests and the fuzz
#                                    targets add (scripts/packages-test.txt)
#
# Installing needs root: run as root, or as a user who may use sudo. Without
# sudo, run this script alone through su -c, then everything else as yourself
# (a build run as root leaves a build/ folder that only root can write).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
set_name=${1:-test}

case "$set_name" in
  decode) lists=("$root/scripts/packages.txt") ;;
  test) lists=("$root/scripts/packages.txt" "$root/scripts/packages-test.txt") ;;
  *)
    echo "usage: $0 [decode | test]" >&2
    exit 2
    ;;
esac

mapfile -t packages < <(cat "${lists[@]}" | grep -v '^\s*\(#\|$\)')

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "All packages for '$set_name' are installed."
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Installing them needs root, and sudo is not installed: install them as root with" >&2
  echo "  su -c '$root/scripts/install-deps.sh $set_name'" >&2
  echo "then run this command again as yourself." >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
