#!/usr/bin/env bash
# Starts a private CUPS server for the printing tests: its own configuration,
# spool and logs under DIR, listening only on the Unix socket DIR/cups.sock.
# On the first start it adds two queues that print into files under DIR/out:
# "vekraw", a raw queue (DIR/out/raw), and "vekpdf", a queue with the generic
# PDF driver (DIR/out/pdf). No default queue is set.
#   private_cupsd.sh start DIR    prints nothing on success; exit 2 when cupsd
#                                 cannot be started here (the reason on stderr)
#   private_cupsd.sh stop DIR     (a later start keeps the queues)
# No system service, file or socket is touched.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/server_tools.sh"
cmd=$1 dir=$2
sock="$dir/cups.sock"

stop() {
  if [ -f "$dir/cupsd.pid" ]; then
    kill "$(cat "$dir/cupsd.pid")" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null || break; sleep 0.1; done
    rm -f "$dir/cupsd.pid"
  fi
}

start() {
  local cupsd lpadmin
  cupsd=$(server_tool cupsd) || { server_tool_missing cupsd cups-daemon >&2; exit 2; }
  lpadmin=$(server_tool lpadmin) || { server_tool_missing lpadmin cups-client >&2; exit 2; }
  local user group
  user=$(id -un) group=$(id -gn)
  [ "$user" != root ] || user=lp group=lp  # cupsd never runs filters as root
  local ppd=/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd
  [ -r "$ppd" ] || { echo "the generic PDF driver is not installed (cups-filters)" >&2; exit 2; }
  mkdir -p "$dir"/{spool,cache,state,log,out,ppd,tmp,client}
  chmod 1777 "$dir/out" "$dir/tmp"
  chmod 755 "$dir"
  # The driver lays text out in a font of its choice; pinning it makes the PDF
  # readable the same way on every machine (cups_fixture.cpp).
  cat >"$dir/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/opentype/urw-base35</dir>
  <cachedir>$dir/tmp/fontcache</cachedir>
  <alias><family>monospace</family><prefer><family>Nimbus Mono PS</family></prefer></alias>
</fontconfig>
CONF
  cat >"$dir/cups-files.conf" <<CONF
FileDevice Yes
User $user
Group $group
SystemGroup $(id -gn)
ServerRoot $dir
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
SetEnv FONTCONFIG_FILE $dir/fonts.conf
CONF
  cat >"$dir/cupsd.conf" <<CONF
Listen $sock
Browsing No
WebInterface No
DefaultAuthType None
LogLevel ${VEK_CUPS_LOGLEVEL:-warn}
JobRetryInterval 1
ErrorPolicy stop-printer
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  setsid "$cupsd" -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" </dev/null >"$dir/log/start" 2>&1 &
  echo $! >"$dir/cupsd.pid"
  for _ in $(seq 100); do [ -S "$sock" ] && break; sleep 0.05; done
  [ -S "$sock" ] || {
    echo "cupsd did not start: $(cat "$dir/log/start" "$dir/log/error_log" 2>/dev/null | tail -1)" >&2; stop; exit 2; }
  [ -f "$dir/queues-made" ] && return
  # Both queues print through the parallel back end, which writes into a file
  # as it would to a port (from its start, without cutting it); a raw job sent
  # to a file: device prints nothing.
  touch "$dir/out/raw" "$dir/out/pdf" && chmod 666 "$dir/out/raw" "$dir/out/pdf"
  export CUPS_SERVER=$sock
  "$lpadmin" -p vekraw -E -v "parallel:$dir/out/raw" -m raw 2>>"$dir/log/start" &&
    "$lpadmin" -p vekpdf -E -v "parallel:$dir/out/pdf" -P "$ppd" 2>>"$dir/log/start" || {
    echo "the test queues could not be made: $(tail -1 "$dir/log/start")" >&2; stop; exit 2; }
  touch "$dir/queues-made"
}

case $cmd in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 1 ;;
esac
