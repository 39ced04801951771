#!/usr/bin/env bash
# Every dynamic symbol that libRastroZTQ417.so defines must match one pattern of
# exports.allowed (extended regular expressions over demangled names), and each
# pattern must match at least one symbol.
set -euo pipefail
lib=$1
mapfile -t patterns < <(grep -v -e '^#' -e '^$' "$(dirname "$0")/exports.allowed")
mapfile -t symbols < <(nm -D --defined-only -C "$lib" | cut -d' ' -f3-)
status=0
for sym in "${symbols[@]}"; do
    ok=0
    for pat in "${patterns[@]}"; do
        if [[ $sym =~ $pat ]]; then ok=1; break; fi
    done
    if [ $ok -eq 0 ]; then echo "unexpected export: $sym"; status=1; fi
done
for pat in "${patterns[@]}"; do
    found=0
    for sym in "${symbols[@]}"; do
        if [[ $sym =~ $pat ]]; then found=1; break; fi
    done
    if [ $found -eq 0 ]; then echo "missing export: $pat"; status=1; fi
done
[ $status -eq 0 ] && echo "${#symbols[@]} exported symbols, all expected"
exit $status
