#!/bin/sh
# Regenerates the embedded Inter 4.000 typefaces and their licence in resources/.
# The npm package inter-ui@4.0.0 ships the 4.000 faces as WOFF2; woff2_decompress
# (Debian package "woff2") turns them back into TrueType files.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/resources"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

command -v woff2_decompress >/dev/null || { echo "woff2_decompress missing: apt-get install woff2" >&2; exit 1; }

(cd "$work" && npm pack --silent inter-ui@4.0.0 >/dev/null && tar xzf inter-ui-4.0.0.tgz)

mkdir -p "$dest"
for weight in Light Regular SemiBold Bold; do
    cp "$work/package/web/Inter-$weight.woff2" "$work/"
    woff2_decompress "$work/Inter-$weight.woff2"
    ttf="$work/Inter-$weight.ttf"

    # TrueType outlines (sfnt version 0x00010000), version 4.000 in the name table.
    [ "$(head -c 4 "$ttf" | od -An -tx1 | tr -d ' \n')" = "00010000" ] \
        || { echo "Inter-$weight.ttf is not TrueType" >&2; exit 1; }
    python3 - "$ttf" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
if "Version 4.000".encode("utf-16-be") not in data:
    sys.exit(sys.argv[1] + ": name table does not say Version 4.000")
PY
    cp "$ttf" "$dest/Inter-$weight.ttf"
    echo "Inter-$weight.ttf: $(wc -c < "$dest/Inter-$weight.ttf") bytes"
done

cp "$work/package/LICENSE.txt" "$dest/Inter-LICENSE.txt"
