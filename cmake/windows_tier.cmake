# The Windows tier: the real quindral.dll, the simulated hosts built as
# tremix.dll and parvex.dll, and the test programs, run under Wine by CTest.

# Every program and DLL of the build in one folder, so that the Windows
# loader finds the hosts next to the programs that import them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# No run-time DLLs of the compiler to carry around.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -static -static-libgcc -static-libstdc++")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " -static-libgcc -static-libstdc++")

# GoogleTest: the compiler's win32 thread model has no std::mutex, which
# GoogleTest uses for one class of its own; cmake/gtest-mingw provides that
# class over a Windows event.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
function(quindral_gtest_for_windows)
  target_compile_options(gtest PUBLIC "SHELL:-iquote ${PROJECT_SOURCE_DIR}/cmake/gtest-mingw")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quindral_gtest_for_windows)

# Can this machine run 32-bit programs at all? Wine needs it.
execute_process(COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/can_run_32bit.sh
                OUTPUT_VARIABLE QUINDRAL_32BIT_REASON OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE can_run_32bit)
find_program(QUINDRAL_WINE NAMES wine)
find_program(QUINDRAL_WINESERVER NAMES wineserver)
if(NOT can_run_32bit EQUAL 0)
  set(QUINDRAL_WINDOWS_TIER OFF)
  set(QUINDRAL_WINDOWS_TIER_SKIPPED "this machine cannot run 32-bit programs (${QUINDRAL_32BIT_REASON})")
elseif(NOT QUINDRAL_WINE OR NOT QUINDRAL_WINESERVER)
  set(QUINDRAL_WINDOWS_TIER OFF)
  set(QUINDRAL_WINDOWS_TIER_SKIPPED "Wine is not installed (scripts/setup.sh installs it)")
else()
  set(QUINDRAL_WINDOWS_TIER ON)
endif()

if(QUINDRAL_WINDOWS_TIER)
  # A Wine prefix of the build's own, a Western locale (ANSI code page 1252),
  # and no debug chatter.
  set(QUINDRAL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                  WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

  # One Wine server for the whole tier: started (and the prefix made) before
  # the first test, stopped after the last.
  add_test(NAME windows.wine_start COMMAND ${CMAKE_BINARY_DIR}/wine-run --start)
  add_test(NAME windows.wine_stop COMMAND ${CMAKE_BINARY_DIR}/wine-run --stop)
  set_tests_properties(windows.wine_start PROPERTIES FIXTURES_SETUP wine LABELS windows)
  set_tests_properties(windows.wine_stop PROPERTIES FIXTURES_CLEANUP wine LABELS windows)
else()
  message(STATUS "Windows tier skipped: ${QUINDRAL_WINDOWS_TIER_SKIPPED}")
  add_test(NAME windows.skipped COMMAND ${CMAKE_COMMAND} -E echo "Windows tier skipped: ${QUINDRAL_WINDOWS_TIER_SKIPPED}")
  set_tests_properties(windows.skipped PROPERTIES LABELS windows SKIP_REGULAR_EXPRESSION "skipped")
endif()

# Programs that drive the simulated game are linked at 0x00400000 with a
# section of uninitialised data right after their headers that spans the
# game's addresses (under Wine they cannot be had otherwise: Wine's own heaps
# sit there). The linker script is the toolchain's default with that section
# put in front of .text.
set(QUINDRAL_GAME_IMAGE_SCRIPT ${CMAKE_BINARY_DIR}/game_image.ld)
execute_process(COMMAND ${CMAKE_LINKER} --verbose OUTPUT_VARIABLE linker_help RESULT_VARIABLE linker_result)
string(REGEX MATCH "==================================================\n(.*)\n==================================================" script "${linker_help}")
set(script "${CMAKE_MATCH_1}")
set(text_line "  .text  __image_base__ + ( __section_alignment__ < 0x1000 ? . : __section_alignment__ ) :")
string(FIND "${script}" "${text_line}" text_at)
if(NOT linker_result EQUAL 0 OR text_at EQUAL -1)
  message(FATAL_ERROR "cannot derive the game image's linker script from ${CMAKE_LINKER} --verbose")
endif()
string(REPLACE "${text_line}"
               "  .game  __image_base__ + ( __section_alignment__ < 0x1000 ? . : __section_alignment__ ) :\n  {\n    *(.game)\n  }\n  .text BLOCK(__section_alignment__) :"
               script "${script}")
file(CONFIGURE OUTPUT ${QUINDRAL_GAME_IMAGE_SCRIPT} CONTENT "${script}")

function(quindral_game_image target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/sim/game/game_image.S)
  target_link_options(${target} PRIVATE -Wl,--image-base=0x400000 -Wl,--disable-dynamicbase
                                        "-Wl,-T,${QUINDRAL_GAME_IMAGE_SCRIPT}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QUINDRAL_GAME_IMAGE_SCRIPT})
endfunction()
