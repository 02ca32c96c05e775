#!/usr/bin/env bash
# The tree names no package archive's or registry's host: each tool takes the one it is
# configured with. The hosts are read from this machine's own configuration (apt's sources and
# npm's registry), so that this check names none of them either.
set -euo pipefail
cd "$1"
hosts=$( {
  apt-get indextargets --format '$(REPO_URI)' 2>/dev/null || true
  command -v npm >/dev/null && npm config get registry 2>/dev/null || true
} | sed -E -n 's|^[a-z+]+://([^/:]+).*|\1|p' | sort -u)
[ -n "$hosts" ] || { echo "no archive or registry is configured on this machine"; exit 0; }
found=0
for host in $hosts; do
  if git grep -n -i -F "$host" -- . ; then
    found=1
  fi
done
exit $found
