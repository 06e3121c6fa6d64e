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

# sayvo_library(NAME SOURCES ... [DEPS ...]): one static library per source folder, its files
# listed by hand so the list says what the area holds.
function(sayvo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC sayvo_options ${ARG_DEPS})
endfunction()

# sayvo_test(NAME SOURCES ... [LIBS ...] [LOCKS ...] [LABELS ...] [TIMEOUT s]):
# one Qt Test executable run by CTest. LOCKS name shared resources of the test
# environment (x11, clipboard, pulse, keyring, a11y) so parallel runs stay deterministic.
function(sayvo_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LOCKS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE sayvo_options sayvo_testsupport Qt6::Test ${ARG_LIBS})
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
  set_property(GLOBAL APPEND PROPERTY SAYVO_BENCHES ${name})
endfunction()
