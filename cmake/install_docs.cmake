# Run by `cmake --install` and cpack (install(CODE) sets QM_SOURCE_DIR, QM_BINARY_DIR and
# QM_VERSION): the man pages, the crontab and the systemd units for the prefix installed to.
include(${QM_SOURCE_DIR}/cmake/render_docs.cmake)
set(stage ${QM_BINARY_DIR}/install-docs)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
set(prefix ${CMAKE_INSTALL_PREFIX})
foreach(page qmk.1 qmklist.1)
  qm_render_gz(${QM_SOURCE_DIR}/doc/${page} ${stage}/${page} ${prefix} ${QM_VERSION})
endforeach()
# QMKLIST.COM(1) is qmklist(1), as the program is.
file(CREATE_LINK qmklist.1.gz ${stage}/QMKLIST.COM.1.gz SYMBOLIC)
file(INSTALL DESTINATION ${prefix}/share/man/man1 TYPE FILE
     FILES ${stage}/qmk.1.gz ${stage}/qmklist.1.gz ${stage}/QMKLIST.COM.1.gz)
foreach(file quillmark.cron quillmark.service quillmark.timer)
  qm_render_doc(${QM_SOURCE_DIR}/doc/${file} ${stage}/${file} ${prefix} ${QM_VERSION})
endforeach()
qm_render_gz(${QM_SOURCE_DIR}/doc/changelog ${stage}/changelog.Debian ${prefix} ${QM_VERSION})
file(INSTALL DESTINATION ${prefix}/share/doc/quillmark TYPE FILE
     FILES ${QM_SOURCE_DIR}/README.md ${QM_SOURCE_DIR}/doc/copyright ${stage}/changelog.Debian.gz
           ${stage}/quillmark.cron)
# systemd reads units from /usr/lib/systemd/system and /usr/local/lib/systemd/system alike.
file(INSTALL DESTINATION ${prefix}/lib/systemd/system TYPE FILE
     FILES ${stage}/quillmark.service ${stage}/quillmark.timer)
# The package is built outside Debian's archive: its first upload closes no bug there.
if(prefix STREQUAL "/usr")
  file(INSTALL DESTINATION ${prefix}/share/lintian/overrides TYPE FILE
       FILES ${QM_SOURCE_DIR}/doc/lintian-overrides RENAME quillmark)
endif()
