#!/usr/bin/env bash
# Installs the built VST3 and LV2 plug-ins for the current user: copies the
# bundles to ~/.vst3 and ~/.lv2, replacing an earlier install. Build first
# (./scripts/run.sh); ESRAJ_BUILD_DIR names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ESRAJ_BUILD_DIR:-build}
artefacts="$build/BrevaluneEsraj_artefacts/Release"
vst3="$artefacts/VST3/Brevalune Esraj.vst3"
lv2="$artefacts/LV2/Brevalune Esraj.lv2"

for bundle in "$vst3" "$lv2"; do
    if [ ! -d "$bundle" ]; then
        echo "install: no bundle at $bundle: build first with ./scripts/run.sh" >&2
        exit 1
    fi
done

# Copied beside the target first, so a failed copy leaves the earlier install.
install_bundle() {
    local bundle=$1 folder=$2
    local name
    name=$(basename "$bundle")
    mkdir -p "$folder"
    rm -rf "$folder/.$name.new"
    cp -R "$bundle" "$folder/.$name.new"
    rm -rf "${folder:?}/$name"
    mv "$folder/.$name.new" "$folder/$name"
    echo "installed $folder/$name"
}

install_bundle "$vst3" "$HOME/.vst3"
install_bundle "$lv2" "$HOME/.lv2"
