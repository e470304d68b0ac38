#!/usr/bin/env bash
# scripts/install.sh with HOME in a temporary folder: the bundles land in
# ~/.vst3 and ~/.lv2 as built, an LV2 host finds the instrument there, a
# second install replaces the first, and with nothing built nothing changes.
# Arguments: source folder, build folder, lv2ls, the LV2 URI.
set -euo pipefail
source_dir=$1 build_dir=$2 lv2ls=$3 uri=$4

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$lv2ls" ] || fail "lv2ls not found (Debian package lilv-utils)"

home=$(mktemp -d /tmp/esraj-install-XXXXXX)
trap 'rm -rf "$home"' EXIT
artefacts="$build_dir/BrevaluneEsraj_artefacts/Release"

install() { HOME="$home/$1" ESRAJ_BUILD_DIR="$2" "$source_dir/scripts/install.sh"; }

mkdir "$home/user"
install user "$build_dir" >/dev/null || fail "install.sh failed"
diff -r "$artefacts/VST3/Brevalune Esraj.vst3" "$home/user/.vst3/Brevalune Esraj.vst3" \
    || fail "the installed VST3 bundle differs from the built one"
diff -r "$artefacts/LV2/Brevalune Esraj.lv2" "$home/user/.lv2/Brevalune Esraj.lv2" \
    || fail "the installed LV2 bundle differs from the built one"
LV2_PATH="$home/user/.lv2" "$lv2ls" | grep -qxF "$uri" || fail "lv2ls does not list $uri from ~/.lv2"

# Installing again replaces the bundle whole and leaves nothing beside it.
touch "$home/user/.vst3/Brevalune Esraj.vst3/stale" "$home/user/.lv2/Brevalune Esraj.lv2/stale"
install user "$build_dir" >/dev/null || fail "the second install failed"
[ "$(ls -A "$home/user/.vst3")" = "Brevalune Esraj.vst3" ] || fail "~/.vst3 holds: $(ls -A "$home/user/.vst3")"
[ "$(ls -A "$home/user/.lv2")" = "Brevalune Esraj.lv2" ] || fail "~/.lv2 holds: $(ls -A "$home/user/.lv2")"
diff -r "$artefacts/VST3/Brevalune Esraj.vst3" "$home/user/.vst3/Brevalune Esraj.vst3" \
    || fail "the reinstalled VST3 bundle differs from the built one"
diff -r "$artefacts/LV2/Brevalune Esraj.lv2" "$home/user/.lv2/Brevalune Esraj.lv2" \
    || fail "the reinstalled LV2 bundle differs from the built one"

# Nothing built there: an error, and the home stays empty.
mkdir "$home/empty"
if install empty "$home/no-build" 2>"$home/err"; then fail "install.sh succeeded with nothing built"; fi
grep -q "build first" "$home/err" || fail "no clear message: $(cat "$home/err")"
[ -z "$(ls -A "$home/empty")" ] || fail "a failed install left $(ls -A "$home/empty")"
echo "install.sh: ok"
