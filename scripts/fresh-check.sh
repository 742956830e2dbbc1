#!/usr/bin/env bash
# Checks the README's two commands as a newcomer meets them: makes a freshly
# installed, minimal Debian 12 with debootstrap, installs git in it, clones this
# repository into it at the current commit (HEAD; uncommitted changes are left
# out) and runs scripts/run.sh and then scripts/test.sh there, as root. Too slow
# for CI (an hour or more on 2 cores: the suite builds twice and cross-builds
# OpenCV for Windows); run it before a release and after changes to the scripts.
#
# The new system gets the Debian package sources and the certificate
# authorities this machine trusts, and nothing else of it.
#
# Usage: sudo scripts/fresh-check.sh [DIR]   (default: /var/tmp/varnix-fresh)
# DIR is emptied first and kept afterwards for a look; its logs are in
# DIR/root/*.log. Exit status: that of the first command that failed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="$(realpath -m "${1:-/var/tmp/varnix-fresh}")"
mirror=http://deb.debian.org/debian

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-check.sh: run as root (debootstrap, chroot and mounts)" >&2
  exit 1
fi
case "$target" in
  / | /var | /var/tmp | /tmp | "$root"*) echo "fresh-check.sh: refusing to use $target" >&2; exit 1 ;;
esac
command -v debootstrap >/dev/null ||
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap; }

stamp() { echo "== $(date -u +%H:%M:%S) $*"; }

# Ends what is still running inside the new system (a wineserver, say), then
# takes its mounts down, innermost first.
release_target() {
  local link pid
  for link in /proc/[0-9]*/root; do
    pid="${link#/proc/}"
    pid="${pid%/root}"
    [ "$(readlink "$link" 2>/dev/null)" = "$target" ] && kill -9 "$pid" 2>/dev/null || true
  done
  local mount_point
  for mount_point in $(findmnt -rn -o TARGET | grep -E "^$target(/|$)" | sort -r || true); do
    umount "$mount_point" 2>/dev/null || umount -l "$mount_point" || true
  done
}
trap release_target EXIT
trap 'exit 130' INT TERM HUP  # so that the mounts come down then as well

started=$SECONDS
release_target
rm -rf --one-file-system "$target"
mkdir -p "$target"

stamp "debootstrap (minimal Debian 12) into $target"
debootstrap --variant=minbase bookworm "$target" "$mirror" >"$target.debootstrap.log" 2>&1 ||
  { tail -n 30 "$target.debootstrap.log" >&2; exit 1; }
mv "$target.debootstrap.log" "$target/root/debootstrap.log"

# The package sources: this machine's Debian entries (binary packages only; the
# project's scripts add what else they need), and its apt acquire settings.
{
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && awk 'BEGIN { RS = ""; ORS = "\n\n" }
      /(^|\n)Types:[^\n]*deb([ \t\n]|$)/ && !/deb-src/ && /debian\.org/' "$file"
  done
} >"$target/etc/apt/sources.list.d/debian.sources"
grep -hsE '^deb .*debian\.org' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
  >"$target/etc/apt/sources.list.host" || true
if [ -s "$target/etc/apt/sources.list.d/debian.sources" ] || [ -s "$target/etc/apt/sources.list.host" ]; then
  mv "$target/etc/apt/sources.list.host" "$target/etc/apt/sources.list"
else
  rm "$target/etc/apt/sources.list.host" "$target/etc/apt/sources.list.d/debian.sources"
fi
apt-config dump | grep -E '^Acquire::Check' >"$target/etc/apt/apt.conf.d/99host-acquire" || true
# Services are never started inside.
printf '#!/bin/sh\nexit 101\n' >"$target/usr/sbin/policy-rc.d"
chmod +x "$target/usr/sbin/policy-rc.d"
# The certificate authorities this machine trusts beyond Debian's own; the
# ca-certificates package, which git brings, adds them to the system store.
mkdir -p "$target/usr/local/share/ca-certificates"
cp -a /usr/local/share/ca-certificates/. "$target/usr/local/share/ca-certificates/" 2>/dev/null || true
cp /etc/resolv.conf "$target/etc/resolv.conf"

mount -t proc proc "$target/proc"
mount -t sysfs sysfs "$target/sys"
mount --bind /dev "$target/dev"
mount --bind /dev/pts "$target/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$target/dev/shm"

# Runs a command inside as root with a clean login environment, its output in
# the log $1 and on this terminal.
inside() {
  local log="$1"
  shift
  chroot "$target" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt \
    bash -c "$*" </dev/null 2>&1 | tee "$target/root/$log.log"
  return "${PIPESTATUS[0]}"
}

stamp "apt-get install git"
inside git 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq git >/dev/null'

stamp "git clone at $(git -C "$root" rev-parse --short HEAD)"
commit="$(git -C "$root" rev-parse HEAD)"
git clone -q --no-hardlinks "$root" "$target/root/varnix"
git -C "$target/root/varnix" checkout -q --detach "$commit"

status=0
stamp "scripts/run.sh"
run_started=$SECONDS
inside run 'cd /root/varnix && scripts/run.sh' || status=$?
stamp "scripts/run.sh exit $status after $((SECONDS - run_started)) s"
if [ "$status" -eq 0 ]; then
  stamp "scripts/test.sh"
  test_started=$SECONDS
  inside test 'cd /root/varnix && scripts/test.sh' || status=$?
  stamp "scripts/test.sh exit $status after $((SECONDS - test_started)) s"
fi
if [ "$status" -eq 0 ]; then
  stamp "PASS: both README commands on a fresh Debian 12, $((SECONDS - started)) s in all"
else
  stamp "FAIL (exit $status) after $((SECONDS - started)) s; logs in $target/root"
fi
exit "$status"
