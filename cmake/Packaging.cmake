# The Debian package of the programs, their man pages and the library with
# its headers and CMake package, made by CPack from a Release build:
#   cpack -G DEB --config BUILD/CPackConfig.cmake
# gives mrmr-rank_VERSION_ARCH.deb (scripts/check-deb-package builds it,
# installs it into a clean Debian root, uses it and removes it). The Python
# package is left out: pip installs it, with its own command mrmr-rank.
# Included last, once every install rule is known.

set(MRMR_PACKAGE_MAINTAINER "mrmr_rank maintainers <maintainers@mrmr-rank.invalid>" CACHE STRING
    "The Maintainer field of the Debian package: NAME <ADDRESS>")

set(CPACK_PACKAGE_NAME mrmr-rank)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the mrmr_rank authors")
set(CPACK_PACKAGE_CONTACT "${MRMR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "exact greedy minimum-redundancy maximum-relevance ranking of binary features")
# The long description, its lines as the package shows them (a bracket
# argument, so that no character in it is special to CMake).
set(CPACK_PACKAGE_DESCRIPTION [=[Ranks every feature of a labelled dataset (for instance genotype markers) by
greedy minimum-redundancy maximum-relevance selection, with the MID or MIQ
criterion, exactly and in parallel. The programs select_mid and select_miq
rank this project's dataset forms; mrmr ranks and converts CSV files and
PLINK 1 binary filesets by name. With the static library libmrmr.a, its
headers <mrmr/mrmr.h> and the CMake package (find_package(mrmr)).]=])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MRMR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends: computed by dpkg-shlibdeps from the libraries the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_RPM_PACKAGE_LICENSE Apache-2.0)

# Every install component but the Python package's, in one package.
get_cmake_property(mrmr_package_components COMPONENTS)
list(REMOVE_ITEM mrmr_package_components python)
set(CPACK_COMPONENTS_ALL ${mrmr_package_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

include(CPack)
