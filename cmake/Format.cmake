# Formatting: `format` rewrites every C and C++ source of the tree with the pinned
# clang-format and the repository's .clang-format; `format-check` only reports, and
# scripts/test runs it. Generated sources (in the build tree) are not ours to format.
find_program(MV_CLANG_FORMAT NAMES clang-format-19)
if(NOT MV_CLANG_FORMAT)
  return()
endif()
set(MV_FORMAT_SOURCES)
foreach(dir app base bench bridge fuzz platform shell state tests tools update)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS LIST_DIRECTORIES false
       ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.hpp
       ${CMAKE_SOURCE_DIR}/${dir}/*.c ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  list(APPEND MV_FORMAT_SOURCES ${found})
endforeach()
list(SORT MV_FORMAT_SOURCES)
add_custom_target(format
  COMMAND ${MV_CLANG_FORMAT} -i ${MV_FORMAT_SOURCES}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} COMMENT "Formatting the sources" VERBATIM)
add_custom_target(format-check
  COMMAND ${MV_CLANG_FORMAT} --dry-run --Werror ${MV_FORMAT_SOURCES}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} COMMENT "Checking the formatting" VERBATIM)
