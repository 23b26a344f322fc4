#!/usr/bin/env bash
# Installs the build's dependencies from Debian's packages and unpacks the private mipsel sysroot.
# Idempotent: does nothing when everything is already present.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sysroot="$top/build/sysroot-mipsel"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

host_pkgs="cmake ninja-build g++ googletest libgtest-dev libgmock-dev libbenchmark-dev libfdt-dev
  device-tree-compiler liblzma-dev xz-utils cpio g++-mipsel-linux-gnu qemu-user-static valgrind"
missing=""
for p in $host_pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
updated=0
if [ -n "$missing" ]; then
  echo "setup: installing$missing"
  $sudo apt-get update -qq
  updated=1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi

# The fuzz build: clang and its libFuzzer runtime (Debian names it after clang's major version).
if ! command -v clang++ >/dev/null; then
  echo "setup: installing clang"
  [ "$updated" -eq 1 ] || $sudo apt-get update -qq
  updated=1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends clang
fi
clang_major=$(clang++ -dumpversion | cut -d. -f1)
if ! ls /usr/lib/llvm-"$clang_major"/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "setup: installing the libFuzzer runtime of clang $clang_major"
  [ "$updated" -eq 1 ] || $sudo apt-get update -qq
  updated=1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "libclang-rt-$clang_major-dev"
fi

cross_pkgs="libfdt-dev libfdt1 liblzma-dev liblzma5 libgtest-dev libgmock-dev"
if [ ! -f "$sysroot/.complete" ]; then
  echo "setup: unpacking the mipsel sysroot"
  if ! dpkg --print-foreign-architectures | grep -qx mipsel; then
    $sudo dpkg --add-architecture mipsel
    updated=0
  fi
  [ "$updated" -eq 1 ] || $sudo apt-get update -qq
  dl=$(mktemp -d)
  (cd "$dl" && apt-get download $(for p in $cross_pkgs; do echo "$p:mipsel"; done))
  rm -rf "$sysroot"
  mkdir -p "$sysroot"
  for deb in "$dl"/*.deb; do dpkg -x "$deb" "$sysroot"; done
  rm -rf "$dl"
  touch "$sysroot/.complete"
fi
