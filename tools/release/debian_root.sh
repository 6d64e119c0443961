#!/usr/bin/env bash
# Makes (or reuses) a minimal Debian root with debootstrap, from the archive apt already uses.
#   debian_root.sh DIR SUITE [PACKAGE...]
# The root is rebuilt when it is older than a week, so that it follows the archive's updates.
# Packages are added with apt inside the root, so that their dependencies and triggers (pixbuf
# loaders, font caches, schemas) run as on a real system. Absolute symbolic links inside the
# root are made relative, so a compiler using the root as its sysroot stays inside it.
# Exit status 3 means the Debian archive could not be reached.
set -euo pipefail
dir=$1 suite=$2
shift 2
packages=("$@")
max_age_days=${WEBINSTALLER_ROOT_MAX_AGE_DAYS:-7}
here=$(cd "$(dirname "$0")" && pwd)

stamp="$dir/.webinstaller-root"
wanted="$suite ${packages[*]:-}"
mkdir -p "$(dirname "$dir")"
exec 9>"$dir.lock"
flock 9

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] &&
   [ -z "$(find "$stamp" -mtime +"$max_age_days" 2>/dev/null)" ]; then
  exit 0
fi

mirror=$(bash "$here/debian_mirror.sh")
if ! curl -sfI --max-time 20 "$mirror/dists/$suite/Release" >/dev/null; then
  echo "debian_root: the Debian archive ($mirror) cannot be reached" >&2
  exit 3
fi

echo "debian_root: making $dir (Debian $suite${packages:+ + ${packages[*]}})" >&2
rm -rf "$dir.new"
debootstrap --variant=minbase "$suite" "$dir.new" "$mirror" >"$dir.log" 2>&1 || {
  tail -n 20 "$dir.log" >&2
  exit 1
}

mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
  mounted=()
}
trap unmount_all EXIT
if [ ${#packages[@]} -gt 0 ]; then
  for m in proc dev; do
    mount --bind "/$m" "$dir.new/$m"
    mounted+=("$dir.new/$m")
  done
  chroot "$dir.new" /usr/bin/env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${packages[@]}" >>"$dir.log" 2>&1 || {
    tail -n 20 "$dir.log" >&2
    exit 1
  }
  chroot "$dir.new" apt-get clean
  unmount_all
fi

# Absolute links (/lib64/ld-linux-x86-64.so.2, /lib/x86_64-linux-gnu/libpthread.so.0 ...) would
# lead a sysroot build out of the root into the host.
python3 "$here/relative_links.py" "$dir.new"

echo "$wanted" >"$dir.new/.webinstaller-root"
rm -rf "$dir.old"
[ -d "$dir" ] && mv "$dir" "$dir.old"
mv "$dir.new" "$dir"
rm -rf "$dir.old"
