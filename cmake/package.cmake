# The Windows package for modders, made by CPack as a ZIP:
#   cmake --build --preset mingw --target package
# gives quindral-<version>-win32.zip:
#   quindral.dll                  the module, at the top
#   User guide.txt                the README's guide for modders
#   LICENSE.txt                   the project's licence (MIT)
#   tools\quindral-check.exe      the folder checker
#   tools\quindral-convert.exe    the picture converter (GPL-3.0-or-later)
#   tools\runner\                 quindral-run.exe with the simulated hosts it
#                                 needs (tremix.dll, parvex.dll: never for a
#                                 game's loader folder; they refuse to load
#                                 into any program but the runner)
#   sample\GDB\balls\...          the sample catalogue
#   licences\                     the licence of every library linked
#   source\                       the corresponding source of the converter:
#                                 the project's and libimagequant's

install(TARGETS quindral RUNTIME DESTINATION .)
install(TARGETS quindral-check quindral-convert RUNTIME DESTINATION tools)
install(TARGETS quindral-run tremix parvex RUNTIME DESTINATION tools/runner)
install(FILES ${PROJECT_SOURCE_DIR}/resources/package/runner-README.txt DESTINATION tools/runner
        RENAME "README - not for the game.txt")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/loader/ DESTINATION sample)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

# The user guide: the README's sections for modders, with Windows line ends.
set(guide ${CMAKE_BINARY_DIR}/package/User\ guide.txt)
add_custom_command(
  OUTPUT ${guide}
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/user_guide.py ${PROJECT_SOURCE_DIR}/README.md ${guide}
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/scripts/user_guide.py
  COMMENT "User guide for the package")
add_custom_target(quindral_user_guide ALL DEPENDS ${guide})
install(FILES ${guide} DESTINATION .)

# The licences of every library the programs link, as Debian ships them.
set(licence_files
  "zlib.txt=/usr/share/doc/libz-mingw-w64/copyright"
  "libpng.txt=${QUINDRAL_LIBPNG_SOURCE_DIR}/LICENSE"
  "SimpleIni.txt=/usr/share/doc/libsimpleini-dev/copyright"
  "libimagequant.txt=${QUINDRAL_LIBIMAGEQUANT_SOURCE_DIR}/COPYRIGHT"
  "GPL-3.0.txt=/usr/share/common-licenses/GPL-3"
  "stb.txt=/usr/share/doc/libstb-dev/copyright"
  "DejaVu fonts.txt=/usr/share/doc/fonts-dejavu-core/copyright"
  "GCC runtime (libgcc, libstdc++).txt=/usr/share/doc/gcc-mingw-w64-base/copyright"
  "mingw-w64 runtime.txt=/usr/share/doc/mingw-w64-common/copyright")
foreach(item IN LISTS licence_files)
  string(REPLACE "=" ";" pair "${item}")
  list(GET pair 0 name)
  list(GET pair 1 file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "licence of the package not found: ${file} (run scripts/setup.sh)")
  endif()
  install(FILES "${file}" DESTINATION licences RENAME "${name}")
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/package/licences-README.txt DESTINATION licences RENAME README.txt)

# The corresponding source of quindral-convert.exe (GPL-3.0-or-later): the
# project's committed source and the libimagequant source it was built from,
# archived when the package is made.
get_filename_component(liq_name ${QUINDRAL_LIBIMAGEQUANT_SOURCE_DIR} NAME)
get_filename_component(liq_parent ${QUINDRAL_LIBIMAGEQUANT_SOURCE_DIR} DIRECTORY)
install(CODE "
  file(MAKE_DIRECTORY \"\${CMAKE_INSTALL_PREFIX}/source\")
  execute_process(COMMAND git -C \"${PROJECT_SOURCE_DIR}\" archive --format=tar.gz
                          --prefix=quindral-${PROJECT_VERSION}/
                          -o \"\${CMAKE_INSTALL_PREFIX}/source/quindral-${PROJECT_VERSION}-source.tar.gz\" HEAD
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR \"the project's source archive could not be made (git archive)\")
  endif()
  execute_process(COMMAND \"${CMAKE_COMMAND}\" -E chdir \"${liq_parent}\" \"${CMAKE_COMMAND}\" -E tar czf
                          \"\${CMAKE_INSTALL_PREFIX}/source/${liq_name}-debian-source.tar.gz\" ${liq_name}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR \"libimagequant's source archive could not be made\")
  endif()")

set(CPACK_GENERATOR ZIP)
# The programs without their symbol tables (the built ones keep them).
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_NAME quindral)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME quindral-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
