# vx_embed_movie(TARGET NAME SOURCE [COMPRESS])
#
# Assembles SOURCE (a .qasm file, tools/qvmasm/FORMAT.md) with qvmasm at build time and
# compiles the movie into the library TARGET as the byte array vx::resources::NAME, an
# EmbeddedResource with its stored and inflated sizes. COMPRESS stores the bytes
# zlib-compressed (resources/EmbeddedResource.h inflates them). The generated header is
# included as "resources/NAME.h".
function(vx_embed_movie target name source)
  cmake_parse_arguments(A "COMPRESS" "" "" ${ARGN})
  get_filename_component(source "${source}" ABSOLUTE)
  set(gen ${CMAKE_BINARY_DIR}/generated/resources)
  set(movie ${gen}/${name}.qvm)
  set(cpp ${gen}/${name}.cpp)
  set(header ${gen}/${name}.h)
  set(compress_arg)
  if(A_COMPRESS)
    set(compress_arg --compress)
  endif()
  add_custom_command(
    OUTPUT ${movie}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
    COMMAND $<TARGET_FILE:qvmasm> ${source} ${movie}
    DEPENDS qvmasm ${source}
    COMMENT "Assembling movie ${name}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${cpp} ${header}
    COMMAND $<TARGET_FILE:embedbytes> ${movie} ${cpp} ${header} ${name} ${compress_arg}
    DEPENDS embedbytes ${movie}
    COMMENT "Embedding movie ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${cpp} ${header})
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/generated)
endfunction()
