# Shared by the scripts in this folder (sourced, not run): messages, and
# installing Debian packages as root, through sudo when not root.

step() { printf '\n==> %s\n' "$*"; }
fail() {
  printf '\nERROR: %s\n' "$@" >&2
  exit 1
}

# Runs a command as root: directly when root, else through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    sudo "$@"
  fi
}

is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'
}

# Installs the given packages that are missing, after apt-get update; says
# which it installs and how, and what to do when it cannot.
install_packages() {
  local missing=() package
  for package in "$@"; do
    is_installed "$package" || missing+=("$package")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    step "The packages needed are installed: $*"
    return
  fi
  local how="as root"
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null ||
      fail "These packages are missing: ${missing[*]}" \
        "This user is not root and sudo is not installed. As root, run:" \
        "  apt-get update && apt-get install ${missing[*]}" \
        "(or apt-get install sudo, add this user to the group sudo and run this script again)."
    how="with sudo"
  fi
  step "Installing ${missing[*]} ($how: apt-get update, then apt-get install)"
  as_root apt-get update ||
    fail "apt-get update failed: check the network and /etc/apt/sources.list(.d/)."
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" || true
  local still=()
  for package in "${missing[@]}"; do
    is_installed "$package" || still+=("$package")
  done
  [ ${#still[@]} -eq 0 ] ||
    fail "These packages could not be installed: ${still[*]}" \
      "They are in Debian 12's main component: check that /etc/apt/sources.list" \
      "(or /etc/apt/sources.list.d/) lists bookworm main, then run:" \
      "  apt-get update && apt-get install ${still[*]}"
}
