# The sample data tree, generated at build time into ${TW_DATA_DIR} (<build>/data), and the digest
# manifest over it, which the program carries as its resource 104.
#
#   tw_pack_data_archive(<name> SOURCE <folder> PREFIX <mount prefix> [DEPENDS <targets or files>...])
#     Packs every file below <folder> into ${TW_DATA_DIR}/archives/<name>.zip with its catalogue
#     <name>.zip.cat, and lists the files in the manifest under <prefix> ("res/menus/", "Data/").
#     A folder generated at build time needs DEPENDS on what generates it; a folder kept in the
#     repository is watched file by file.
#   tw_add_manifest_folder(SOURCE <folder> PREFIX <prefix> [DEPENDS ...])
#     Lists files that the game reads from the disk through the checked loader ("res/presence.xml"
#     with PREFIX "res/") in the manifest.
#   tw_data_manifest: an OBJECT library, made once every folder above is known, that registers the
#     manifest as resource 104 (RCDATA) before main. The program `tarnwick` is linked with it here;
#     another program that needs the manifest links it likewise:
#       target_link_libraries(<program> PRIVATE tw_data_manifest)
#     The target tw_data builds every archive; tw_program builds the program and its data tree.
#   A folder that writes loose files into the tree (read from the disk, not from an archive) adds its
#   target to tw_data with set_property(GLOBAL APPEND PROPERTY TW_DATA_TARGETS <target>).

set(TW_DATA_DIR ${CMAKE_BINARY_DIR}/data)

function(_tw_data_inputs out source)
  set(inputs ${ARGN})
  if(IS_DIRECTORY ${source})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${source}/*)
    list(APPEND inputs ${files})
  endif()
  set(${out} ${inputs} PARENT_SCOPE)
endfunction()

function(tw_add_manifest_folder)
  cmake_parse_arguments(ARG "" "SOURCE;PREFIX" "DEPENDS" ${ARGN})
  if(NOT ARG_SOURCE OR NOT ARG_PREFIX)
    message(FATAL_ERROR "tw_add_manifest_folder: SOURCE and PREFIX are required")
  endif()
  get_filename_component(source ${ARG_SOURCE} ABSOLUTE)
  _tw_data_inputs(inputs ${source} ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY TW_MANIFEST_ARGS --folder ${ARG_PREFIX} ${source})
  set_property(GLOBAL APPEND PROPERTY TW_MANIFEST_DEPENDS ${inputs})
endfunction()

function(tw_pack_data_archive name)
  cmake_parse_arguments(ARG "" "SOURCE;PREFIX" "DEPENDS" ${ARGN})
  tw_add_manifest_folder(SOURCE ${ARG_SOURCE} PREFIX ${ARG_PREFIX} DEPENDS ${ARG_DEPENDS})
  get_filename_component(source ${ARG_SOURCE} ABSOLUTE)
  _tw_data_inputs(inputs ${source} ${ARG_DEPENDS})
  set(zip ${TW_DATA_DIR}/archives/${name}.zip)
  add_custom_command(
    OUTPUT ${zip} ${zip}.cat
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TW_DATA_DIR}/archives
    COMMAND tw_pack_archive ${source} ${zip}
    DEPENDS tw_pack_archive ${inputs}
    COMMENT "Packing archives/${name}.zip"
    VERBATIM)
  # The rule lives in the calling folder; the target lets the manifest and tw_data reach it.
  add_custom_target(tw_data_archive_${name} DEPENDS ${zip} ${zip}.cat)
  set_property(GLOBAL APPEND PROPERTY TW_DATA_ARCHIVES ${zip} ${zip}.cat)
  set_property(GLOBAL APPEND PROPERTY TW_DATA_ARCHIVE_TARGETS tw_data_archive_${name})
endfunction()

# Runs once the whole tree is configured, so that every folder named anywhere is in the manifest.
function(_tw_finish_data_tree)
  get_property(archives GLOBAL PROPERTY TW_DATA_ARCHIVES)
  get_property(args GLOBAL PROPERTY TW_MANIFEST_ARGS)
  get_property(depends GLOBAL PROPERTY TW_MANIFEST_DEPENDS)
  get_property(archiveTargets GLOBAL PROPERTY TW_DATA_ARCHIVE_TARGETS)
  set(bin ${CMAKE_BINARY_DIR}/generated/manifest.bin)
  set(source ${CMAKE_BINARY_DIR}/generated/manifest.cpp)
  add_custom_command(
    OUTPUT ${bin} ${source}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND tw_make_manifest --out ${bin} --source ${source} ${args}
    DEPENDS tw_make_manifest ${depends} ${archives} ${archiveTargets}
    COMMENT "Digest manifest of the data tree"
    VERBATIM)
  add_library(tw_data_manifest OBJECT ${source})
  target_link_libraries(tw_data_manifest PUBLIC tw_platform_win32)
  if(TARGET tarnwick)
    target_link_libraries(tarnwick PRIVATE tw_data_manifest)
  endif()
  add_custom_target(tw_data ALL)
  if(archiveTargets)
    add_dependencies(tw_data ${archiveTargets})
  endif()
  get_property(looseTargets GLOBAL PROPERTY TW_DATA_TARGETS)
  if(looseTargets)
    add_dependencies(tw_data ${looseTargets})
  endif()
  # What `make run` needs: the program, the tools that make its data, and the data; not the test
  # programs and benchmarks, which `make test` and `make bench` build.
  add_custom_target(tw_program)
  add_dependencies(tw_program tw_data)
  if(TARGET tarnwick)
    add_dependencies(tw_program tarnwick)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _tw_finish_data_tree)
