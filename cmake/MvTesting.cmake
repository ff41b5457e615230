# A cross-built tree (Windows under Wine) runs its test executables through the emulator,
# all in the one prefix a test run makes (tests/CMakeLists.txt registers its fixture);
# paths handed to such tests are written the way the emulator sees the host: drive Z: is
# the host's root.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(MV_TEST_PATH_ROOT "Z:")
  set(MV_WINE_PREFIX_LINK ${CMAKE_BINARY_DIR}/wine-prefix)
else()
  set(MV_TEST_PATH_ROOT "")
endif()

# mv_emulated_tests(<tests...>): the prefix fixture and environment a test needs when it
# runs through the emulator; nothing for a native tree.
function(mv_emulated_tests)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  foreach(t ${ARGN})
    set_property(TEST ${t} APPEND PROPERTY FIXTURES_REQUIRED mv_wine_prefix)
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT
      "WINEPREFIX=${MV_WINE_PREFIX_LINK}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")
  endforeach()
endfunction()

# mv_add_gtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#              [EMULATED_BY <command...>])
# Builds one GoogleTest executable and registers its tests with CTest: one CTest test per
# case natively; one per executable under an emulator, where listing the cases would mean
# starting it before the prefix exists. EMULATED_BY names a command that runs the
# emulated executable (given last) with what it needs beside it.
function(mv_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;EMULATED_BY" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY MV_TEST_TARGETS ${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main mv_warnings)
  set(env "MV_SOURCE_DIR=${MV_TEST_PATH_ROOT}${CMAKE_SOURCE_DIR}" "MV_BINARY_DIR=${MV_TEST_PATH_ROOT}${CMAKE_BINARY_DIR}")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    if(ARG_EMULATED_BY)
      add_test(NAME ${name}
        COMMAND ${ARG_EMULATED_BY} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
    else()
      add_test(NAME ${name} COMMAND ${name})
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "${env}")
    mv_emulated_tests(${name})
  else()
    # Labels and variables are set by a script of our own that runs after discovery:
    # gtest_discover_tests flattens a PROPERTIES value that is a list, so a second label
    # or variable would be read as a property name.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
    set(properties ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${properties}
      "foreach(t IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${ARG_LABELS}\" ENVIRONMENT \"${env}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties})
  endif()
endfunction()
