# Runs at install time with CMAKE_INSTALL_PREFIX the prefix being installed to.
set(APTEKA_LAUNCHER "${CMAKE_INSTALL_PREFIX}/libexec/apteka/apteka-launcher")
set(APTEKA_DATADIR "${CMAKE_INSTALL_PREFIX}/share/apteka")
set(out "${APTEKA_SHARE_BINARY_DIR}/for-prefix")

function(apteka_gzip file)
    execute_process(COMMAND "${APTEKA_GZIP}" -9n -c "${file}" OUTPUT_FILE "${file}.gz"
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip ${file}: ${failed}")
    endif()
endfunction()

configure_file("${APTEKA_SHARE_SOURCE_DIR}/apteka.desktop.in" "${out}/apteka.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${out}/apteka.desktop")

foreach(page apteka.1 apteka-admin.1)
    configure_file("${APTEKA_SHARE_SOURCE_DIR}/man/${page}" "${out}/${page}" @ONLY)
    apteka_gzip("${out}/${page}")
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/man/man1" TYPE FILE
         FILES "${out}/${page}.gz")
endforeach()

# The package is its own upstream (a native package), so its changelog is changelog.gz.
file(READ "${APTEKA_LICENSE_FILE}" APTEKA_LICENSE)
string(STRIP "${APTEKA_LICENSE}" APTEKA_LICENSE)
configure_file("${APTEKA_SHARE_SOURCE_DIR}/debian/copyright.in" "${out}/copyright" @ONLY)
file(COPY_FILE "${APTEKA_SHARE_SOURCE_DIR}/debian/changelog" "${out}/changelog")
apteka_gzip("${out}/changelog")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/doc/apteka" TYPE FILE
     FILES "${out}/copyright" "${out}/changelog.gz")
