# The converter as the data build runs it, with the list of pictures the tree must hold: a picture the
# table does not map fails it, naming the picture, before anything is written.
#   cmake -DTOOL=<tw_art_convert> -DTABLE=<art.map> -DLIST=<pictures.txt> -DROOT=<art set> -DWORK=<folder> -P
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(convert table list out_result out_error)
  execute_process(COMMAND ${TOOL} ${table} ${ROOT} test ${WORK}/cache ${WORK}/data --require=${list}
                  RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_error} "${error}" PARENT_SCOPE)
endfunction()

# The sample table without one real row (the dialogue's upward scroll arrow) against the sample list.
set(missing res/sprites/adventure_common/sprite_dialoguebox_arrow_up/sprite.dds)
file(STRINGS ${TABLE} lines)
set(kept "")
set(dropped 0)
foreach(line IN LISTS lines)
  string(FIND "${line}" "${missing} " at)
  if(at EQUAL 0)
    math(EXPR dropped "${dropped} + 1")
  else()
    string(APPEND kept "${line}\n")
  endif()
endforeach()
if(NOT dropped EQUAL 1)
  message(FATAL_ERROR "the sample table has ${dropped} lines for ${missing}, not one")
endif()
file(WRITE ${WORK}/art.map "${kept}")
convert(${WORK}/art.map ${LIST} result error)
if(result EQUAL 0 OR NOT error MATCHES "maps no picture for ${missing}")
  message(FATAL_ERROR "a table without ${missing} passed (${result}): ${error}")
endif()
string(REGEX MATCHALL "maps no picture" named "${error}")
list(LENGTH named count)
if(NOT count EQUAL 1 OR EXISTS ${WORK}/data OR EXISTS ${WORK}/cache)
  message(FATAL_ERROR "the missing row should be named alone and nothing written: ${error}")
endif()

# A small table and list: a path and a sprite path table row it maps pass and are written; each row
# and path it does not map is named with its line.
file(WRITE ${WORK}/small.map "res/one/sprite.dds 4x4 solid:10,20,30,255 stretch\nrow:62 4x4 solid:1,2,3,255 stretch\n")
file(WRITE ${WORK}/small.txt "# the mapped ones\nres/one/sprite.dds\nres/sprites/menu_common/sprite_catacomb_counter/sprite.dds\n")
convert(${WORK}/small.map ${WORK}/small.txt result error)
if(NOT result EQUAL 0 OR NOT EXISTS ${WORK}/data/res/sprites/menu_common/sprite_catacomb_counter/sprite.dds)
  message(FATAL_ERROR "a list the table maps failed (${result}): ${error}")
endif()
file(WRITE ${WORK}/small.txt "res/one/sprite.dds\nrow:63\nres/two/sprite.dds  # not mapped\n")
file(REMOVE_RECURSE ${WORK}/data)
convert(${WORK}/small.map ${WORK}/small.txt result error)
if(result EQUAL 0 OR NOT error MATCHES "small.txt:2: the art table maps no picture for res/sprites/"
   OR NOT error MATCHES "small.txt:3: the art table maps no picture for res/two/sprite.dds" OR EXISTS ${WORK}/data)
  message(FATAL_ERROR "unmapped pictures of a small list were not named (${result}): ${error}")
endif()
