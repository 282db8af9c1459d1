# qm_add_forms(target folder struct header generatedHeader)
# Compiles every <folder>/*.form into one C++ source of FormResource bytes, with item data
# offsets taken as offsetof(<struct>, member) from <header>, and a header that declares the
# routines of each form by its name: uint8_t* form<Name>() and bool run<Name>().
function(qm_add_forms target folder struct header generated_header)
  file(GLOB forms CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.form)
  string(REPLACE "/" "_" tag ${folder})
  set(out_dir ${CMAKE_BINARY_DIR}/generated)
  set(out_cpp ${out_dir}/${tag}.cpp)
  set(out_h ${out_dir}/${generated_header})
  add_custom_command(
    OUTPUT ${out_cpp} ${out_h}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND formc --struct ${struct} --include ${header} --header ${out_h} --source ${out_cpp} ${forms}
    DEPENDS formc ${forms}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    COMMENT "Compiling forms of ${folder}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out_cpp} ${out_h})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
