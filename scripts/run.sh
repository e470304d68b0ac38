#!/usr/bin/env bash
# The main job: set up, build, and render the built-in phrase through the
# instrument to a WAV file. Extra arguments go to the render tool.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
build=${ESRAJ_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target BrevaluneEsraj_All esraj_render

mkdir -p out
"$build/tools/render/esraj_render" -o out/esraj-phrase.wav "$@"

artefacts="$build/BrevaluneEsraj_artefacts/Release"
echo "plug-ins built:"
echo "  VST3       $artefacts/VST3/Brevalune Esraj.vst3"
echo "  LV2        $artefacts/LV2/Brevalune Esraj.lv2"
echo "  Standalone $artefacts/Standalone/Brevalune Esraj"
