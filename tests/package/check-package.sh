#!/usr/bin/env bash
# check-package.sh BINARY_DIR CPACK BUILD_KIND
# Makes the .deb of the build in BINARY_DIR as `make package` does (CPack with the build's
# configuration, but in a folder of its own, so it never meets a package being made in the
# build tree), then checks it: lintian reports no error, and the control archive holds the
# control fields and the checksums only (no maintainer script, trigger or shlibs file).
# Exits 77 (skipped) for a sanitizer build, which is never packaged.
set -euo pipefail

binary_dir=$1
cpack=$2
kind=$3

if [ "$kind" = sanitized ]; then
  echo "SKIPPED: this is a sanitizer build (SAYVO_SANITIZE=ON), which is never packaged;" \
    "the plain build checks the package"
  exit 77
fi
if ! command -v lintian >/dev/null; then
  echo "FAIL: lintian is not installed (scripts/install-deps installs it)"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The Makefile's umask, so the modes in the package are those of `make package`.
if ! (umask 022 && "$cpack" --config "$binary_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"
  echo "FAIL: CPack could not make the package"
  exit 1
fi
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  cat "$work/cpack.log"
  echo "FAIL: CPack made no single .deb: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb")"

status=0

members=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
if [ "$members" != "control md5sums " ]; then
  echo "FAIL: the control archive holds more than control and md5sums: $members"
  status=1
fi

# Every tag is shown (warnings and notes too, for whoever reads the log); errors fail.
# lintian runs as the builder, root on CI, which it only warns about.
set +e
lintian --tag-display-limit 0 --display-info --fail-on error "$deb" >"$work/lintian.log" 2>&1
lintian_status=$?
set -e
cat "$work/lintian.log"
if [ $lintian_status -ne 0 ] || grep -q '^E: ' "$work/lintian.log"; then
  echo "FAIL: lintian reports errors (exit status $lintian_status)"
  status=1
fi

[ $status -eq 0 ] && echo "PASS: lintian reports no error and the package has no maintainer script"
exit $status
