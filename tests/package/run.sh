#!/usr/bin/env bash
# The Debian packages as a user meets them: made from a build directory, checked by lintian
# (no error, no warning), and installed with apt from a local archive into a bare Debian
# system (debootstrap's minbase, kept in build/package/ between runs). apt shows the German
# description and would bring the monitor package as recommended; without it the command
# line, the samples and the manual pages work and the menu program says the module is
# missing; with orbel3d-monitor installed beside it the menu program shows its picture in
# the terminal's character cells; both are removed cleanly.
#   tests/package/run.sh [BUILD_DIR]    (default build/test; the chroot part needs root)
set -euo pipefail
cd "$(dirname "$0")/../.."
# The chroot needs root; sudo where it asks for no password.
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  exec sudo --preserve-env=CI "$0" "$@"
fi
build=$(realpath "${1:-build/test}")
work=$(realpath -m build/package)
suite=bookworm
started=$SECONDS
mkdir -p "$work"

fail() {
  echo "package test: $*" >&2
  exit 1
}

# The packages.
debs=$work/debs
rm -rf "$debs"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$debs" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
program_deb=$debs/orbel3d_${version}_$arch.deb
monitor_deb=$debs/orbel3d-monitor_${version}_$arch.deb
[ -f "$program_deb" ] && [ -f "$monitor_deb" ] || fail "cpack made: $(ls "$debs")"

# lintian: every tag of level error or warning fails, and is shown.
lintian --fail-on error,warning "$program_deb" "$monitor_deb" 2>"$work/lintian.log" ||
  { grep -v "root privileges" "$work/lintian.log"; fail "lintian reports errors or warnings"; }
echo "lintian: no errors, no warnings"

if [ "$(id -u)" -ne 0 ]; then
  [ -n "${CI:-}" ] && fail "the chroot needs root (under CI)"
  echo "SKIPPED: installing in a chroot needs root"
  exit 0
fi

# The mirror this machine's apt uses for Debian itself.
mirror=$(grep -hs -A3 '^Types:.*deb' /etc/apt/sources.list.d/*.sources |
  sed -n 's/^URIs:[[:space:]]*\(\S*\/debian\)\/\?$/\1/p' | head -1)
[ -n "$mirror" ] || mirror=$(grep -hs "^deb .* $suite " /etc/apt/sources.list | awk '{print $2}' | head -1)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian

# The bare system, made once: minbase with man-db for the manual pages.
base=$work/root-$suite
if [ ! -f "$base/.complete" ]; then
  rm -rf "$base.tmp"
  debootstrap --variant=minbase "$suite" "$base.tmp" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; fail "debootstrap failed"; }
  cp /etc/resolv.conf "$base.tmp/etc/resolv.conf"
  chroot "$base.tmp" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive chroot "$base.tmp" apt-get install -y -qq --no-install-recommends \
    man-db >>"$work/debootstrap.log" 2>&1 || fail "man-db does not install"
  chroot "$base.tmp" apt-get clean
  touch "$base.tmp/.complete"
  rm -rf "$base"
  mv "$base.tmp" "$base"
fi

# Each run in a fresh copy; the downloaded packages are kept for the next one.
root=$work/run
cleanup() {
  for mount in dev/ptmx dev/pts proc; do
    mountpoint -q "$root/$mount" 2>/dev/null && umount "$root/$mount"
  done
  return 0
}
trap cleanup EXIT
cleanup
rm -rf "$root"
cp -a "$base" "$root"
archives=$work/archives
mkdir -p "$archives"
cp -a "$archives/." "$root/var/cache/apt/archives/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
# The packages as an archive publishes them, with the German descriptions (a flat
# repository: apt looks for a language's translations in the file named after it).
repo=$root/srv/orbel3d
mkdir -p "$repo"
cp "$program_deb" "$monitor_deb" "$repo/"
(cd "$repo" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
cp packaging/Translation-de "$repo/de"
echo "deb [trusted=yes] file:/srv/orbel3d ./" >"$root/etc/apt/sources.list.d/orbel3d.list"

in_root() {
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=xterm "$@"
}
apt_get() {
  DEBIAN_FRONTEND=noninteractive in_root apt-get -o Acquire::Languages::=de "$@"
}
apt_install() {
  apt_get install -y -qq --no-install-recommends "$@" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt-get install $* failed"; }
}
installed() { in_root dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# The menu program in an 80x25 pseudo-terminal: starts a run on the monitor (B, Return) and
# leaves the picture again (Esc, Q, Return); stdout is the session, the exit status its.
menu_run() {
  local log=$root/tmp/session
  rm -f "$log"
  in_root orbel3d --init /tmp/menu >/dev/null
  wait_for() {
    local deadline=$((SECONDS + 30))
    until grep -aq "$1" "$log" 2>/dev/null; do
      [ $SECONDS -lt $deadline ] || return 0
      sleep 0.2
    done
  }
  {
    wait_for erechnen
    printf B
    sleep 0.3
    printf '\r'
    wait_for "Pixelgenau\|Anzeigemodul"
    sleep 0.5
    printf '\033'
    sleep 1
    printf Q
    sleep 0.3
    printf '\r'
    sleep 2
  } | in_root ORBEL3D_MONITOR=cells timeout 90 script -qfec \
    "stty rows 25 cols 80; cd /tmp/menu && exec orbel3d" /tmp/session >/dev/null
  local status=${PIPESTATUS[1]}
  cat "$log"
  return "$status"
}

apt_get update -qq >/dev/null || fail "apt-get update"
text=$(apt_get install -s orbel3d) && grep -q "^Inst orbel3d-monitor " <<<"$text" ||
  fail "installing orbel3d does not bring orbel3d-monitor by default"
[ "$(in_root apt-cache -o Acquire::Languages::=de show orbel3d 2>/dev/null | grep "^Description-de:")" = \
  "Description-de: $(sed -n '0,/^Description-de: /s///p' packaging/Translation-de)" ] ||
  fail "apt shows no German description"
# What a package brings onto the system: packages and kB installed.
footprint() { in_root dpkg-query -W -f='${Installed-Size}\n' | awk '{ kb += $1 } END { print NR, kb }'; }
added() {
  local now
  now=$(footprint)
  echo "$1 on a minimal $suite: $((${now% *} - ${2% *})) packages, $(((${now#* } - ${2#* }) / 1024)) MB"
}
before=$(footprint)
apt_install orbel3d
added orbel3d "$before"
for absent in orbel3d-monitor libsdl2-2.0-0 libchafa0 libsixel1; do
  ! installed "$absent" || fail "$absent came with orbel3d"
done

# The command line, the samples and the manual pages without the monitor.
# (Each output whole before grep reads it: grep -q would leave the writer a broken pipe.)
text=$(in_root orbel3d --help) && grep -q -- "--output" <<<"$text" || fail "orbel3d --help"
text=$(in_root orbel3d --version) && grep -q "^ORBEL-3D Version $version" <<<"$text" ||
  fail "orbel3d --version"
in_root orbel3d --text 3D --random-dots --output /tmp/text.png || fail "--text --output x.png"
[ "$(in_root od -An -tx1 -N8 /tmp/text.png | tr -d ' ')" = 89504e470d0a1a0a ] ||
  fail "/tmp/text.png is no PNG"
in_root orbel3d --init /tmp/work >/dev/null || fail "orbel3d --init"
in_root orbel3d --depth /tmp/work/TIEFE/TIEFE.PCX --pattern /tmp/work/MUSTER/MUSTER.PCX \
  --output /tmp/work/ORBEL/BILD.PCX || fail "the samples into a PCX file"
[ "$(in_root od -An -tx1 -N1 /tmp/work/ORBEL/BILD.PCX | tr -d ' ')" = 0a ] ||
  fail "ORBEL/BILD.PCX is no PCX file"
[ "$(in_root man -w orbel3d)" = /usr/share/man/man1/orbel3d.1.gz ] || fail "man -w orbel3d"
[ "$(in_root man -L de -w orbel3d)" = /usr/share/man/de/man1/orbel3d.1.gz ] ||
  fail "man -L de -w orbel3d"
text=$(in_root man -P cat orbel3d 2>/dev/null) && grep -q "^DESCRIPTION" <<<"$text" ||
  fail "the English page"
text=$(in_root man -L de -P cat orbel3d 2>/dev/null) && grep -q "^BESCHREIBUNG" <<<"$text" ||
  fail "the German page"

# Without the module the menu program's monitor ends with its message.
session=$(menu_run) && fail "the menu's monitor without the module ended well:
$session"
grep -aq "Anzeigemodul fehlt" <<<"$session" || fail "no 'Anzeigemodul fehlt' in:
$session"

# With it the picture shows, from the package's place for the module.
before=$(footprint)
apt_install orbel3d-monitor
added orbel3d-monitor "$before"
module=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/orbel3d/orbel3d-monitor.so
in_root test -f "$module" || fail "$module is missing"
text=$(in_root ldd "$module") && ! grep "not found" <<<"$text" ||
  fail "the module's libraries are missing"
session=$(menu_run) || fail "the menu's monitor with the module failed:
$session"
grep -aq "Pixelgenau" <<<"$session" || fail "no picture in the terminal's cells:
$session"

DEBIAN_FRONTEND=noninteractive in_root apt-get purge -y -qq orbel3d-monitor orbel3d >/dev/null
for path in /usr/bin/orbel3d "$module" /usr/share/orbel3d /usr/share/doc/orbel3d; do
  ! in_root test -e "$path" || fail "$path is left after purge"
done

cp -a "$root/var/cache/apt/archives/"*.deb "$archives/" 2>/dev/null || true
echo "package test passed in $((SECONDS - started)) s"
