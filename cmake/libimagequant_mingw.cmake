# libimagequant for the Windows build of quindral-convert. Debian ships none
# for mingw, so the seven C files of its source package (the C library, 2.x;
# QUINDRAL_LIBIMAGEQUANT_SOURCE_DIR, from scripts/fetch_libimagequant_source.sh)
# are compiled at build time with the same toolchain into a static library.
# Without SSE and OpenMP, as Debian builds it for i386.
set(QUINDRAL_LIBIMAGEQUANT_SOURCE_DIR "" CACHE PATH
    "Unpacked libimagequant source tree, as printed by scripts/fetch_libimagequant_source.sh")
if(NOT QUINDRAL_LIBIMAGEQUANT_SOURCE_DIR OR NOT EXISTS "${QUINDRAL_LIBIMAGEQUANT_SOURCE_DIR}/libimagequant.c")
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch_libimagequant_source.sh
                  OUTPUT_VARIABLE liq_source_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE liq_source_result)
  if(NOT liq_source_result EQUAL 0 OR NOT EXISTS "${liq_source_dir}/libimagequant.c")
    message(FATAL_ERROR "libimagequant source not available: run scripts/setup.sh "
                        "(or scripts/fetch_libimagequant_source.sh)")
  endif()
  set(QUINDRAL_LIBIMAGEQUANT_SOURCE_DIR "${liq_source_dir}" CACHE PATH
      "Unpacked libimagequant source tree, as printed by scripts/fetch_libimagequant_source.sh" FORCE)
endif()

set(liq_dir ${QUINDRAL_LIBIMAGEQUANT_SOURCE_DIR})
add_library(quindral_imagequant_mingw STATIC
  ${liq_dir}/libimagequant.c
  ${liq_dir}/blur.c
  ${liq_dir}/kmeans.c
  ${liq_dir}/mediancut.c
  ${liq_dir}/mempool.c
  ${liq_dir}/nearest.c
  ${liq_dir}/pam.c
)
set_target_properties(quindral_imagequant_mingw PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_definitions(quindral_imagequant_mingw PRIVATE USE_SSE=0 NDEBUG)
# Its symbols' visibility attributes mean nothing in a Windows static library.
target_compile_options(quindral_imagequant_mingw PRIVATE -Wno-attributes)
target_include_directories(quindral_imagequant_mingw SYSTEM PUBLIC ${liq_dir})
