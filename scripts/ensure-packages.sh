#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the demo and
# scripts/callgrind.sh need, when they are missing. As root it uses apt-get;
# otherwise it names the missing packages and stops.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev binutils
  googletest libgtest-dev libbenchmark-dev
  libcurl4-openssl-dev libcpp-httplib-dev nlohmann-json3-dev libvalijson-dev pkgconf
  dpkg-dev help2man lintian g++-mingw-w64-x86-64 wine64 wine python3 python3-jsonschema python3-pefile clang-format valgrind
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing Debian packages: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
