#!/usr/bin/env bash
# Builds the two archives a user downloads, into dist/:
#   varnix-<version>-windows-x64.zip     varnix.exe, lumetra-sim.exe (static, no DLLs)
#   varnix-<version>-linux-x64.tar.gz    varnix, lumetra-sim (static OpenCV; only glibc shared)
#   varnix-<version>-windows-x64.mcpb    the one-click bundle for hosts: varnix.exe,
#   varnix-<version>-linux-x64.mcpb      (varnix), an icon and the manifest
#   varnix-<version>-server.json         the official MCP registry's entry for the bundles
#   winget/<identifier>/<version>/       the winget manifest set for the Windows zip
# each in a folder of the same name with READ-ME-FIRST.txt (the host
# configuration) and CHANGELOG.md. The Linux programs link a lean OpenCV built
# once from Debian's sources (scripts/build-opencv-static.sh, in build-release/),
# the Windows ones the one of scripts/windows/build.sh (in build-windows/).
# The bundles are packed and checked by the pinned bundle tool of the end-to-end
# packages (scripts/e2e-packages.sh); who publishes comes from
# packaging/publisher.json. Installs what is missing; run as root. The first run takes about 20 minutes on
# 2 cores (two OpenCV builds), later ones a few.
#
# Usage: scripts/release.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
version="$(sed -n 's/^project(varnix VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
dist="$root/dist"
release_build="$root/build-release"
jobs="${VARNIX_JOBS:-2}"

fail() {
  echo "release.sh: $*" >&2
  exit 1
}

[ -n "$version" ] || fail "no version in CMakeLists.txt's project()"
[ -f "$root/CHANGELOG.md" ] || fail "CHANGELOG.md is missing; every release ships it"
grep -q "$version" "$root/CHANGELOG.md" ||
  echo "release.sh: warning: CHANGELOG.md does not mention $version" >&2
[ "$(id -u)" -eq 0 ] || fail "run as root (it installs build packages)"
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  echo "release.sh: warning: the work tree has uncommitted changes; they go into the release" >&2
fi

# What the release builds need beyond the development build's packages: static
# libpng, libjpeg-turbo and zlib, Ninja, zip; the Windows installer adds the
# cross compiler, wine and the deb-src entry the OpenCV sources come from.
"$root/scripts/install-deps.sh" libpng-dev libjpeg62-turbo-dev zlib1g-dev ninja-build zip
bash "$root/scripts/windows/install.sh"

echo "== Linux programs"
bash "$root/scripts/build-opencv-static.sh" "$release_build"
# libstdc++, libgcc and libcrypto go in statically as well, so only the C library is shared.
cmake -S "$root" -B "$release_build/varnix" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DOPENSSL_USE_STATIC_LIBS=TRUE \
  -DOpenCV_DIR="$release_build/opencv-install/lib/cmake/opencv4" \
  -DCMAKE_EXE_LINKER_FLAGS="-static-libstdc++ -static-libgcc" \
  -DVARNIX_TESTS=OFF -DVARNIX_WERROR=ON >"$release_build/varnix-configure.log" ||
  { tail -n 40 "$release_build/varnix-configure.log" >&2; exit 1; }
cmake --build "$release_build/varnix" -j "$jobs" --target varnix lumetra-sim \
  >"$release_build/varnix-build.log" 2>&1 ||
  { tail -n 60 "$release_build/varnix-build.log" >&2; fail "see $release_build/varnix-build.log"; }

echo "== Windows programs"
bash "$root/scripts/windows/build.sh" "$root/build-windows"

# A Linux program must load no shared library but the C library's (glibc's parts).
check_linux_program() {
  local program="$1" needed
  needed="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
    grep -vE '^(libc|libm|libpthread|libdl|librt|ld-linux-x86-64)\.so' || true)"
  [ -z "$needed" ] || fail "$program needs shared libraries beyond the C library: $needed"
}
check_linux_program "$release_build/varnix/varnix"
check_linux_program "$release_build/varnix/lumetra-sim"
# And varnix must answer initialize with this version; the shared objects it
# opens for the scratch vision directory are removed afterwards.
scratch="$(mktemp -d)"
answer="$(printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}' |
  "$release_build/varnix/varnix" --vision-dir "$scratch")"
node -e "import(process.argv[1]).then((m) => m.removeVisionDir(process.argv[2]))" \
  "$root/tests/e2e/lib/shared_memory.mjs" "$scratch"
case "$answer" in
  *"\"version\":\"$version\""*) ;;
  *) fail "the Linux varnix answered initialize with: $answer" ;;
esac

# Lays out one archive's folder: the programs, stripped with $2, READ-ME-FIRST.txt
# for the platform and CHANGELOG.md, with line ends $3 (Windows users get CRLF).
stage() {
  local platform="$1" strip_tool="$2" line_end="$3" folder program
  shift 3
  folder="$dist/varnix-$version-$platform-x64"
  rm -rf "$folder"
  mkdir -p "$folder"
  for program in "$@"; do
    "$strip_tool" -o "$folder/$(basename "$program")" "$program"
  done
  sed -e "s/@VERSION@/$version/" -e "s/\$/$line_end/" \
    "$root/docs/release/READ-ME-FIRST-$platform.txt" >"$folder/READ-ME-FIRST.txt"
  sed -e "s/\$/$line_end/" "$root/CHANGELOG.md" >"$folder/CHANGELOG.md"
  echo "$folder"
}

mkdir -p "$dist"
linux_folder="$(stage linux strip "" \
  "$release_build/varnix/varnix" "$release_build/varnix/lumetra-sim")"
windows_folder="$(stage windows x86_64-w64-mingw32-strip $'\r' \
  "$root/build-windows/varnix/varnix.exe" "$root/build-windows/varnix/lumetra-sim.exe")"

linux_archive="$dist/varnix-$version-linux-x64.tar.gz"
windows_archive="$dist/varnix-$version-windows-x64.zip"
rm -f "$linux_archive" "$windows_archive"
tar -C "$dist" --owner=0 --group=0 --numeric-owner -czf "$linux_archive" "$(basename "$linux_folder")"
(cd "$dist" && zip -q -r -X "$windows_archive" "$(basename "$windows_folder")")
rm -rf "$linux_folder" "$windows_folder"

# The bundles, packed by the pinned bundle tool around the stripped programs,
# then the registry's and winget's entries pointing at them by SHA-256.
"$root/scripts/e2e-packages.sh"
node_bin="$root/tests/e2e/node_modules/.bin/node"
mcpb_cli="$root/tests/e2e/node_modules/@anthropic-ai/mcpb/dist/cli/cli.js"
if grep -q OWNER "$root/packaging/publisher.json"; then
  echo "release.sh: warning: packaging/publisher.json still names OWNER; server.json and the" \
    "winget manifests point at that repository" >&2
fi
pack_bundle() {
  local platform="$1" program="$2" strip_tool="$3" staging bundle
  staging="$(mktemp -d)"
  "$strip_tool" -o "$staging/program" "$program"
  "$node_bin" "$root/scripts/packaging.mjs" bundle-dir --platform "$platform" --version "$version" \
    --program "$staging/program" --out "$staging/bundle"
  bundle="$dist/varnix-$version-$platform-x64.mcpb"
  rm -f "$bundle"
  "$node_bin" "$mcpb_cli" validate "$staging/bundle/manifest.json" >/dev/null ||
    fail "the $platform bundle's manifest does not pass mcpb validate"
  "$node_bin" "$mcpb_cli" pack "$staging/bundle" "$bundle" >/dev/null ||
    fail "mcpb pack failed for the $platform bundle"
  rm -rf "$staging"
}
pack_bundle windows "$root/build-windows/varnix/varnix.exe" x86_64-w64-mingw32-strip
pack_bundle linux "$release_build/varnix/varnix" strip
windows_bundle="$dist/varnix-$version-windows-x64.mcpb"
linux_bundle="$dist/varnix-$version-linux-x64.mcpb"
"$node_bin" "$root/scripts/packaging.mjs" server-json --version "$version" \
  --bundle "$windows_bundle" --bundle "$linux_bundle" --out "$dist/varnix-$version-server.json"
winget_id="$("$node_bin" -e 'console.log(require(process.argv[1]).wingetIdentifier)' \
  "$root/packaging/publisher.json")"
rm -rf "$dist/winget"
"$node_bin" "$root/scripts/packaging.mjs" winget --version "$version" --zip "$windows_archive" \
  --out "$dist/winget/$winget_id/$version"

(cd "$dist" && sha256sum "$(basename "$linux_archive")" "$(basename "$windows_archive")" \
  "$(basename "$linux_bundle")" "$(basename "$windows_bundle")" >"varnix-$version-SHA256SUMS")

echo "Release $version in $dist:"
ls -l "$linux_archive" "$windows_archive" "$linux_bundle" "$windows_bundle" \
  "$dist/varnix-$version-server.json" "$dist/varnix-$version-SHA256SUMS"
ls -R "$dist/winget"
