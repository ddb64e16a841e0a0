# The Debian package, built by `cpack -G DEB` in a build tree: what a broker
# needs (the two libraries, the schema and registrations), the tool, and the
# administrator's notes, under /usr.
set(NEXA_PACKAGE_MAINTAINER "nexa-cim maintainers <maintainers@nexa-cim.invalid>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nexa-cim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${NEXA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CIM providers for the storage of a hypervisor host")
set(CPACK_PACKAGE_DESCRIPTION
    "A CMPI 2.0 provider library that sfcb or OpenPegasus loads to answer\n"
    "CIM requests in root/cimv2 about the host's FC and FCoE adapters, SCSI\n"
    "devices and paths, local drives, datastores and virtual volumes, with\n"
    "its schema, the broker registrations and the nexa-cim command-line tool.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NEXA_PACKAGE_MAINTAINER})
# The C++ runtime the libraries and the tool link: dpkg-shlibdeps (dpkg-dev)
# reads it from the binaries; without it, the packages that hold it.
find_program(NEXA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NEXA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
endif()

# The maintainer scripts and the notes name the paths the package installs to.
set(NEXA_PACKAGE_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(nexa_debian_dir ${CMAKE_BINARY_DIR}/packaging/debian)
# The functions the three scripts share go into each: postrm runs after the
# package's files are gone, so none of them can be a file of the package.
file(READ ${CMAKE_CURRENT_LIST_DIR}/debian/sfcb-functions.sh NEXA_SFCB_FUNCTIONS)
string(STRIP "${NEXA_SFCB_FUNCTIONS}" NEXA_SFCB_FUNCTIONS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/sfcb-functions.sh)
foreach(script postinst prerm postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script}.in ${nexa_debian_dir}/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${nexa_debian_dir}/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The notes list the schema files in the order a broker loads them.
file(GLOB nexa_schema_files RELATIVE ${PROJECT_SOURCE_DIR}/mof CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/mof/*.mof)
list(SORT nexa_schema_files)
list(REMOVE_ITEM nexa_schema_files NEXA_Core.mof)
list(PREPEND nexa_schema_files NEXA_Core.mof)
list(JOIN nexa_schema_files " " NEXA_SCHEMA_FILES)
configure_file(${CMAKE_CURRENT_LIST_DIR}/README.in ${nexa_debian_dir}/README @ONLY)
# The notes go into the package only: an install by `cmake --install` into
# another prefix has the top-level README instead.
set(NEXA_PACKAGE_NOTES ${nexa_debian_dir}/README)
configure_file(${CMAKE_CURRENT_LIST_DIR}/InstallNotes.cmake.in ${nexa_debian_dir}/InstallNotes.cmake @ONLY)
set(CPACK_INSTALL_SCRIPTS ${nexa_debian_dir}/InstallNotes.cmake)

include(CPack)
