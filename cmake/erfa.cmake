# ERFA, the IAU's SOFA routines in C, for the Sun and the Moon: the target
# ct_erfa. On Linux Debian's liberfa-dev (through pkg-config); for Windows it is
# built here from Debian's source package, which tools/windows-build.sh unpacks.
if(TARGET ct_erfa)
  return()
endif()
if(WIN32)
  set(CT_ERFA_SOURCE_DIR "" CACHE PATH "ERFA's unpacked sources (Debian: erfa)")
  set(erfa ${CT_ERFA_SOURCE_DIR})
  if(NOT EXISTS "${erfa}/src/erfa.h" OR NOT EXISTS "${erfa}/configure.ac")
    message(FATAL_ERROR "ERFA sources not found: set CT_ERFA_SOURCE_DIR "
                        "(tools/windows-build.sh unpacks them)")
  endif()
  # ERFA is C; the rest of the project is C++ only.
  enable_language(C)

  # The library is every source of src/ but upstream's two check programs
  # (t_*.c), as its Makefile.am lists it.
  file(GLOB erfa_sources ${erfa}/src/*.c)
  list(FILTER erfa_sources EXCLUDE REGEX "/t_[^/]*\\.c$")

  # eraVersion() and eraSofaVersion() return what configure would put into
  # config.h. Read from the same configure.ac, so that the numbers follow
  # whichever ERFA Debian ships instead of being written down here twice.
  file(READ ${erfa}/configure.ac erfa_configure)
  if(NOT erfa_configure MATCHES "AC_INIT\\(\\[erfa\\], *\\[(([0-9]+)\\.([0-9]+)\\.([0-9]+))\\]\\)")
    message(FATAL_ERROR "ERFA: no version x.y.z in AC_INIT of ${erfa}/configure.ac")
  endif()
  set(erfa_version ${CMAKE_MATCH_1})
  set(erfa_version_defs PACKAGE_VERSION="${CMAKE_MATCH_1}" PACKAGE_VERSION_MAJOR=${CMAKE_MATCH_2}
      PACKAGE_VERSION_MINOR=${CMAKE_MATCH_3} PACKAGE_VERSION_MICRO=${CMAKE_MATCH_4})
  if(NOT erfa_configure MATCHES "AC_DEFINE\\(\\[SOFA_VERSION\\], *\\[\"([0-9]+)\"\\]")
    message(FATAL_ERROR "ERFA: no SOFA_VERSION in ${erfa}/configure.ac")
  endif()
  list(APPEND erfa_version_defs SOFA_VERSION="${CMAKE_MATCH_1}")
  message(STATUS "windows: ERFA ${erfa_version} (SOFA ${CMAKE_MATCH_1}) built from ${erfa}")

  add_library(ct_erfa STATIC ${erfa_sources})
  target_compile_definitions(ct_erfa PRIVATE ${erfa_version_defs})
  # Their code, their warnings: not ours to fix or to fail on. SYSTEM keeps
  # erfa.h's own out of our -Werror builds too.
  target_compile_options(ct_erfa PRIVATE -w)
  target_include_directories(ct_erfa SYSTEM PUBLIC ${erfa}/src)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ERFA REQUIRED IMPORTED_TARGET erfa)
  add_library(ct_erfa INTERFACE)
  target_link_libraries(ct_erfa INTERFACE PkgConfig::ERFA)
endif()
