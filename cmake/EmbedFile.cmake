# varn_embed_files(<out-var> <generated.cpp> <qualified-array-name> files...)
# Generates a source defining `std::span<const varn::EmbeddedFile> <name>()` with each file's
# base name and contents, regenerated whenever one of the files changes.
function(varn_embed_files out_var generated name)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${generated} -DNAME=${name} "-DFILES=${ARGN}"
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFileScript.cmake
    DEPENDS ${ARGN} ${PROJECT_SOURCE_DIR}/cmake/EmbedFileScript.cmake
    COMMENT "Embedding ${name}"
    VERBATIM)
  set(${out_var} ${generated} PARENT_SCOPE)
endfunction()
