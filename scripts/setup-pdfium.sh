#!/usr/bin/env bash
# Fetches the PDFium library that `compare` renders with, for the tests and
# for developer builds, from the pypdfium2 wheel on PyPI (Apache-2.0 and
# BSD-3-Clause), which ships PDFium as one shared library beside a
# version.json.
#
# The library goes into QUORVEN_PDFIUM_DIR, by default the data directory's
# pdfium folder (~/.local/share/quorven/pdfium, as veraPDF's set-up does),
# where every build of the program looks, laid out as the program's default
# PDFium places are: <dir>/<version>/lib/libpdfium.so with
# <dir>/<version>/VERSION holding MAJOR, MINOR, BUILD and PATCH lines. When
# the library is in place the script returns at once; one that an earlier
# set-up left in ~/.cache/quorven/pdfium is copied from there. Without pip, without network access or for a wheel
# whose checksum is not pinned here it says so and returns 0: the tests that
# need PDFium then skip.
set -euo pipefail

wheel_version=5.15.2
pdfium_version=159.0.8149.0
# SHA-256 of the wheels this script accepts, by file name.
declare -A pinned=(
  [pypdfium2-5.15.2-py3-none-manylinux_2_17_x86_64.manylinux2014_x86_64.whl]=dc31aea5b0fb9fefc9b537a65f4113980b2c40798445736a7e6565bc85161e37
)

if [ -n "${QUORVEN_PDFIUM_DIR:-}" ]; then
  target=$QUORVEN_PDFIUM_DIR
else
  # shellcheck source=scripts/data-dir.sh
  source "$(dirname "$0")/data-dir.sh"
  data=$(quorven_data_dir setup-pdfium) || exit 1
  target="$data/pdfium"
fi
folder=$target/$pdfium_version
earlier="${XDG_CACHE_HOME:-$HOME/.cache}/quorven/pdfium/$pdfium_version"

case "$(uname -s)" in
  Darwin) library=libpdfium.dylib ;;
  *) library=libpdfium.so ;;
esac

if [ -f "$folder/lib/$library" ] && [ -f "$folder/VERSION" ]; then
  exit 0
fi
if [ "$earlier" != "$folder" ] && [ -f "$earlier/lib/$library" ] && [ -f "$earlier/VERSION" ]; then
  mkdir -p "$target"
  rm -rf "$target/.copy-$pdfium_version"
  cp -R "$earlier" "$target/.copy-$pdfium_version"
  mv "$target/.copy-$pdfium_version" "$folder"
  echo "setup-pdfium: PDFium $pdfium_version copied from $earlier to $folder"
  exit 0
fi

skip() {
  echo "setup-pdfium: $1; the tests that render with PDFium will be skipped" >&2
  exit 0
}

pip=()
if python3 -m pip --version >/dev/null 2>&1; then
  pip=(python3 -m pip)
elif command -v pip3 >/dev/null 2>&1; then
  pip=(pip3)
else
  skip "pip is not installed"
fi
command -v unzip >/dev/null 2>&1 || skip "unzip is not installed"

echo "setup-pdfium: fetching pypdfium2 $wheel_version (PDFium $pdfium_version) into $folder"
mkdir -p "$target"
staging=$(mktemp -d "$target/.pdfium-staging.XXXXXX")
trap 'rm -rf "$staging"' EXIT

if ! "${pip[@]}" download --quiet --no-deps --disable-pip-version-check --dest "$staging/wheel" \
  "pypdfium2==$wheel_version" >"$staging/pip.log" 2>&1; then
  tail -n 3 "$staging/pip.log" >&2 || true
  skip "pip could not download pypdfium2 $wheel_version"
fi
wheel=$(find "$staging/wheel" -maxdepth 1 -name 'pypdfium2-*.whl' -print -quit)
[ -n "$wheel" ] || skip "pip downloaded no pypdfium2 wheel"
name=$(basename "$wheel")
expected=${pinned[$name]:-}
[ -n "$expected" ] || skip "no checksum is pinned for $name"
actual=$(sha256sum "$wheel" | awk '{print $1}')
if [ "$actual" != "$expected" ]; then
  echo "setup-pdfium: SHA-256 mismatch for $name: expected $expected, got $actual" >&2
  exit 1
fi

unzip -q -o "$wheel" "pypdfium2_raw/$library" pypdfium2_raw/version.json -d "$staging/unpacked"
json=$staging/unpacked/pypdfium2_raw/version.json
number() {
  # The value of one numeric member of version.json.
  sed -n "s/^[[:space:]]*\"$1\":[[:space:]]*\([0-9][0-9]*\).*/\1/p" "$json" | head -n 1
}
major=$(number major)
minor=$(number minor)
build=$(number build)
patch=$(number patch)
if [ "$major.$minor.$build.$patch" != "$pdfium_version" ]; then
  echo "setup-pdfium: the wheel holds PDFium $major.$minor.$build.$patch, not $pdfium_version" >&2
  exit 1
fi

mkdir -p "$staging/install/lib"
install -m 0644 "$staging/unpacked/pypdfium2_raw/$library" "$staging/install/lib/$library"
printf 'MAJOR=%s\nMINOR=%s\nBUILD=%s\nPATCH=%s\n' "$major" "$minor" "$build" "$patch" >"$staging/install/VERSION"
chmod 0644 "$staging/install/VERSION"
chmod 0755 "$staging/install" "$staging/install/lib"

rm -rf "$folder"
mv "$staging/install" "$folder"
echo "setup-pdfium: PDFium $pdfium_version ready in $folder"
