# Cross-compiling for 64-bit Windows from Debian: mingw-w64 with posix threads (C++23,
# std::thread), resources with windres, executables run with Wine. The third-party
# libraries come from the prefix scripts/windows-deps builds; everything is linked
# statically, runtime included, so an executable needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MV_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MV_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MV_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${MV_MINGW}-windres)

# The toolchain file is read again for every compiler check; ask the deps script once.
if(NOT DEFINED ENV{MV_WIN64_PREFIX})
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps --print-prefix
                  OUTPUT_VARIABLE mv_prefix OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE mv_rc)
  if(NOT mv_rc EQUAL 0)
    message(FATAL_ERROR "scripts/windows-deps --print-prefix failed")
  endif()
  set(ENV{MV_WIN64_PREFIX} "${mv_prefix}")
endif()
set(MV_WIN64_PREFIX "$ENV{MV_WIN64_PREFIX}")
if(NOT EXISTS "${MV_WIN64_PREFIX}/.complete")
  message(FATAL_ERROR "The Windows libraries are not built for this tree yet "
                      "(${MV_WIN64_PREFIX}): run scripts/windows-deps (scripts/setup does).")
endif()

set(CMAKE_FIND_ROOT_PATH "${MV_WIN64_PREFIX}" /usr/${MV_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the Windows prefix only, with what static linking needs.
set(ENV{PKG_CONFIG_LIBDIR} "${MV_WIN64_PREFIX}/lib/pkgconfig:/usr/${MV_MINGW}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(MV_WINE NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(MV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${MV_WINE}")
endif()

# The web view SDK (scripts/webview2-sdk, run by scripts/setup): its header and the
# loader DLL the desktop backend loads at run time.
if(NOT DEFINED ENV{MV_WEBVIEW2_SDK})
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/webview2-sdk --print-dir
                  OUTPUT_VARIABLE mv_sdk OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE mv_rc)
  if(NOT mv_rc EQUAL 0)
    message(FATAL_ERROR "scripts/webview2-sdk --print-dir failed")
  endif()
  set(ENV{MV_WEBVIEW2_SDK} "${mv_sdk}")
endif()
set(MV_WEBVIEW2_SDK "$ENV{MV_WEBVIEW2_SDK}")
if(NOT EXISTS "${MV_WEBVIEW2_SDK}/.complete")
  message(FATAL_ERROR "The web view SDK is not fetched yet (${MV_WEBVIEW2_SDK}): "
                      "run scripts/webview2-sdk (scripts/setup does).")
endif()
