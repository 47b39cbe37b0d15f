# Runs at install time with CMAKE_INSTALL_PREFIX the prefix being installed to.
set(APTEKA_LAUNCHER "${CMAKE_INSTALL_PREFIX}/libexec/apteka/apteka-launcher")
set(APTEKA_DATADIR "${CMAKE_INSTALL_PREFIX}/share/apteka")
set(out "${APTEKA_SHARE_BINARY_DIR}/for-prefix")

configure_file("${APTEKA_SHARE_SOURCE_DIR}/apteka.desktop.in" "${out}/apteka.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${out}/apteka.desktop")

foreach(page apteka.1 apteka-admin.1)
    configure_file("${APTEKA_SHARE_SOURCE_DIR}/man/${page}" "${out}/${page}" @ONLY)
    file(ARCHIVE_CREATE OUTPUT "${out}/${page}.gz" PATHS "${out}/${page}" FORMAT raw
         COMPRESSION GZip)
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/man/man1" TYPE FILE
         FILES "${out}/${page}.gz")
endforeach()
