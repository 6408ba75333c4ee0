# Sourced by the scripts that need Debian packages (not run on its own).
#
# ensure_packages NAME PACKAGE...
#   Installs the packages that dpkg does not know as installed, with apt-get: directly as
#   root, else through sudo. A user who is neither root nor has sudo is told which
#   packages are missing and the command to run as root; the function then returns 1.
#   NAME (the calling script) starts every message.
ensure_packages() {
  local name=$1
  shift
  local missing=() package
  for package in "$@"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0

  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "$name: these Debian packages are missing: ${missing[*]}" >&2
      echo "Installing them needs root, and sudo is not available here. As root, run:" >&2
      echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
      return 1
    fi
    as_root=(sudo)
  fi
  echo "$name: installing ${missing[*]}"
  "${as_root[@]}" apt-get update || return
  # Through env, as sudo drops the caller's environment.
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}
