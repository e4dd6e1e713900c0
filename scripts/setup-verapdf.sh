#!/usr/bin/env bash
# Assembles a veraPDF installation folder for the tests and benchmarks, laid
# out as veraPDF's installer lays one out: the jars under bin/, a `verapdf`
# launcher that honours JAVACMD, and profiles/ with the three profile files
# that the validation profiles WCAG 2.2, Tagged PDF (ISO 32000-1) and Tagged
# PDF (ISO 32000-2) name.
#
# The jars are veraPDF's greenfield command-line application and its
# dependencies, resolved by Maven from Maven Central. The folder is
# QUORVEN_VERAPDF_DIR, by default ~/.cache/quorven/verapdf-<version>; when it
# is complete already the script only checks it and returns. Without Java or
# Maven it says so and returns 0: the tests that need veraPDF then skip.
set -euo pipefail

version=1.28.2
target=${QUORVEN_VERAPDF_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorven/verapdf-$version}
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

for tool in java mvn; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "setup-verapdf: $tool is not installed; the tests that run veraPDF will be skipped" >&2
    exit 0
  fi
done

echo "setup-verapdf: assembling veraPDF $version in $target"
mkdir -p "$(dirname "$target")"
staging=$(mktemp -d "$(dirname "$target")/.verapdf-staging.XXXXXX")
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
