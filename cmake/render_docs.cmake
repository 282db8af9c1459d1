# Renders a document of doc/ for an install prefix: the sources name the package's paths
# (/usr/bin/qmk, /usr/share/doc/quillmark) and a version, so that they read as they stand
# (man -l doc/qmk.1); an install under another prefix gets that prefix's paths and the
# project's version. Used at configure time for the build tree and again by `cmake --install`
# and cpack, where CMAKE_INSTALL_PREFIX is the prefix installed to.
function(qm_render_doc src dst prefix version)
  file(READ "${src}" text)
  string(REPLACE "/usr/bin/qmk" "${prefix}/bin/qmk" text "${text}")
  string(REPLACE "/usr/share/doc/quillmark" "${prefix}/share/doc/quillmark" text "${text}")
  string(REGEX REPLACE "\"Quillmark [0-9][0-9.]*\"" "\"Quillmark ${version}\"" text "${text}")
  string(REGEX REPLACE "^quillmark \\([0-9][0-9.]*-" "quillmark (${version}-" text "${text}")
  file(WRITE "${dst}" "${text}")
endfunction()

# Renders into `out` and compresses as Debian does (gzip -9n: no name or time in the header,
# so the same page gives the same bytes).
function(qm_render_gz src out prefix version)
  qm_render_doc("${src}" "${out}" "${prefix}" "${version}")
  execute_process(COMMAND gzip -9nf "${out}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${out}")
  endif()
endfunction()
