# Read by cpack before it packages. The menu entry and its launcher hold the
# paths of the configured prefix; a package that installs under another prefix
# would have a menu entry that starts nothing.
if(NOT CPACK_CT_CONFIGURED_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
  message(FATAL_ERROR
          "configured for ${CPACK_CT_CONFIGURED_PREFIX}, packaging for "
          "${CPACK_PACKAGING_INSTALL_PREFIX}: configure with "
          "-DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX} (make package does)")
endif()
