#!/usr/bin/env bash
# Checks what the portable file needs from the machine it runs on: at load time only the C
# library family, and no versioned C library symbol newer than the oldest supported one.
#   check_dependencies.sh FILE [MAX_GLIBC]
set -euo pipefail
file=$1
max=${2:-2.31}
allowed='^(libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|librt\.so\.1|ld-linux-x86-64\.so\.2)$'
status=0

needed=$(objdump -p "$file" | awk '$1 == "NEEDED" {print $2}')
for library in $needed; do
  if ! [[ $library =~ $allowed ]]; then
    echo "check_dependencies: $file needs $library at load time" >&2
    status=1
  fi
done
# What the loader resolves here, the vDSO included: nothing beyond the same family.
while read -r library _; do
  case "$library" in linux-vdso.so.1 | /lib64/ld-linux-x86-64.so.2 | "") continue ;; esac
  if ! [[ $library =~ $allowed ]]; then
    echo "check_dependencies: ldd lists $library" >&2
    status=1
  fi
done < <(ldd "$file" | sed 's/^[[:space:]]*//')
interpreter=$(readelf -l "$file" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
if [ "$interpreter" != "/lib64/ld-linux-x86-64.so.2" ]; then
  echo "check_dependencies: unexpected program interpreter '$interpreter'" >&2
  status=1
fi

highest=$(objdump -T "$file" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
if [ -n "$highest" ] && [ "$(printf '%s\n%s\n' "$highest" "$max" | sort -V | tail -n 1)" != "$max" ]; then
  echo "check_dependencies: $file needs GLIBC_$highest, newer than GLIBC_$max:" >&2
  objdump -T "$file" | grep -E "GLIBC_($(echo "$highest" | sed 's/\./\\./g'))[^0-9.]" | awk '{print "  " $NF}' >&2
  status=1
fi
[ $status -eq 0 ] && echo "check_dependencies: $(basename "$file") needs $(echo $needed | tr ' ' ',') and GLIBC_${highest:-none} at most"
exit $status
