#!/usr/bin/env bash
# Fetches pdf.js (the npm package pdfjs-dist, Apache-2.0), the reader of
# Firefox's PDF viewer, for the tests that compare the firefox_pdf_js speech
# model with the structure tree pdf.js hands to assistive technology.
#
# The package goes into QUORVEN_PDFJS_DIR, by default
# ~/.cache/quorven/pdfjs-<version>, as <dir>/node_modules/pdfjs-dist. The
# tarball is checked against the SHA-512 pinned here before it is unpacked,
# and installed without its install scripts and without the optional canvas
# package (the tests only read structure trees). When the package is in place
# the script returns at once. Without Node and npm, or without network
# access, it says so and returns 0: the tests that need pdf.js then skip.
set -euo pipefail

version=5.6.205
# The registry's integrity of pdfjs-dist-5.6.205.tgz.
integrity=sha512-tlUj+2IDa7G1SbvBNN74UHRLJybZDWYom+k6p5KIZl7huBvsA4APi6mKL+zCxd3tLjN5hOOEE9Tv7VdzO88pfg==

target=${QUORVEN_PDFJS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorven/pdfjs-$version}
module=$target/node_modules/pdfjs-dist

if [ -f "$module/legacy/build/pdf.mjs" ] && [ -f "$module/package.json" ] \
  && grep -q "\"version\": \"$version\"" "$module/package.json"; then
  exit 0
fi

skip() {
  echo "setup-pdfjs: $1; the tests that compare with pdf.js will be skipped" >&2
  exit 0
}

command -v node >/dev/null 2>&1 || skip "node is not installed"
command -v npm >/dev/null 2>&1 || skip "npm is not installed"

echo "setup-pdfjs: fetching pdfjs-dist $version into $target"
mkdir -p "$(dirname "$target")"
staging=$(mktemp -d "$(dirname "$target")/.pdfjs-staging.XXXXXX")
trap 'rm -rf "$staging"' EXIT

if ! (cd "$staging" && npm pack --silent "pdfjs-dist@$version" >pack.log 2>&1); then
  tail -n 3 "$staging/pack.log" >&2 || true
  skip "npm could not download pdfjs-dist $version"
fi
tarball=$staging/pdfjs-dist-$version.tgz
[ -f "$tarball" ] || skip "npm downloaded no pdfjs-dist tarball"
actual=sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)
if [ "$actual" != "$integrity" ]; then
  echo "setup-pdfjs: SHA-512 mismatch for pdfjs-dist $version: expected $integrity, got $actual" >&2
  exit 1
fi

mkdir -p "$staging/install"
npm install --silent --prefix "$staging/install" --no-save --no-package-lock --ignore-scripts --omit=optional \
  --no-audit --no-fund "$tarball" >"$staging/install.log" 2>&1 \
  || { tail -n 3 "$staging/install.log" >&2; skip "npm could not install pdfjs-dist $version"; }
[ -f "$staging/install/node_modules/pdfjs-dist/legacy/build/pdf.mjs" ] || skip "the package has no legacy build"

rm -rf "$target"
mkdir -p "$target"
mv "$staging/install/node_modules" "$target/node_modules"
echo "setup-pdfjs: pdfjs-dist $version is in $target"
