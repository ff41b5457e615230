# Packages one build of the shell for Linux, run as a build step (cmake -P):
#
#   cmake -DBUILD_DIR=<build tree> -DEXE=<shell executable> -DVERSION=<x.y.z>
#         -DOUT=<folder> -DKIND_TOOL=<marrowvale-package-kind> -DARCH=<x86_64|...>
#         [-DSTRIP=<strip>] -P package.cmake
#
# The tree is what the build's install rules lay out (the shell, its web-process
# extension, the desktop entry and the icons), with EXE as the shell. It is packaged
# twice, each copy carrying its package-kind code:
#   marrowvale_<version>_<debian arch>.deb           (DEB) installs under /usr
#   marrowvale-<version>-linux-<arch>.zip            (APP) the portable bundle: one folder
#                                                    holding bin/, lib/ and share/, to be
#                                                    unpacked anywhere the user can write
foreach(v BUILD_DIR EXE VERSION OUT KIND_TOOL ARCH)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "package.cmake: ${v} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " cmd)
    message(FATAL_ERROR "package.cmake: `${cmd}` failed (${rc})")
  endif()
endfunction()

set(work ${OUT}/.stage)
file(REMOVE_RECURSE ${work})

# stage(<folder> <code>): the installed tree below <folder>, its shell marked <code>.
function(stage folder code)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${folder})
  set(shell ${folder}/bin/marrowvale)
  file(COPY_FILE ${EXE} ${shell})
  file(CHMOD ${shell} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
  if(STRIP)
    run(${STRIP} --strip-unneeded ${shell})
  endif()
  run(${KIND_TOOL} ${shell} ${code})
endfunction()

set(bundle marrowvale-${VERSION}-linux-${ARCH})
stage(${work}/deb/usr DEB)
stage(${work}/app/${bundle} APP)

set(common "
set(CPACK_PACKAGE_NAME marrowvale)
set(CPACK_PACKAGE_VERSION ${VERSION})
set(CPACK_PACKAGE_VENDOR Marrowvale)
set(CPACK_PACKAGE_CONTACT \"Marrowvale <support@marrowvalegame.com>\")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY \"Marrowvale Online desktop client\")
set(CPACK_PACKAGE_DESCRIPTION \"The desktop client of the online game Marrowvale Online: one window showing the game, with placement memory and signed self-updates.\")
set(CPACK_PACKAGE_DIRECTORY ${OUT})
set(CPACK_OUTPUT_FILE_PREFIX ${OUT})
set(CPACK_STRIP_FILES OFF)
")

# The deb: everything below /usr; its libraries' packages found by dpkg-shlibdeps.
file(WRITE ${work}/deb.cmake "${common}
set(CPACK_GENERATOR DEB)
set(CPACK_INSTALLED_DIRECTORIES \"${work}/deb;/\")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_VERSION ${VERSION})
set(CPACK_PACKAGE_FILE_NAME marrowvale_${VERSION})
")
get_filename_component(cmake_dir ${CMAKE_COMMAND} DIRECTORY)
find_program(CPACK cpack HINTS ${cmake_dir} REQUIRED)
run(${CPACK} --config ${work}/deb.cmake -B ${work}/cpack-deb)
file(GLOB made ${work}/cpack-deb/*.deb)
file(COPY ${made} DESTINATION ${OUT})
# The bundle: one top folder with the same tree, zipped by Info-ZIP, which keeps the
# files' modes (the shell stays executable) and writes plain local headers.
find_program(ZIP zip REQUIRED)
file(REMOVE ${OUT}/${bundle}.zip)
execute_process(COMMAND ${ZIP} -qr ${OUT}/${bundle}.zip ${bundle} WORKING_DIRECTORY ${work}/app
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "package.cmake: zip failed (${rc})")
endif()
file(REMOVE_RECURSE ${work})
