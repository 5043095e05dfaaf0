# Shell functions shared by the editor's end-to-end scripts (sourced, not run).

# Waits up to $1 seconds for the command to succeed.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# Kills the program of that process id, if it still runs, and reaps it.
kill_if_running() {
  if [[ -n "$1" ]] && kill -0 "$1" 2>/dev/null; then
    kill -9 "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}

# Removes the directory. The web view's processes may still write their caches into it for a
# moment after the program ended, so this tries again for up to 30 seconds.
remove_when_free() {
  local deadline=$((SECONDS + 30))
  until rm -rf "$1" 2>/dev/null; do
    ((SECONDS < deadline)) || break
    sleep 0.1
  done
}

# Fails at once, naming them, when any of the commands is missing: a test that lacks a tool
# must not wait out its deadlines and fail on something else.
require_tools() {
  local missing=() tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if ((${#missing[@]} > 0)); then
    echo "$(basename "$0"): missing tools: ${missing[*]} (scripts/install-deps installs them)" >&2
    exit 1
  fi
}

# Keeps a screenshot of the whole display as a PNG file, for a failure to be looked at later:
# in $ZUN_E2E_SHOTS, else in e2e-shots/ under the working directory. Prints where it went.
keep_screenshot() {
  local dir=${ZUN_E2E_SHOTS:-$PWD/e2e-shots}
  mkdir -p "$dir" || return 1
  local file="$dir/$1.png"
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$file" 2>/dev/null || return 1
  echo "$file"
}

# Prints the process id and those of all its descendants.
family() {
  local all=("$1") queue=("$1") p child
  while ((${#queue[@]})); do
    p=${queue[0]}
    queue=("${queue[@]:1}")
    for child in $(cat /proc/"$p"/task/*/children 2>/dev/null); do
      all+=("$child")
      queue+=("$child")
    done
  done
  echo "${all[@]}"
}

# The process id of the web process (WebKit's renderer) among the descendants of the process;
# fails when there is none.
web_process() {
  local p program
  for p in $(family "$1"); do
    program=$(tr '\0' '\n' <"/proc/$p/cmdline" 2>/dev/null | head -1)
    # Not the sandbox (bwrap) that starts it.
    [[ "${program##*/}" == WebKitWebProcess ]] && { echo "$p"; return 0; }
  done
  return 1
}

# Prints where each thread of the process and of all its descendants (the web view's processes;
# the web process runs under bwrap, a grandchild) stands, for a failure that looks like a hang to
# be read later. Needs gdb; prints nothing without it.
show_stacks() {
  [[ -n "$1" ]] && kill -0 "$1" 2>/dev/null && command -v gdb >/dev/null 2>&1 || return 0
  local p
  for p in $(family "$1"); do
    echo "--- threads of $p: $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | cut -c1-80)" >&2
    timeout 60 gdb -p "$p" -batch -nx -ex "set pagination off" -ex "thread apply all bt 12" \
      2>/dev/null | grep -E '^(Thread|#)' >&2 || true
  done
}
