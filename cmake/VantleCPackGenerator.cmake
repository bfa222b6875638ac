# Read by CPack for each generator: the .deb installs below /usr, the
# tar.gz holds the prefix's folders (bin/, lib/, share/) themselves.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
endif()
