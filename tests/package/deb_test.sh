#!/usr/bin/env bash
# The Debian package as an IT person gets it: cpack -G DEB builds it from the
# build tree the tests run in; it holds the two programs, their manual pages
# and the documents, declares the libraries they need, and the programs taken
# out of it (dpkg-deb -x into a temporary root, no terminal, an empty
# environment) answer --version and --help and make and check an office.
#   deb_test.sh BUILD_DIR VERSION
# Exit 77 (skipped) where cpack or dpkg-deb is missing, unless CI is set.
set -euo pipefail
build=$1 version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    [ -z "${CI:-}" ] || fail "$tool is not installed (tools/setup.sh installs dpkg-dev)"
    echo "SKIPPED: $tool is not installed"; exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb="$work/out/vek-mnu_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package $deb: $(ls "$work/out")"

# What it holds.
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
for path in ./usr/bin/vek_mnu ./usr/bin/vekdata ./usr/share/man/man1/vek_mnu.1.gz ./usr/share/man/man1/vekdata.1.gz \
            ./usr/share/doc/vek-mnu/README.md ./usr/share/doc/vek-mnu/front-desk.md; do
  grep -qx "$path" "$work/contents" || fail "the package lacks $path: $(cat "$work/contents")"
done
[ "$(dpkg-deb -f "$deb" Package)" = vek-mnu ] || fail "the package is not named vek-mnu"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsqlite3 libpq5 libcups2 libncursesw6 libssl3 libc6; do
  grep -q "$lib" <<<"$depends" || fail "Depends does not name $lib: $depends"
done

# The programs out of it, with nothing of the build around them.
root="$work/root"
dpkg-deb -x "$deb" "$root"
run() { env -i PATH=/usr/bin:/bin HOME="$work" LC_ALL=C.UTF-8 "$@" </dev/null; }
out=$(run "$root/usr/bin/vek_mnu" --version) || fail "vek_mnu --version failed: $out"
grep -qx "vek_mnu $version" <<<"$(head -1 <<<"$out")" || fail "vek_mnu --version says: $out"
for lib in "store:" SQLite libpq libcups OpenSSL ncurses; do
  grep -q "$lib" <<<"$out" || fail "vek_mnu --version names no $lib: $out"
done
out=$(run "$root/usr/bin/vek_mnu" --help) || fail "vek_mnu --help failed"
grep -q "^exit codes:" <<<"$out" && grep -q "VEK_PRINTER" <<<"$out" || fail "vek_mnu --help says: $out"
out=$(run "$root/usr/bin/vekdata" --version) || fail "vekdata --version failed: $out"
grep -qx "vekdata $version" <<<"$(head -1 <<<"$out")" || fail "vekdata --version says: $out"
run "$root/usr/bin/vekdata" --help | grep -q "^  print-day" || fail "vekdata --help lists no print-day"
run "$root/usr/bin/vekdata" demo "$work/office" >/dev/null || fail "the packaged vekdata made no demo office"
run "$root/usr/bin/vekdata" -C "$work/office" check | grep -q "PATIENT.DAT: ok" || fail "the demo office does not check"

# The manual pages read without a warning.
if command -v groff >/dev/null; then
  for page in vek_mnu vekdata; do
    warnings=$(gzip -dc "$root/usr/share/man/man1/$page.1.gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$page(1): $warnings"
  done
fi
echo "ok: $(basename "$deb") ($(wc -l <"$work/contents") entries), Depends: $depends"
