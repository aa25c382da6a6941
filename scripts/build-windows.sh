#!/usr/bin/env bash
# Cross-compiles tessivo for 64-bit Windows with mingw-w64: the program, the WebView2
# loader beside it and a zip of the two. The build tree also holds the tests that
# scripts/test-windows.sh builds and runs under Wine.
#
#   scripts/build-windows.sh [build-dir]        (default: build-win)
#
# Fetches into the build tree, never into the source tree: the WebView2 SDK (the NuGet
# package Microsoft.Web.WebView2, with dotnet) and Brotli's Debian source package (with
# apt-get, through a private configuration; the system's own is left untouched).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-win}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"

webview2_version=1.0.3179.45

step() { echo "--- $*"; }

# A tessivo-pack for this machine: the Windows build packs the page with it.
native="$build/native-tools"
step "tessivo-pack for the build machine"
if [ ! -f "$native/build.ninja" ]; then
  cmake -S . -B "$native" -G Ninja -DTESSIVO_BACKEND=none -DTESSIVO_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$native" --target tessivo-pack

# The WebView2 SDK: a project file that only downloads the package.
sdk_root="$build/webview2"
sdk="$sdk_root/packages/microsoft.web.webview2/$webview2_version"
if [ ! -f "$sdk/build/native/include/WebView2.h" ]; then
  step "WebView2 SDK $webview2_version from NuGet"
  mkdir -p "$sdk_root"
  framework="net$(dotnet --version | cut -d. -f1).0"
  cat >"$sdk_root/webview2-sdk.proj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>$framework</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Web.WebView2" Version="[$webview2_version]" />
  </ItemGroup>
</Project>
PROJECT
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
    dotnet restore "$sdk_root/webview2-sdk.proj" --packages "$sdk_root/packages"
fi

# Brotli: Debian has no mingw build of it, so the build compiles Debian's source.
brotli_root="$build/brotli"
if [ ! -f "$brotli_root/source/c/include/brotli/decode.h" ]; then
  step "Brotli's Debian source package"
  apt_dir="$build/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" "$brotli_root"
  # The deb-src twins of the system's Debian sources: the same mirrors and suites.
  : >"$apt_dir/sources.list"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$apt_dir/sources.list.d/debian.sources"
  elif [ -f /etc/apt/sources.list ]; then
    sed -n -E 's/^deb[[:space:]]+(.*debian.*)/deb-src \1/p' /etc/apt/sources.list >"$apt_dir/sources.list"
  else
    echo "build-windows.sh: no Debian sources in /etc/apt to take the mirror from" >&2
    exit 1
  fi
  apt_options=(
    -o Dir::Etc::SourceList="$apt_dir/sources.list"
    -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
    -o Dir::State::Lists="$apt_dir/lists"
    -o Dir::Cache="$apt_dir/cache"
    -o APT::Sandbox::User="$(id -un)"
  )
  apt-get "${apt_options[@]}" -qq update
  # The newest version the mirror serves: a suite may list a version whose files the
  # mirror does not carry.
  fetched=""
  for version in $(apt-cache "${apt_options[@]}" showsrc brotli | sed -n 's/^Version: //p' | sort -V -r -u); do
    rm -rf "$brotli_root"/brotli_* "$brotli_root/source"
    if (cd "$brotli_root" && apt-get "${apt_options[@]}" -qq source --download-only "brotli=$version"); then
      fetched="$version"
      break
    fi
    echo "build-windows.sh: brotli $version cannot be fetched; trying an older version" >&2
  done
  if [ -z "$fetched" ]; then
    echo "build-windows.sh: no version of Brotli's source package could be fetched" >&2
    exit 1
  fi
  echo "Brotli $fetched"
  dpkg-source --no-check -x "$brotli_root"/brotli_*.dsc "$brotli_root/source" >/dev/null
fi

step "tessivo for Windows"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja \
    --toolchain "$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DTESSIVO_BACKEND=win32 \
    -DTESSIVO_PACK_EXECUTABLE="$native/host/tessivo-pack" \
    -DTESSIVO_WEBVIEW2_SDK_DIR="$sdk" \
    -DTESSIVO_BROTLI_SOURCE_DIR="$brotli_root/source"
fi
cmake --build "$build" --target tessivo-windows-zip
echo "built $build/tessivo.exe and $(ls "$build"/tessivo-*-windows-x64.zip)"

# The installer (packaging/windows), built with NSIS.
step "the installer"
cmake --build "$build" --target tessivo-windows-installer
echo "built $(ls "$build"/tessivo-*-setup.exe)"
