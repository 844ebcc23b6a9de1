#!/usr/bin/env bash
# scripts/run.sh in a copy of the repository whose build and program are stand-ins: a data
# folder given relative to where the user stands is made there, not in the repository; none
# given is the repository's own "data". Argument: the repository.
set -euo pipefail
repo_src="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/repo/scripts" "$tmp/repo/build" "$tmp/away"
cp "$repo_src/scripts/run.sh" "$tmp/repo/scripts/run.sh"
printf '#!/usr/bin/env bash\nexit 0\n' >"$tmp/repo/scripts/build.sh"
printf '#!/usr/bin/env bash\necho "$@"\n' >"$tmp/repo/build/qirnsrv"
chmod +x "$tmp/repo/scripts/build.sh" "$tmp/repo/build/qirnsrv"
fail=0
check() {  # the expected program arguments, then run.sh's arguments (from "away")
  local want="$1" got
  shift
  got="$(cd "$tmp/away" && ../repo/scripts/run.sh "$@")"
  if [ "$got" != "$want" ] || [ ! -x "$(echo "$want" | cut -d' ' -f2)/qirnsrv" ]; then
    echo "run.sh $* from away: got '$got', wanted '$want'" >&2
    fail=1
  fi
}
check "--data $tmp/away/mine --quiet" mine --quiet
check "--data $tmp/away/sub/dir" sub/dir
check "--data $tmp/abs" "$tmp/abs"
check "--data $tmp/repo/data"
[ ! -e "$tmp/repo/mine" ] || { echo "data made inside the repository" >&2; fail=1; }
exit "$fail"
