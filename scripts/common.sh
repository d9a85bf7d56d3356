# Shared by the scripts in this folder (sourced, not run): messages, and
# installing Debian packages as root, through sudo when not root.

step() { printf '\n==> %s\n' "$*"; }
# Prints its first argument as the error and the others as lines below it.
fail() {
  printf '\nERROR: %s\n' "$1" >&2
  shift
  [ $# -eq 0 ] || printf '  %s\n' "$@" >&2
  exit 1
}

# Whether this user can run commands as root: is root, or has sudo.
can_be_root() { [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null; }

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
  can_be_root ||
    fail "These packages are missing: ${missing[*]}" \
      "This user is not root and sudo is not installed. As root, run:" \
      "  apt-get update && apt-get install ${missing[*]}" \
      "(or apt-get install sudo, add this user to the group sudo and run this script again)."
  local how="as root"
  [ "$(id -u)" -eq 0 ] || how="with sudo"
  step "Installing ${missing[*]} ($how: apt-get update, then apt-get install)"
  as_root apt-get update ||
    fail "apt-get update failed ($how): see its message above." \
      "Check that this user may use sudo, the network, and /etc/apt/sources.list(.d/)."
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" || true
  local still=()
  for package in "${missing[@]}"; do
    is_installed "$package" || still+=("$package")
  done
  [ ${#still[@]} -eq 0 ] ||
    fail "These packages could not be installed: ${still[*]}" \
      "They are in Debian 12's main component: check that /etc/apt/sources.list" \
      "(or /etc/apt/sources.list.d/) lists bookworm main, then run:" \
      "  apt-get update && apt-get install ${still[*]}" \
      "(a name ending in :i386 also needs, first: dpkg --add-architecture i386)"
}

# locale -a names ja_JP.UTF-8 as ja_JP.utf8.
has_locale() { locale -a | grep -qix "${1/UTF-8/utf8}"; }

# Generates the given UTF-8 locales (ja_JP.UTF-8, ...) that are missing:
# each is enabled in /etc/locale.gen, then locale-gen runs. Needs the
# package locales.
generate_locales() {
  local name
  for name in "$@"; do
    has_locale "$name" && continue
    can_be_root ||
      fail "The locale $name is missing." \
        "This user is not root and sudo is not installed. As root: add the line" \
        "'$name UTF-8' to /etc/locale.gen, run locale-gen, and run this script again."
    step "Generating the locale $name (in /etc/locale.gen, then locale-gen)"
    if grep -q "^# *$name UTF-8" /etc/locale.gen; then
      as_root sed -i "s/^# *$name UTF-8/$name UTF-8/" /etc/locale.gen
    elif ! grep -qx "$name UTF-8" /etc/locale.gen; then
      echo "$name UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    fi
    as_root locale-gen
    has_locale "$name" ||
      fail "The locale $name could not be generated. As root: add the line" \
        "'$name UTF-8' to /etc/locale.gen and run locale-gen (package locales)."
  done
}
