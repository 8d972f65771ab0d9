# Helpers every folder's CMakeLists.txt uses.
#
#   tw_add_library(<target> [DEPS <targets...>] [SOURCES <extra files>])
#     A static library of every .cpp/.c below the calling folder. The folder is on the include path
#     of the library and of everything that links it (so "engine/core/PResult.h" is included as
#     "PResult.h" from inside, and the repository root is on the path for cross-folder includes).
#
#   tw_add_test(<target> [DEPS <targets...>])
#     A GoogleTest program of every .cpp below the calling folder, registered with CTest.

function(tw_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(srcs OR ARG_SOURCES)
    add_library(${target} STATIC ${srcs} ${ARG_SOURCES})
    set(scope PUBLIC)
  else()
    # headers only, so far
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} ${scope} ${ARG_DEPS} Threads::Threads)
  set(TW_SCOPE ${scope} PARENT_SCOPE)
endfunction()

function(tw_add_test target)
  cmake_parse_arguments(ARG "NOGLOB" "" "DEPS;SOURCES" ${ARGN})
  set(srcs "")
  if(NOT ARG_NOGLOB)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT srcs AND NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${target} ${srcs} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # Every test runs headless; the emulator wrapper sets the SDL drivers for discovery and runs alike.
  set_target_properties(${target} PROPERTIES
    CROSSCOMPILING_EMULATOR "/usr/bin/env;SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
endfunction()

function(tw_add_benchmark target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# Sub-folders (any depth) of the calling folder that have a CMakeLists.txt of their own: all of them
# in <all>, and in <top> only those not nested inside another such folder (a sub-tree adds its own).
function(tw_child_trees all top)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  set(dirs "")
  foreach(list IN LISTS lists)
    get_filename_component(dir ${list} DIRECTORY)
    list(APPEND dirs ${dir})
  endforeach()
  set(outer "")
  foreach(dir IN LISTS dirs)
    set(nested FALSE)
    foreach(other IN LISTS dirs)
      if(NOT other STREQUAL dir AND dir MATCHES "^${other}/")
        set(nested TRUE)
      endif()
    endforeach()
    if(NOT nested)
      list(APPEND outer ${dir})
    endif()
  endforeach()
  set(${all} ${dirs} PARENT_SCOPE)
  set(${top} ${outer} PARENT_SCOPE)
endfunction()

#   tw_add_library_tree(<target> [DEPS <targets...>])
#     A library of every source below the calling folder, except sub-folders (at any depth) that have
#     a CMakeLists.txt of their own: those are separate libraries, added after this one so that they
#     can build on it. Every library made this way is recorded in the global property
#     TW_GAME_LIBRARIES, which the program links as one group (the game's subsystems call each other).
function(tw_add_library_tree target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  tw_child_trees(subdirs outer)
  set(exclude "")
  foreach(dir IN LISTS subdirs)
    list(APPEND exclude "^${dir}/")
  endforeach()
  tw_add_library(${target} DEPS ${ARG_DEPS} EXCLUDE ${exclude})
  set_property(GLOBAL APPEND PROPERTY TW_GAME_LIBRARIES ${target})
  foreach(dir IN LISTS outer)
    add_subdirectory(${dir})
  endforeach()
endfunction()

#   tw_add_test_tree(<target> [DEPS <targets...>])
#     tw_add_test over the calling folder, leaving out sub-folders that have a CMakeLists.txt of their
#     own (each of those is a test program of its own, for the library in the mirrored source folder).
function(tw_add_test_tree target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  tw_child_trees(subdirs outer)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(dir IN LISTS subdirs)
    list(FILTER srcs EXCLUDE REGEX "^${dir}/")
  endforeach()
  if(srcs)
    tw_add_test(${target} NOGLOB DEPS ${ARG_DEPS} SOURCES ${srcs})
  endif()
  foreach(dir IN LISTS outer)
    add_subdirectory(${dir})
  endforeach()
endfunction()
