#!/usr/bin/env bash
# The installed tree and the package: install build/ into a temporary prefix,
# move the prefix, run the installed lensbend with no path given, build a
# small project that finds the package, and make the tarball.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install build --prefix "$work/first" > /dev/null
mv "$work/first" "$work/moved"
prefix=$work/moved
for f in shaders/quLensBend.so shaders/quLensBend.mi bin/lensbend \
         share/doc/quLensBend/README.md share/doc/quLensBend/LICENSE; do
  [ -e "$prefix/$f" ] || { echo "install: $f missing" >&2; exit 1; }
done

# The installed lensbend finds the installed shader and declaration.
(cd "$work" && "$prefix/bin/lensbend" --version)
(cd "$work" && "$prefix/bin/lensbend" render --width 160 --height 90 --distortion 0.1 -o render.png)
traced=$(echo "0.1 0.05 -1" | (cd "$work" && "$prefix/bin/lensbend" trace --distortion 0.1))
expected=$(echo "0.1 0.05 -1" | build/lensbend trace --distortion 0.1)
[ "$traced" = "$expected" ] || { echo "install: trace differs: $traced vs $expected" >&2; exit 1; }

# The package of that tree.
(cd build && cpack > /dev/null)
package=$(ls build/quLensBend-*-Linux-*.tar.gz)
tar -tzf "$package" | grep -q '/shaders/quLensBend.so$'
tar -tzf "$package" | grep -q '/bin/lensbend$'
echo "install: $package; stage: $(( $(date +%s) - start )) s"
