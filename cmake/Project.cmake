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
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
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
