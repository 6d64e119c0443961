#!/usr/bin/env bash
# Fetches and unpacks Debian source packages at pinned versions, through a private apt
# configuration in the cache folder (the machine's own apt sources stay untouched), from the
# archive apt already uses.
#   apt_source.sh CACHE_DIR DEST_DIR PACKAGE=VERSION...
# A pinned version the archive no longer carries (a point release replaced it) falls back to the
# archive's current version of that release, and says so.
set -euo pipefail
cache=$1 dest=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
mirror=$(bash "$here/debian_mirror.sh")
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$dest"
cat >"$apt_dir/sources.list" <<LIST
deb-src $mirror bookworm main
LIST
options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
         -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
updated=0
for pin in "$@"; do
  name=${pin%%=*} version=${pin#*=}
  upstream=${version#*:}
  upstream=${upstream%-*}
  if [ -d "$dest/$name" ] && [ "$(cat "$dest/$name/.version" 2>/dev/null)" = "$version" ]; then
    continue
  fi
  if [ $updated -eq 0 ]; then
    apt-get "${options[@]}" update -qq >/dev/null
    updated=1
  fi
  work="$dest/.fetch-$name"
  rm -rf "$work" && mkdir -p "$work"
  if ! (cd "$work" && apt-get "${options[@]}" source --download-only -qq "$name=$version" >/dev/null 2>&1); then
    current=$(apt-cache "${options[@]}" showsrc "$name" | awk '/^Version:/ {print $2}' | sort -V | tail -n 1)
    echo "apt_source: $name $version is no longer in the archive; using $current" >&2
    (cd "$work" && apt-get "${options[@]}" source --download-only -qq "$name=$current" >/dev/null)
    version=$current
  fi
  (cd "$work" && dpkg-source -x --no-check ./*.dsc src >/dev/null)
  rm -rf "$dest/$name"
  mv "$work/src" "$dest/$name"
  echo "$version" >"$dest/$name/.version"
  rm -rf "$work"
done
