#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing.
# Installing needs root: the script uses sudo when not root, and says what
# to do when there is no sudo. Prints nothing when everything is there.
set -euo pipefail
missing=()
for pkg in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "deps.sh: these Debian packages are missing: ${missing[*]}" >&2
    echo "Installing them needs root, and there is no sudo here. As root, run:" >&2
    echo "  apt-get update && apt-get install ${missing[*]}" >&2
    echo "then run this command again (or run it as root)." >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
