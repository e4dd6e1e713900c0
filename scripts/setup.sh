#!/usr/bin/env bash
# Installs the Debian packages that building and testing quorven need, and
# only those that are missing. Runs as root, or through sudo when it exists.
set -euo pipefail

packages=(
  # Toolchain and build; ccache keeps compiled objects between builds.
  g++ make cmake ninja-build pkg-config ccache
  # Test and benchmark frameworks, and a JSON reader for the tests.
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  # Libraries of the project.
  libfmt-dev zlib1g-dev libtbb-dev libspng-dev
  # Boost's headers, for Boost.Geometry's R-tree of the hit test.
  libboost-dev
  # AES and SHA-2 of the PDF security handler, SHA-256 of the veraPDF
  # downloads; the HTTPS client of those downloads.
  libssl-dev libcurl4-openssl-dev
  # The PDF engine, a static library, with what it links against.
  libmupdf-dev libfreetype-dev libharfbuzz-dev libjbig2dec0-dev libjpeg-dev
  libopenjp2-7-dev libgumbo-dev libmujs-dev
  # Reference tools the tests compare against; openssl makes the certificate
  # of the install tests' local HTTPS server.
  qpdf poppler-utils mupdf-tools pngcheck openssl
  # clang and its runtime for the libFuzzer targets; clang 14 cannot compile
  # libstdc++ 12's <expected>, clang 19 can.
  clang-19 libclang-rt-19-dev
  # The pinned formatter (scripts/format.sh, make format).
  clang-format-19
  # The XML reader of veraPDF reports; Java and Maven for the real veraPDF
  # that the tests run (scripts/setup-verapdf.sh); the JDK's javac and jar
  # build the stand-in veraPDF installer of the install tests.
  libexpat1-dev openjdk-17-jre-headless openjdk-17-jdk-headless maven
  # The desktop program: GLFW (its native X11 header, which Dear ImGui's GLFW
  # backend includes, needs XRandR's), OpenGL, fontconfig, which finds the
  # system's fonts for the scripts the embedded typefaces lack, the embedded
  # typefaces, the Noto fonts as those system fonts, librsvg for the icons,
  # and Node's npm, which fetches the icon drawings at build time. Dear ImGui
  # itself is built from the pinned source that cargo fetches below.
  libglfw3-dev libxrandr-dev libstb-dev libgl-dev libfontconfig-dev librsvg2-dev fonts-inter fonts-jetbrains-mono
  fonts-noto-core fonts-noto-cjk nodejs
  # Right-to-left and complex-script text of documents: FriBidi orders it
  # (HarfBuzz, above, shapes it); hb-view draws the reference that the
  # desktop tests compare the shaped lines with.
  libfribidi-dev libharfbuzz-bin
  # Its desktop tests: an X server, xdotool, xprop, Mesa's software OpenGL,
  # a session bus with the AT-SPI registry, gi's Atspi client, PIL for
  # screenshots and rsvg-convert as the icons' reference.
  xvfb xdotool x11-utils libgl1-mesa-dri libglx-mesa0 dbus dbus-daemon at-spi2-core libglib2.0-bin
  python3-gi gir1.2-atspi-2.0 python3-pil librsvg2-bin
  # A window manager for the one test of maximising by double click, and the
  # checker of the desktop entry.
  openbox desktop-file-utils
  # The reader of the clipboard that the object menu's copies write.
  xclip
)

# The accessibility bridge of the desktop program is a Rust library that
# cargo builds; AccessKit needs Rust 1.87 or newer (Debian 12's rustc is
# older). rustup installs a current toolchain.
rust_minimum=1.87
cargo_bin=$(command -v cargo || true)
if [ -z "$cargo_bin" ] && [ -x "${HOME:-/root}/.cargo/bin/cargo" ]; then
  cargo_bin="${HOME:-/root}/.cargo/bin/cargo"
fi
if [ -z "$cargo_bin" ]; then
  echo "setup: cargo is missing; the desktop program needs Rust $rust_minimum or newer" \
    "(install it with rustup: https://rustup.rs)" >&2
  exit 1
fi
rust_version=$("$cargo_bin" --version | awk '{print $2}')
if [ "$(printf '%s\n%s\n' "$rust_minimum" "$rust_version" | sort -V | head -n1)" != "$rust_minimum" ]; then
  echo "setup: cargo $rust_version is too old; the desktop program needs Rust $rust_minimum or newer" \
    "(rustup update)" >&2
  exit 1
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
# Debian ships npm apart from nodejs; other builds of nodejs carry their own.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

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

# The Dear ImGui source of the desktop program, checked against the digest of
# its lock file; quick when it is in place. CMake asks cargo again, so a build
# without this step still finds it.
"$cargo_bin" fetch --locked --quiet --manifest-path "$(dirname "$0")/../quorven-app/imgui/Cargo.toml"

# The real veraPDF that the validation tests run; quick when it is in place.
bash "$(dirname "$0")/setup-verapdf.sh"

# The real PDFium that `compare` and its tests render with; quick when it is
# in place.
bash "$(dirname "$0")/setup-pdfium.sh"

# pdf.js, whose structure tree the speech tests compare with; quick when it is
# in place.
bash "$(dirname "$0")/setup-pdfjs.sh"
