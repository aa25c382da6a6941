# Debian ships no mingw build of Brotli, so a Windows build compiles the library from
# Debian's own source package (scripts/build-windows.sh fetches it into the build tree).
# The result stands in for the pkg-config target that the native build uses.

set(TESSIVO_BROTLI_SOURCE_DIR "" CACHE PATH "Brotli's unpacked source tree (the folder holding c/)")
if(NOT EXISTS "${TESSIVO_BROTLI_SOURCE_DIR}/c/include/brotli/decode.h")
  message(FATAL_ERROR "TESSIVO_BROTLI_SOURCE_DIR must name Brotli's source tree; "
                      "scripts/build-windows.sh fetches it (got '${TESSIVO_BROTLI_SOURCE_DIR}')")
endif()

enable_language(C)
set(brotli_c ${TESSIVO_BROTLI_SOURCE_DIR}/c)
file(GLOB brotli_sources ${brotli_c}/common/*.c ${brotli_c}/dec/*.c ${brotli_c}/enc/*.c)
add_library(tessivo_brotli STATIC ${brotli_sources})
target_include_directories(tessivo_brotli SYSTEM PUBLIC ${brotli_c}/include)
set_target_properties(tessivo_brotli PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE OFF)
target_compile_definitions(tessivo_brotli PRIVATE BROTLI_HAVE_LOG2=1)
target_compile_options(tessivo_brotli PRIVATE -w)
add_library(PkgConfig::BROTLI ALIAS tessivo_brotli)
