# Shared compile settings and helpers for libraries, tests and benchmarks.

add_library(sayvo_options INTERFACE)
target_compile_options(sayvo_options INTERFACE -Wall -Wextra)
if(SAYVO_WERROR)
  target_compile_options(sayvo_options INTERFACE -Werror)
endif()
target_compile_definitions(sayvo_options INTERFACE
  QT_NO_KEYWORDS QT_DISABLE_DEPRECATED_BEFORE=0x060000)
if(SAYVO_SANITIZE)
  target_compile_options(sayvo_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(sayvo_options INTERFACE -fsanitize=address,undefined)
endif()

# The linker: the many test executables link much faster with lld or mold than with ld.bfd.
# SAYVO_LINKER names one (lld, mold, gold, or "system" for the compiler's default); left
# empty, the first of mold, lld and gold the compiler accepts.
set(SAYVO_LINKER "" CACHE STRING "Linker passed as -fuse-ld= (empty: the fastest one found)")
include(CheckLinkerFlag)
set(sayvo_linker "${SAYVO_LINKER}")
if(NOT sayvo_linker)
  foreach(candidate mold lld gold)
    check_linker_flag(CXX -fuse-ld=${candidate} SAYVO_HAVE_LD_${candidate})
    if(SAYVO_HAVE_LD_${candidate})
      set(sayvo_linker ${candidate})
      break()
    endif()
  endforeach()
endif()
if(sayvo_linker AND NOT sayvo_linker STREQUAL "system")
  add_link_options(-fuse-ld=${sayvo_linker})
endif()

# Precompiled headers: one for the libraries, one for the test and benchmark programs (they
# differ in -fPIC and -fPIE, which a compiled header must match), each compiled once and
# reused by every target of its kind through sayvo_use_pch. The compiler checks that the
# macros a compiled header looked at are defined alike where it is used, so the headers hold
# only what no target's own definitions change (see cmake/pch/).
option(SAYVO_PCH "Precompile the Qt, QCoro and standard headers the sources share" ON)
if(SAYVO_PCH)
  # A compiled header the compiler refuses is silently parsed as text: say so, without
  # failing the build over it.
  target_compile_options(sayvo_options INTERFACE
    $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Winvalid-pch -Wno-error=invalid-pch>)
  # libpulse's and AT-SPI's flags define _REENTRANT, which the C library headers look at: the
  # same everywhere, the one compiled header serves those sources too. It changes nothing else,
  # as glibc ignores it where _GNU_SOURCE is defined, which g++ always does.
  target_compile_definitions(sayvo_options INTERFACE _REENTRANT)
  add_library(sayvo_pch_library STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/pch_library.cpp)
  target_link_libraries(sayvo_pch_library PRIVATE sayvo_options Qt6::Core QCoro6::Core)
  target_precompile_headers(sayvo_pch_library PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/pch/SayvoPch.h>)
  add_executable(sayvo_pch_program EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/pch/pch_program.cpp)
  target_link_libraries(sayvo_pch_program PRIVATE sayvo_options Qt6::Core QCoro6::Core)
  target_precompile_headers(sayvo_pch_program PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/pch/SayvoProgramPch.h>)
  # Neither declares a QObject: no moc pass, no moc translation unit to compile.
  set_target_properties(sayvo_pch_library sayvo_pch_program PROPERTIES AUTOMOC OFF)
endif()

# Unity builds: each library's sources compiled in batches, one translation unit per batch, so
# the headers they share are parsed and their inline code compiled once per batch instead of once
# per file. CI turns it on (it builds from scratch twice); it is off by default, where an edit
# should recompile its own file alone. A source that cannot share a translation unit with its
# neighbours (names of the same spelling at file scope) says so with SKIP_UNITY_BUILD_INCLUSION.
option(SAYVO_UNITY "Compile each library's sources in unity batches" OFF)
set(SAYVO_UNITY_BATCH 8 CACHE STRING "Sources per unity translation unit")
function(sayvo_use_unity target)
  if(SAYVO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SAYVO_UNITY_BATCH})
    # g++ takes a source the batch includes for a header, and a coroutine frame holding a type of
    # that source's unnamed namespace for a header's type with internal linkage. Every build
    # without unity batches still gives the warning.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# sayvo_use_pch(TARGET library|program): TARGET's C++ sources start from that kind's compiled
# header. It links what the header includes (Qt Core and QCoro): the compiler reads the header
# as text where it cannot use the compiled one.
function(sayvo_use_pch target kind)
  if(SAYVO_PCH)
    target_link_libraries(${target} PRIVATE Qt6::Core QCoro6::Core)
    target_precompile_headers(${target} REUSE_FROM sayvo_pch_${kind})
    if(kind STREQUAL "program")
      # A program's moc translation unit is nearly always empty (a test's class is moc'd into
      # its own source), and loading the compiled header costs each one seconds for nothing.
      set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endif()
endfunction()

# sayvo_library(NAME SOURCES ... [DEPS ...]): one static library per source folder, its files
# listed by hand so the list says what the area holds.
function(sayvo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC sayvo_options ${ARG_DEPS})
  sayvo_use_pch(${name} library)
  sayvo_use_unity(${name})
endfunction()

# sayvo_test(NAME SOURCES ... [LIBS ...] [LOCKS ...] [LABELS ...] [TIMEOUT s]):
# one Qt Test executable run by CTest. LOCKS name shared resources of the test
# environment (x11, clipboard, pulse, keyring, a11y) so parallel runs stay deterministic.
# A test's own classes are read by moc from their file alone. AUTOMOC would hand moc the
# target's include paths, and moc then reads every Qt and project header the test includes:
# seconds per test, for nothing, as a test class needs no macro from those headers (the
# output is the same). A source `x.cpp` with a class gets `x.moc` (it includes "x.moc"); a
# header `x.h` among the sources gets moc_x.cpp compiled in.
function(sayvo_test_moc target)
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  set(moc_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE)
    file(STRINGS ${path} classes REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
    if(NOT classes)
      continue()
    endif()
    get_filename_component(base ${source} NAME_WE)
    get_filename_component(extension ${source} LAST_EXT)
    if(extension STREQUAL ".h")
      set(out ${moc_dir}/moc_${base}.cpp)
      set(include_option "-f${path}")
    else()
      set(out ${moc_dir}/${base}.moc)
      set(include_option "")
    endif()
    add_custom_command(OUTPUT ${out}
      COMMAND Qt6::moc ${include_option} -o ${out} ${path}
      DEPENDS ${path} Qt6::moc
      COMMENT "Moc ${source} for ${target}"
      VERBATIM)
    target_sources(${target} PRIVATE ${out})
    if(NOT extension STREQUAL ".h")
      set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS ${out})
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${moc_dir})
endfunction()

function(sayvo_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LOCKS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE sayvo_options sayvo_testsupport Qt6::Test ${ARG_LIBS})
  sayvo_use_pch(${name} program)
  sayvo_test_moc(${name} ${ARG_SOURCES})
  add_test(NAME ${name} COMMAND ${name})
  # Tests that need a real X server say so with the x11 lock; the rest draw offscreen.
  if("x11" IN_LIST ARG_LOCKS)
    set(platform xcb)
  else()
    set(platform offscreen)
  endif()
  set(env "QT_QPA_PLATFORM=${platform}"
    "SAYVO_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "SAYVO_BINARY_DIR=${PROJECT_BINARY_DIR}"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "ASAN_OPTIONS=detect_leaks=1:detect_odr_violation=0:new_delete_type_mismatch=0")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  if(ARG_LOCKS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_LOCKS}")
  endif()
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 120)
  endif()
endfunction()

# sayvo_bench(NAME SOURCES ... [LIBS ...]): a program that prints `metric: value` lines.
function(sayvo_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE sayvo_options ${ARG_LIBS})
  sayvo_use_pch(${name} program)
  set_property(GLOBAL APPEND PROPERTY SAYVO_BENCHES ${name})
endfunction()
