#!/usr/bin/env bash
# Installs what the build and the tests need when a package is missing (on a
# Debian machine as root); does nothing when everything is there.
set -euo pipefail
needed=(cmake g++ make pkg-config libsqlite3-dev libncurses-dev libssl-dev libgtest-dev libbenchmark-dev tmux clang libclang-rt-14-dev python3 locales libpq-dev postgresql pgbouncer openssl)
# Printing: libcups to build; a private cupsd with a raw and a PDF driver queue,
# pdftotext and a German locale for the printing tests.
needed+=(libcups2-dev cups-daemon cups-client cups-core-drivers cups-filters poppler-utils fonts-urw-base35)
# The Debian package: cpack's dependency list comes from dpkg-shlibdeps.
needed+=(dpkg-dev)
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
# The terminal's own test draws in a Latin-1 locale too.
if ! grep -qix 'en_US.iso88591' <<<"$(locale -a 2>/dev/null)"; then
  echo "setup: making the locale en_US.ISO-8859-1"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1 || echo "setup: could not make en_US.ISO-8859-1"
fi
# The printing tests also run in German; make the locale when it is missing.
if ! grep -qix 'de_DE.utf8' <<<"$(locale -a 2>/dev/null)"; then
  echo "setup: making the locale de_DE.UTF-8"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO localedef -i de_DE -c -f UTF-8 de_DE.UTF-8 ||
    echo "setup: the locale de_DE.UTF-8 could not be made; the German printing tests run without it"
fi
