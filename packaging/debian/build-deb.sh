#!/usr/bin/env bash
# Builds the Debian package from a built tree: <build>/tessivo_<version>-1_<arch>.deb
#
#   packaging/debian/build-deb.sh [build-dir]        (default: build)
#
# The files come from the build's own install rules (cmake --install, stripped); this
# script adds what only a Debian package has (copyright, changelog, lintian overrides,
# md5sums, the control file with the dependencies dpkg-shlibdeps computes) and packs it
# with dpkg-deb. The package's file dates are the changelog entry's, so the same tree
# gives the same package.
set -euo pipefail
cd "$(dirname "$0")/../.."
here=packaging/debian
build="$(cd "${1:-build}" && pwd)"
umask 022

version="$(sed -n -E 's/^project\(tessivo VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)"
revision=1
changelog_version="$(dpkg-parsechangelog -l "$here/changelog" -S Version)"
if [ "$changelog_version" != "$version-$revision" ]; then
  echo "build-deb.sh: $here/changelog is at $changelog_version, the program at $version-$revision;" \
       "add a changelog entry for $version-$revision" >&2
  exit 1
fi
architecture="$(dpkg --print-architecture)"
package="$build/tessivo_${version}-${revision}_${architecture}.deb"
SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -l "$here/changelog" -S Timestamp)"
export SOURCE_DATE_EPOCH

# The layout dpkg-shlibdeps expects: the package's files in debian/<package> beside a
# debian/control that names the package.
work="$build/deb"
root="$work/debian/tessivo"
rm -rf "$work"
mkdir -p "$work/debian"
printf 'Source: tessivo\n\nPackage: tessivo\nArchitecture: any\n' >"$work/debian/control"
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
# As dh_strip does: no debugging symbols, and none of the sections only a compiler reads.
strip --remove-section=.comment --remove-section=.note "$root/usr/bin/tessivo"

docs="$root/usr/share/doc/tessivo"
install -d "$docs" "$root/usr/share/lintian/overrides"
install -m 644 "$here/copyright" "$docs/copyright"
gzip -9n -c "$here/changelog" >"$docs/changelog.Debian.gz"
install -m 644 "$here/lintian-overrides" "$root/usr/share/lintian/overrides/tessivo"
find "$root/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +

install -d -m 755 "$root/DEBIAN"
shlibs="$(cd "$work" && dpkg-shlibdeps -O debian/tessivo/usr/bin/tessivo | sed -n 's/^shlibs:Depends=//p')"
if [ -z "$shlibs" ]; then
  echo "build-deb.sh: dpkg-shlibdeps found no libraries in $root/usr/bin/tessivo" >&2
  exit 1
fi

# As dpkg-gencontrol counts: each file in whole KiB, each directory as one.
installed_size="$(find "$root" -mindepth 1 -path "$root/DEBIAN" -prune -o \( -type f -printf '%s\n' \) -o \( ! -type f -printf '1\n' \) |
  awk '{ total += int(($1 + 1023) / 1024) } END { print total }')"
grep -v '^#' "$here/control" |
  sed -e "s/@VERSION@/$version-$revision/" \
      -e "s/@ARCHITECTURE@/$architecture/" \
      -e "s/@INSTALLED_SIZE@/$installed_size/" \
      -e "s/@SHLIBS_DEPENDS@/$shlibs/" >"$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

dpkg-deb --root-owner-group -Zxz --build "$root" "$package" >/dev/null
echo "built $package"
