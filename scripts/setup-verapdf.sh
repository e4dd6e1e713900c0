#!/usr/bin/env bash
# Assembles a veraPDF installation, laid out as veraPDF's installer lays one
# out (the jars under bin/, a `verapdf` launcher that honours JAVACMD, and
# profiles/ with the three profile files that the validation profiles WCAG
# 2.2, Tagged PDF (ISO 32000-1) and Tagged PDF (ISO 32000-2) name), into the
# data directory's veraPDF folder as verapdf/<version>. That is where
# `quorven-cli validate` and the desktop program look for an installed
# veraPDF, and where the tests and benchmarks find it the same way.
#
# The data directory is QUORVEN_DATA_DIR (an absolute path); otherwise
# XDG_DATA_HOME/quorven when XDG_DATA_HOME is absolute, else
# ~/.local/share/quorven (~/Library/Application Support/quorven on macOS).
#
# The jars are veraPDF's greenfield command-line application and its
# dependencies, resolved by Maven from Maven Central. When the folder is
# complete already the script only checks it and returns. Without Java or
# Maven it says so and returns 0: the tests that need veraPDF then skip.
set -euo pipefail

version=1.28.2
# shellcheck source=scripts/data-dir.sh
source "$(dirname "$0")/data-dir.sh"
data=$(quorven_data_dir setup-verapdf) || exit 1
target="$data/verapdf/$version"
# Where earlier set-ups assembled it; a complete copy there is reused
# rather than fetched again.
earlier="${XDG_CACHE_HOME:-$HOME/.cache}/quorven/verapdf-$version"
here=$(cd "$(dirname "$0")" && pwd -P)
profiles_source=${QUORVEN_CORPUS_DIR:-$here/../../shared/corpus}/profiles/PDF_UA
profile_files=(WCAG-2-2-Machine.xml ISO-32000-1-Tagged.xml ISO-32000-2-Tagged.xml)

complete() {
  [ -x "$target/verapdf" ] && [ -f "$target/bin/greenfield-apps-$version.jar" ] || return 1
  for name in "${profile_files[@]}"; do
    [ -f "$target/profiles/$name" ] || return 1
  done
}

if complete; then
  exit 0
fi

mkdir -p "$(dirname "$target")"
if [ -x "$earlier/verapdf" ] && [ -f "$earlier/bin/greenfield-apps-$version.jar" ]; then
  staging=$(mktemp -d "$(dirname "$target")/.staging-setup.XXXXXX")
  trap 'rm -rf "$staging"' EXIT
  cp -a "$earlier/." "$staging/"
  rm -rf "$target"
  mv "$staging" "$target"
  trap - EXIT
  if complete; then
    echo "setup-verapdf: veraPDF $version copied from $earlier to $target"
    exit 0
  fi
fi

for tool in java mvn; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "setup-verapdf: $tool is not installed; the tests that run veraPDF will be skipped" >&2
    exit 0
  fi
done

echo "setup-verapdf: assembling veraPDF $version in $target"
staging=$(mktemp -d "$(dirname "$target")/.staging-setup.XXXXXX")
trap 'rm -rf "$staging"' EXIT

cat >"$staging/pom.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<project xmlns="http://maven.apache.org/POM/4.0.0">
  <modelVersion>4.0.0</modelVersion>
  <groupId>quorven.local</groupId>
  <artifactId>verapdf-installation</artifactId>
  <version>1</version>
  <packaging>pom</packaging>
  <dependencies>
    <dependency>
      <groupId>org.verapdf.apps</groupId>
      <artifactId>greenfield-apps</artifactId>
      <version>$version</version>
    </dependency>
  </dependencies>
</project>
EOF

mkdir -p "$staging/install/bin" "$staging/install/profiles"
mvn -q -B -f "$staging/pom.xml" dependency:copy-dependencies \
  -DincludeScope=runtime -DoutputDirectory="$staging/install/bin"

cat >"$staging/install/verapdf" <<'EOF'
#!/bin/sh
# veraPDF command-line launcher. JAVACMD names the Java executable; without
# it JAVA_HOME's bin/java, then java on PATH. JAVA_OPTS is passed to Java.
home=$(cd "$(dirname "$0")" && pwd -P)
if [ -z "$JAVACMD" ]; then
  if [ -n "$JAVA_HOME" ]; then
    JAVACMD="$JAVA_HOME/bin/java"
  else
    JAVACMD=java
  fi
fi
# JAVA_OPTS is split into words on purpose, as launchers do.
# shellcheck disable=SC2086
exec "$JAVACMD" $JAVA_OPTS -Dfile.encoding=UTF8 -classpath "$home/bin/*" \
  org.verapdf.apps.GreenfieldCliWrapper "$@"
EOF
chmod 755 "$staging/install/verapdf"

for name in "${profile_files[@]}"; do
  if [ -f "$profiles_source/$name" ]; then
    cp "$profiles_source/$name" "$staging/install/profiles/$name"
  else
    echo "setup-verapdf: $profiles_source/$name is missing; that profile will be unavailable" >&2
  fi
done

probe=$("$staging/install/verapdf" --version 2>/dev/null || true)
case "$probe" in
  *"veraPDF $version"*) ;;
  *)
    echo "setup-verapdf: the assembled veraPDF did not report version $version: $probe" >&2
    exit 1
    ;;
esac

rm -rf "$target"
mv "$staging/install" "$target"
echo "setup-verapdf: ${probe%%$'\n'*} ready in $target"
