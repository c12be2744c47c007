# Finds the programs that start and run the tests' private servers (cupsd and
# the CUPS administration tools, runuser/setpriv/su, initdb, pg_ctl, postgres,
# pgbouncer): on PATH first, then where Debian installs them, which a plain
# PATH often leaves out (/usr/sbin above all). support/server_tool.cpp finds
# them by the same rules for the C++ tests. Source this file, or run it with a
# name to have the path printed.
#
#   server_tool NAME            the absolute path of NAME on stdout; status 1
#                               when it is nowhere
#   server_tool_missing NAME PACKAGE
#                               the line that says so, naming where it was
#                               looked for and the package that brings it
#   server_tool_places          the places searched after PATH, on a line
#   VEK_SERVER_TOOL_DIRS=D:D    the places searched after PATH instead of
#                               Debian's (empty: none); for trying the tests
#                               on a machine without the servers

# The places after PATH, a line each: the newest PostgreSQL that holds the
# program wins, as a client-only newer version has no initdb. Bash alone but
# for sort, so that a PATH without coreutils still gets its reason.
server_tool_dirs() {
  if [ -n "${VEK_SERVER_TOOL_DIRS+set}" ]; then
    local dirs
    IFS=: read -ra dirs <<<"$VEK_SERVER_TOOL_DIRS"
    ((${#dirs[@]} == 0)) || printf '%s\n' "${dirs[@]}"
    return 0
  fi
  printf '%s\n' /usr/sbin /sbin /usr/bin /bin
  local versions=(/usr/lib/postgresql/*/bin)
  if ((${#versions[@]} > 1)); then
    printf '%s\n' "${versions[@]}" | sort -rV
  elif [ -d "${versions[0]}" ]; then
    printf '%s\n' "${versions[0]}"
  fi
  printf '%s\n' /usr/lib/cups/daemon
}

# The places after PATH on one line, for the reasons given.
server_tool_places() {
  local places
  mapfile -t places < <(server_tool_dirs)
  echo "${places[*]:-no other place}"
}

server_tool() {
  local name=$1 dir path_dirs places
  [[ -n $name && $name != */* ]] || return 1
  IFS=: read -ra path_dirs <<<"${PATH:-}"
  mapfile -t places < <(server_tool_dirs)
  for dir in "${path_dirs[@]}" "${places[@]}"; do
    # Only absolute places: an empty or relative PATH entry would run
    # whatever the current directory holds.
    [[ $dir == /* ]] || continue
    if [ -f "$dir/$name" ] && [ -x "$dir/$name" ]; then
      printf '%s\n' "$dir/$name"
      return 0
    fi
  done
  return 1
}

server_tool_missing() {
  echo "$1 is not installed: found neither on PATH (${PATH:-}) nor in $(server_tool_places) (tools/setup.sh installs $2)"
}

# Run, not sourced (return works only in a sourced file): look NAME up.
if ! (return 0 2>/dev/null); then
  server_tool "${1:?usage: server_tools.sh NAME}"
fi
