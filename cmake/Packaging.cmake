# cpack -G DEB: a Debian package of what cmake --install puts in place, under /usr. Its dependencies
# on shared libraries are found by dpkg-shlibdeps; the toolkit's platform plugins and the fonts the
# drawings fall back to are loaded at run time, so they are named here. The folders of desktop
# entries, MIME packages and icons carry dpkg triggers of their own: nothing to run on install.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvelmap)
set(CPACK_PACKAGE_VENDOR "NorvelMap")
set(CPACK_PACKAGE_CONTACT "NorvelMap developers <norvelmap@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer of the map of Norvel and of DWG, DXF and HPGL drawings")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "A desktop viewer for the vector map of the city of Norvel and for CAD drawings in the DWG\n"
       "(R13, R14, R2000), DXF and HPGL/2 formats, with norvelmap-cli for batch conversion and a\n"
       "thumbnailer for file managers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6svg6, shared-mime-info, desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
include(CPack)
