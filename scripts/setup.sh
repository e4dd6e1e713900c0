#!/usr/bin/env bash
# Installs the Debian packages that building and testing quorven need, and
# only those that are missing. Runs as root, or through sudo when it exists.
set -euo pipefail

packages=(
  # Toolchain and build.
  g++ make cmake ninja-build pkg-config
  # Test and benchmark frameworks, and a JSON reader for the tests.
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  # Libraries of the project.
  libfmt-dev zlib1g-dev libtbb-dev
  # AES and SHA-2 of the PDF security handler.
  libssl-dev
  # The PDF engine, a static library, with what it links against.
  libmupdf-dev libfreetype-dev libharfbuzz-dev libjbig2dec0-dev libjpeg-dev
  libopenjp2-7-dev libgumbo-dev libmujs-dev
  # Reference tools the tests compare against.
  qpdf poppler-utils mupdf-tools
  # clang and its runtime for the libFuzzer targets; clang 14 cannot compile
  # libstdc++ 12's <expected>, clang 19 can.
  clang-19 libclang-rt-19-dev
  # The pinned formatter (scripts/format.sh, make format).
  clang-format-19
  # The XML reader of veraPDF reports; Java and Maven for the real veraPDF
  # that the tests run (scripts/setup-verapdf.sh).
  libexpat1-dev openjdk-17-jre-headless maven
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      as_root=(sudo)
    else
      echo "setup: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
      exit 1
    fi
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The real veraPDF that the validation tests run; quick when it is in place.
bash "$(dirname "$0")/setup-verapdf.sh"
