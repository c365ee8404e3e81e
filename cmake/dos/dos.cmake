# RETRACE.COM: the core built as a real DOS program, with the DOS provision of
# platform.h (src/platform/dos). g++ -m16 emits 386 code for 16-bit real mode;
# each source goes through compile16.sh (assembly, addr32 pass, check) and
# link16.sh puts the objects into one 64 KiB .COM segment.
#
# Targets: retrace_dos (RETRACE.COM next to retrace), retrace_dos_release
# (RETRACE.ZIP next to it, installed in share/retrace/dos) and retrace_dos_checks
# (the test programs of tests/dos), both after retrace_dos_objects, the one
# target that compiles every object. Tests: dos_platform, dos_demo and dos_make_build, label
# "dos", run in dosbox; skipped when dosbox cannot be had.

set(RETRACE_DOS_DEFAULT ON)
if(RETRACE_SANITIZE OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(RETRACE_DOS_DEFAULT OFF)
endif()
option(RETRACE_DOS "Build RETRACE.COM, the DOS program, and its dosbox tests" ${RETRACE_DOS_DEFAULT})
if(NOT RETRACE_DOS)
  return()
endif()

# The source tree, found from this file, so that a project of its own can
# include it too (tests/dos/make_build).
get_filename_component(DOS_ROOT ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
set(DOS_DIR ${DOS_ROOT}/src/platform/dos)
find_program(DOS_AS NAMES as)
find_program(DOS_LD NAMES ld.bfd ld)
find_program(DOS_OBJDUMP NAMES objdump)
find_program(DOS_OBJCOPY NAMES objcopy)

# -O3 rather than -Os: a picture (ShowFrame's unpacking through a table of
# 64-bit words, then the copy) takes about 850,000 instructions at -Os and
# 350,000 at -O3, which decides whether it is done before the VGA starts
# scanning the next frame. The .COM stays well inside its 64 KiB.
set(DOS_CXX_FLAGS
  -m16 -march=i386 -O3 -std=c++20
  -ffreestanding -nostdinc++ -isystem ${DOS_DIR}/include -I${DOS_ROOT}/src
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-pic -fno-pie
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -fcf-protection=none
  -fomit-frame-pointer -mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections
  -Wall -Wextra)
if(RETRACE_WERROR)
  list(APPEND DOS_CXX_FLAGS -Werror)
endif()

# Can this compiler and binutils make 16-bit code? (Debian's g++ can.)
set(DOS_PROBE ${CMAKE_BINARY_DIR}/dos/probe.cpp)
file(WRITE ${DOS_PROBE} "#include <cstdint>\nuint32_t f(uint32_t x) { return x + 1; }\n")
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} ${DOS_CXX_FLAGS} -S ${DOS_PROBE} -o ${CMAKE_BINARY_DIR}/dos/probe.s
  RESULT_VARIABLE DOS_PROBE_RESULT OUTPUT_QUIET ERROR_QUIET)
if(NOT DOS_PROBE_RESULT EQUAL 0 OR NOT DOS_AS OR NOT DOS_LD OR NOT DOS_OBJDUMP OR NOT DOS_OBJCOPY)
  message(STATUS "RETRACE.COM: not built (needs g++ -m16 and GNU binutils)")
  return()
endif()

# One object per source, shared by every program that uses it. The commands
# are driven by retrace_dos_objects alone: the programs' targets wait for it,
# so no two targets compile one object at once (generators such as Make give
# each target that depends on an output its own copy of the rule).
function(retrace_dos_object source out_object)
  file(RELATIVE_PATH relative ${DOS_ROOT} ${source})
  set(object ${CMAKE_BINARY_DIR}/dos/obj/${relative}.o)
  get_property(known GLOBAL PROPERTY RETRACE_DOS_OBJECTS)
  if(NOT object IN_LIST known)
    set_property(GLOBAL APPEND PROPERTY RETRACE_DOS_OBJECTS ${object})
    get_filename_component(directory ${object} DIRECTORY)
    file(MAKE_DIRECTORY ${directory})
    add_custom_command(OUTPUT ${object}
      COMMAND sh ${DOS_ROOT}/cmake/dos/compile16.sh
              ${CMAKE_CXX_COMPILER} ${DOS_AS} ${DOS_OBJDUMP} ${source} ${object} ${object}.d ${DOS_CXX_FLAGS}
      DEPENDS ${source} ${DOS_ROOT}/cmake/dos/compile16.sh
      DEPFILE ${object}.d
      COMMENT "DOS: compiling ${relative}"
      VERBATIM)
  endif()
  set(${out_object} ${object} PARENT_SCOPE)
endfunction()

# retrace_dos_program(OUTPUT.COM source...): the provision's run-time plus the sources.
function(retrace_dos_program output)
  set(objects)
  foreach(source ${DOS_RUNTIME_SOURCES} ${ARGN})
    retrace_dos_object(${source} object)
    list(APPEND objects ${object})
  endforeach()
  add_custom_command(OUTPUT ${output}
    COMMAND sh ${DOS_ROOT}/cmake/dos/link16.sh ${DOS_LD} ${DOS_OBJCOPY} ${DOS_DIR}/dos.ld ${output} ${objects}
    DEPENDS ${objects} ${DOS_DIR}/dos.ld ${DOS_ROOT}/cmake/dos/link16.sh
    COMMENT "DOS: linking ${output}"
    VERBATIM)
endfunction()

# The provision without a program entry; main.cpp is the demo's.
file(GLOB DOS_RUNTIME_SOURCES CONFIGURE_DEPENDS ${DOS_DIR}/*.cpp)
list(REMOVE_ITEM DOS_RUNTIME_SOURCES ${DOS_DIR}/main.cpp)
file(GLOB DOS_CORE_SOURCES CONFIGURE_DEPENDS
  ${DOS_ROOT}/src/demo/*.cpp ${DOS_ROOT}/src/card/*.cpp ${DOS_ROOT}/src/player/*.cpp)

set(RETRACE_COM ${CMAKE_BINARY_DIR}/RETRACE.COM)
retrace_dos_program(${RETRACE_COM} ${DOS_CORE_SOURCES} ${DOS_DIR}/main.cpp)
add_custom_target(retrace_dos ALL DEPENDS ${RETRACE_COM})

# RETRACE.ZIP, the DOS release: the program, the bundled frame files and
# module under their DOS names, and README.TXT (ASCII, CRLF). Fixed times in
# the archive, so that the same build makes the same bytes.
# Made where the bundled assets are (not in the DOS programs' own project).
if(TARGET retrace_assets)
  set(DOS_RELEASE_DIR ${CMAKE_BINARY_DIR}/dos/release)
  set(RETRACE_ZIP ${CMAKE_BINARY_DIR}/RETRACE.ZIP)
  configure_file(${DOS_ROOT}/cmake/dos/README.TXT.in ${CMAKE_BINARY_DIR}/dos/README.TXT @ONLY NEWLINE_STYLE CRLF)
  set(DOS_RELEASE_FILES RETRACE.COM ${RETRACE_FRAME_FILES} MERVOLAN.MOD README.TXT)
  list(TRANSFORM RETRACE_FRAME_FILES PREPEND ${RETRACE_ASSETS_DIR}/ OUTPUT_VARIABLE DOS_FRAME_FILES)
  add_custom_command(OUTPUT ${RETRACE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${DOS_RELEASE_DIR}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DOS_RELEASE_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${RETRACE_COM} ${DOS_FRAME_FILES} ${CMAKE_BINARY_DIR}/dos/README.TXT ${DOS_RELEASE_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${RETRACE_ASSETS_DIR}/mervolan.mod ${DOS_RELEASE_DIR}/MERVOLAN.MOD
    COMMAND ${CMAKE_COMMAND} -E chdir ${DOS_RELEASE_DIR}
            ${CMAKE_COMMAND} -E tar cf ${RETRACE_ZIP}.part --format=zip "--mtime=2000-01-01 00:00:00 UTC" ${DOS_RELEASE_FILES}
    COMMAND ${CMAKE_COMMAND} -E rename ${RETRACE_ZIP}.part ${RETRACE_ZIP}
    DEPENDS ${RETRACE_COM} ${DOS_FRAME_FILES} ${RETRACE_ASSETS_DIR}/mervolan.mod ${CMAKE_BINARY_DIR}/dos/README.TXT
    COMMENT "DOS: packing RETRACE.ZIP"
    VERBATIM)
  add_custom_target(retrace_dos_release ALL DEPENDS ${RETRACE_ZIP})
  add_dependencies(retrace_dos_release retrace_dos retrace_assets)
  install(FILES ${RETRACE_ZIP} DESTINATION ${RETRACE_INSTALL_DATADIR}/dos)
endif()

# Test programs of the provision, each one source in tests/dos/programs.
set(DOS_CHECK_PROGRAMS)
file(GLOB DOS_CHECK_SOURCES CONFIGURE_DEPENDS ${DOS_ROOT}/tests/dos/programs/*.cpp)
foreach(source ${DOS_CHECK_SOURCES})
  get_filename_component(stem ${source} NAME_WE)
  string(TOUPPER ${stem} stem)
  set(program ${CMAKE_BINARY_DIR}/dos/${stem}.COM)
  retrace_dos_program(${program} ${source})
  list(APPEND DOS_CHECK_PROGRAMS ${program})
endforeach()
add_custom_target(retrace_dos_checks ALL DEPENDS ${DOS_CHECK_PROGRAMS})

get_property(DOS_OBJECTS GLOBAL PROPERTY RETRACE_DOS_OBJECTS)
add_custom_target(retrace_dos_objects DEPENDS ${DOS_OBJECTS})
add_dependencies(retrace_dos retrace_dos_objects)
add_dependencies(retrace_dos_checks retrace_dos_objects)

if(RETRACE_TESTS)
  add_test(NAME dos_platform
    COMMAND sh ${DOS_ROOT}/tests/dos/platform_check.sh ${CMAKE_BINARY_DIR})
  add_test(NAME dos_demo
    COMMAND sh ${DOS_ROOT}/tests/dos/demo_check.sh ${CMAKE_BINARY_DIR})
  add_test(NAME dos_make_build
    COMMAND sh ${DOS_ROOT}/tests/dos/make_build_check.sh 8)
  set_tests_properties(dos_make_build PROPERTIES LABELS dos SKIP_RETURN_CODE 77 TIMEOUT 600)
  set_tests_properties(dos_platform dos_demo PROPERTIES LABELS dos SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
  set_tests_properties(dos_platform PROPERTIES TIMEOUT 300)
  set_tests_properties(dos_demo PROPERTIES TIMEOUT 900)
endif()
