#!/usr/bin/env bash
# Builds a release with Debian's build flags and makes the Debian package
# build/retrace_VERSION_ARCH.deb: `cmake --install` into a staging folder,
# the man pages and changelog compressed, the copyright file, dependencies
# computed from the binaries by dpkg-shlibdeps, then lintian (no error
# allowed). The last line of output is the package's path.
# Usage: scripts/package.sh [build-dir]   (default build-package)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}

# Debian's build flags, with every hardening feature.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
scripts/setup.sh --packages package --no-build
scripts/setup.sh --packages package "$build" -DCMAKE_BUILD_TYPE=Release -DRETRACE_WERROR=OFF \
  -DRETRACE_SANITIZE=OFF -DRETRACE_TESTS=OFF -DRETRACE_BENCH=OFF -DRETRACE_DOS=ON \
  -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)"
[ -f "$build/RETRACE.ZIP" ] || { echo "package.sh: $build made no RETRACE.ZIP (see RETRACE_DOS)" >&2; exit 1; }

version=$("$build/retrace" --version | sed -n '1s/^retrace //p')
changelog_version=$(sed -n '1s/^retrace (\([^)]*\)).*/\1/p' dist/debian/changelog)
if [ "$version" != "$changelog_version" ]; then
  echo "package.sh: the program is $version, dist/debian/changelog's last entry $changelog_version" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)

work=$build/deb
root=$work/root
rm -rf "$work"
mkdir -p "$root/DEBIAN"
DESTDIR=$PWD/$root cmake --install "$build" --prefix /usr >/dev/null
# Stripped as Debian's own packages are.
strip --remove-section=.comment --remove-section=.note "$root/usr/bin/retrace"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root"/usr/lib/retrace/*.so
doc=$root/usr/share/doc/retrace
install -m 644 dist/debian/copyright "$doc/copyright"
gzip -9n -c dist/debian/changelog > "$doc/changelog.gz"
gzip -9n "$root"/usr/share/man/man1/*.1
find "$root" -type d -exec chmod 755 {} +
find "$root" -type f -exec chmod go-w {} +
chmod 644 "$root"/usr/lib/retrace/*.so

# dpkg-shlibdeps reads the package's name from a debian/control.
mkdir -p "$work/debian"
printf 'Source: retrace\n\nPackage: retrace\nArchitecture: any\n' > "$work/debian/control"
# The program and every module it loads (lib/retrace/).
binaries=(-eroot/usr/bin/retrace)
for module in "$root"/usr/lib/retrace/*.so; do binaries+=("-eroot/usr/lib/retrace/${module##*/}"); done
depends=$(cd "$work" && dpkg-shlibdeps -O --warnings=1 "${binaries[@]}" | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
# The maintainer signs the changelog's last entry; RETRACE_MAINTAINER names another.
maintainer=${RETRACE_MAINTAINER:-$(sed -n 's/^ -- \(.*>\)  .*/\1/p' dist/debian/changelog | head -n 1)}
[ -n "$maintainer" ] || { echo "package.sh: no maintainer in dist/debian/changelog" >&2; exit 1; }
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" -e "s|@MAINTAINER@|$maintainer|" \
  dist/debian/control.in > "$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

mkdir -p build
deb=build/retrace_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb.part" >/dev/null
mv "$deb.part" "$deb"
echo "package.sh: lintian $deb"
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "$deb"
