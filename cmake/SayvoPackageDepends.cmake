# Run by CPack on the staged tree, before it makes the .deb: the shared libraries the
# program and the note encoder module link, as package dependencies found by
# dpkg-shlibdeps, put before the packages of CPACK_DEBIAN_PACKAGE_DEPENDS.
#
# CPack's own run of dpkg-shlibdeps (CPACK_DEBIAN_PACKAGE_SHLIBDEPS) is not used: with it,
# CPack takes any shared object in a folder of /usr/lib for a public library and adds
# postinst and postrm scripts that run ldconfig. The module is private to the program, in
# lib/sayvo where the loader never looks, so the package needs no maintainer scripts at all.

set(staged "${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB_RECURSE staged_files LIST_DIRECTORIES false "${staged}/*")
set(elf_files)
foreach(path IN LISTS staged_files)
  if(NOT IS_SYMLINK "${path}")
    file(READ "${path}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elf_files "${path}")
    endif()
  endif()
endforeach()
if(NOT elf_files)
  message(FATAL_ERROR "SayvoPackageDepends: no program in ${staged}")
endif()

# dpkg-shlibdeps runs in a source package's folder: an empty debian/control stands for one.
set(work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(REMOVE_RECURSE "${work}")
file(WRITE "${work}/debian/control" "")
execute_process(COMMAND dpkg-shlibdeps -O ${elf_files}
  WORKING_DIRECTORY "${work}"
  OUTPUT_VARIABLE substvars ERROR_VARIABLE errors RESULT_VARIABLE result
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0 OR NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "SayvoPackageDepends: dpkg-shlibdeps ${elf_files} failed (${result}):\n"
    "${errors}${substvars}")
endif()
if(CPACK_DEBIAN_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}, ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
