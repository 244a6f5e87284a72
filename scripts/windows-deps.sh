#!/usr/bin/env bash
# Builds the libraries that Debian ships only for Linux as static mingw-w64 libraries, from
# Debian's own source packages, into build/windows-deps/prefix. A library already built is kept.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
deps="$top/build/windows-deps"
prefix="$deps/prefix"
mkdir -p "$deps/src" "$prefix"
toolchain="$top/cmake/mingw-w64-x86_64.cmake"
jobs=${BRENVALE_JOBS:-$(nproc)}

ensure_deb_src() {
    if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
        for f in /etc/apt/sources.list.d/*.sources; do
            [[ -e "$f" ]] || continue
            sed 's/^Types:.*/Types: deb-src/' "$f" >"/etc/apt/sources.list.d/brenvale-src-$(basename "$f")"
        done
        if [[ -f /etc/apt/sources.list ]]; then
            grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >/etc/apt/sources.list.d/brenvale-src.list || true
        fi
        apt-get update -qq
    fi
}

# fetch NAME SOURCE-SPEC: unpacks Debian's source package once; prints its folder.
fetch() {
    local name=$1 spec=$2
    local dir
    dir=$(find "$deps/src" -maxdepth 1 -type d -name "${name}-*" | head -1)
    if [[ -z "$dir" ]]; then
        ensure_deb_src
        (cd "$deps/src" && apt-get source -qq "$spec" >"$deps/$name-source.log" 2>&1)
        dir=$(find "$deps/src" -maxdepth 1 -type d -name "${name}-*" | head -1)
    fi
    echo "$dir"
}

configure_and_install() {
    local name=$1 source=$2
    shift 2
    cmake -S "$source" -B "$deps/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_FIND_ROOT_PATH="/usr/x86_64-w64-mingw32;$prefix" "$@" >"$deps/$name.log"
}

build_library() {
    local name=$1 stamp="$prefix/.built-$1"
    [[ -f "$stamp" ]] && return 0
    echo "windows-deps: building $name"
    "build_$name"
    touch "$stamp"
}

zlib_flags=(-DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include)

build_brotli() {
    local source
    source=$(fetch brotli brotli/bookworm)
    configure_and_install brotli "$source" -DBROTLI_DISABLE_TESTS=ON
    cmake --build "$deps/build-brotli" -j "$jobs" --target brotlicommon-static brotlidec-static brotlienc-static >>"$deps/brotli.log"
    mkdir -p "$prefix/lib" "$prefix/include"
    cp "$deps/build-brotli"/libbrotli*-static.a "$prefix/lib/"
    cp -r "$source/c/include/brotli" "$prefix/include/"
}

# ISA-L's own makefile builds the static library for mingw-w64 (with Debian's nasm; it asks for
# yasm otherwise); its headers go under isa-l/, where Debian's host package puts them.
build_isal() {
    local source
    source=$(fetch libisal libisal)
    make -C "$source" -f Makefile.unx arch=mingw AS=nasm CC=x86_64-w64-mingw32-gcc-posix \
        AR=x86_64-w64-mingw32-ar -j "$jobs" lib >"$deps/isal.log" 2>&1
    mkdir -p "$prefix/lib" "$prefix/include/isa-l"
    cp "$source/bin/isa-l.a" "$prefix/lib/libisal.a"
    cp "$source"/include/*.h "$prefix/include/isa-l/"
}

build_mbedtls() {
    local source
    source=$(fetch mbedtls mbedtls)
    configure_and_install mbedtls "$source" -DUSE_STATIC_MBEDTLS_LIBRARY=ON -DUSE_SHARED_MBEDTLS_LIBRARY=OFF \
        -DENABLE_PROGRAMS=OFF -DENABLE_TESTING=OFF
    cmake --build "$deps/build-mbedtls" -j "$jobs" --target install >>"$deps/mbedtls.log"
}

build_curl() {
    local source
    source=$(fetch curl curl)
    configure_and_install curl "$source" "${zlib_flags[@]}" -DCURL_USE_MBEDTLS=ON -DCURL_USE_SCHANNEL=OFF \
        -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=OFF -DHTTP_ONLY=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
        -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF \
        -DCURL_USE_LIBSSH2=OFF -DCURL_USE_GSSAPI=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
        -DMBEDTLS_INCLUDE_DIRS="$prefix/include" -DMBEDTLS_LIBRARY="$prefix/lib/libmbedtls.a" \
        -DMBEDX509_LIBRARY="$prefix/lib/libmbedx509.a" -DMBEDCRYPTO_LIBRARY="$prefix/lib/libmbedcrypto.a"
    cmake --build "$deps/build-curl" -j "$jobs" --target install >>"$deps/curl.log"
}

for library in "${@:-brotli isal mbedtls curl}"; do
    for one in $library; do build_library "$one"; done
done
