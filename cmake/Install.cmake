# Installing Nubrel under a prefix, and the Debian package made from that with CPack.
#
#   <prefix>/bin/              nubrel, NubrelUpdate, notifyd, nbsetup, nbtool
#   <prefix>/lib/nubrel/       libnbinst.so (loaded by nbsetup only)
#   <prefix>/share/nubrel/     the shipped data: the program's folder, "\Program Files\Nubrel"
#   <prefix>/share/applications/nubrel.desktop, <prefix>/share/icons/hicolor/scalable/apps/nubrel.svg
#
# The programs find one another beside themselves and the data in ../share/nubrel; nbsetup finds
# the library in ../lib/nubrel. No maintainer script touches a user's device: each user's device
# root is set up by "nbsetup install", which the reader runs at its first start after an
# installation or upgrade, and undone by "nbsetup remove".

foreach(program nubrel NubrelUpdate notifyd nbsetup nbtool)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
install(TARGETS nbinst LIBRARY DESTINATION lib/nubrel)

# The string tables are compiled into the programs; everything else ships as it is.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION share/nubrel
        PATTERN "*strings.txt" EXCLUDE
        PATTERN "nubrel.desktop" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/data/nubrel.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/icons/nubrel.svg
        DESTINATION share/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "nubrel")
set(CPACK_PACKAGE_VENDOR "Nubrel")
set(CPACK_PACKAGE_CONTACT "Nubrel <dev@nubrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "news-feed reader for RSS, RDF and Atom, with off-line reading")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Nubrel keeps RSS, RDF and Atom subscriptions in folders, refreshes them in the background, "
    "keeps their items, linked pages and podcasts for off-line reading, and updates channels on "
    "a schedule even while it is closed.")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The content view's web engine renders in a helper program that the library search cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin")
# Loaded at run time, so the library scan does not see it: WebP pictures in feeds.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-image-formats-plugins")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
include(CPack)
