#!/usr/bin/env bash
# The installed tree and the package: install build/ into a temporary prefix,
# move the prefix, run the installed lensbend with no path given and the
# installed Python module, build a small project that finds the package, and
# make the tarball.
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

# The lens library's public headers, and none of its internals or the tools'.
for f in lens/lens_model.h lens/st_map.h lens/report.h lens/description.h lens/fold.h \
         model/bend_direction.h base/camera_ray.h; do
  [ -e "$prefix/include/qulensbend/$f" ] || { echo "install: include/qulensbend/$f missing" >&2; exit 1; }
done
internal=$(cd "$prefix/include/qulensbend" && ls base/parallel.h lens/wider_vectors.h lens/memory.h \
  lens/st_map_kernel.h lens/given.h lens/lens_file.h 2>/dev/null || true)
[ -z "$internal" ] || { echo "install: internal headers installed: $internal" >&2; exit 1; }

# The installed lensbend finds the installed shader and declaration.
(cd "$work" && "$prefix/bin/lensbend" --version)
(cd "$work" && "$prefix/bin/lensbend" render --width 160 --height 90 --distortion 0.1 -o render.png)
# lensbend warp runs the installed lensbend-warp from beside it, where the
# build has OpenImageIO.
if [ -x build/lensbend-warp ]; then
  [ -x "$prefix/bin/lensbend-warp" ] || { echo "install: bin/lensbend-warp missing" >&2; exit 1; }
  (cd "$work" && "$prefix/bin/lensbend" warp --direction undistort --overscan auto \
    --distortion 0.1 render.png -o flat.png)
fi
traced=$(echo "0.1 0.05 -1" | (cd "$work" && "$prefix/bin/lensbend" trace --distortion 0.1))
expected=$(echo "0.1 0.05 -1" | build/lensbend trace --distortion 0.1)
[ "$traced" = "$expected" ] || { echo "install: trace differs: $traced vs $expected" >&2; exit 1; }

# Debian's python3 finds the installed module with the prefix's
# lib/python3/dist-packages on PYTHONPATH (and nothing of the build tree).
module=$(ls "$prefix"/lib/python3/dist-packages/qulensbend.*.so)
check='import qulensbend; print(qulensbend.__file__); print(qulensbend.Lens(distortion=0.1).undistort_points([[0.5, 0.5]], 16, 9).tobytes().hex())'
installed=$(cd "$work" && PYTHONPATH="$prefix/lib/python3/dist-packages" /usr/bin/python3 -c "$check")
built=$(PYTHONPATH=build/python /usr/bin/python3 -c "$check")
[ "$(echo "$installed" | head -1)" = "$module" ] || { echo "install: python3 found $installed" >&2; exit 1; }
[ "$(echo "$installed" | tail -1)" = "$(echo "$built" | tail -1)" ] ||
  { echo "install: the installed module differs from the built one" >&2; exit 1; }

# A studio's own tool finds the package in the moved prefix, links the lens
# library and maps a point there and back; the installed lensbend writes a map.
cmake -S tests/install/consumer -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
cmake --build "$work/consumer" > /dev/null
"$work/consumer/lens_consumer"
s_map=$(cd "$work" && "$prefix/bin/lensbend" map --direction redistort --width 640 --height 360 \
  --distortion 0.1 --quartic -0.02 -o map.exr > /dev/null && echo ok)
[ "$s_map" = ok ] || { echo "install: the installed lensbend map failed" >&2; exit 1; }

# The package of that tree.
(cd build && cpack > /dev/null)
package=$(ls build/quLensBend-*-Linux-*.tar.gz)
# Listed once: grep -q stops reading early, which would fail tar (SIGPIPE).
contents=$(tar -tzf "$package")
for f in '/shaders/quLensBend.so' '/bin/lensbend' '/lib/python3/dist-packages/qulensbend\..*\.so'; do
  grep -q "$f\$" <<< "$contents" || { echo "install: $f missing from $package" >&2; exit 1; }
done
echo "install: $package; stage: $(( $(date +%s) - start )) s"
