# cmake -DDIR=<permissions folder> -DOUT=<file.cpp> [-DPATTERNS=<file>] -P gen_permissions.cmake
#
# With PATTERNS, the remote URL patterns are listed there ("<file>\t<pattern>" a line) for
# the build's pattern check.
# Resolves the permission declarations into the PagePermissionTable:
#   plugins/*.json  {"plugin": name, "commands": [...]}: each command c gives the
#                   permission sets "allow-<c in kebab case>" and "deny-<...>".
#   grants/*.json   {"origin": "local" | {"remote": "<url pattern>"}, "windows": [...],
#                   "webviews": [...], "permissions": ["<plugin>:allow-x" or
#                   {"permission": "<plugin>:allow-x", "scope": "<name>"} ...]}
#   scopes.json     {"global": {plugin: {"allow": [...], "deny": [...]}},
#                    "command": {name: {"allow": [...], "deny": [...]}}}
# Any unknown name stops the build.

function(json_get out json)
  string(JSON value ERROR_VARIABLE err GET "${json}" ${ARGN})
  if(err)
    set(value "")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(json_len out json)
  string(JSON n ERROR_VARIABLE err LENGTH "${json}" ${ARGN})
  if(err)
    set(n 0)
  endif()
  set(${out} ${n} PARENT_SCOPE)
endfunction()

# C++ string literal of `text` (raw, so quotes and backslashes need no escaping).
function(cxx_str out text)
  string(FIND "${text}" ")mvp\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "permission declarations: text contains )mvp\"")
  endif()
  set(${out} "R\"mvp(${text})mvp\"" PARENT_SCOPE)
endfunction()

function(cxx_str_list out json)
  set(items "")
  json_len(n "${json}")
  if(n GREATER 0)
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
      json_get(v "${json}" ${i})
      cxx_str(s "${v}")
      if(NOT i EQUAL 0)
        string(APPEND items ", ")
      endif()
      string(APPEND items "${s}")
    endforeach()
  endif()
  set(${out} "{${items}}" PARENT_SCOPE)
endfunction()

function(cxx_json_list out json)
  set(items "")
  json_len(n "${json}")
  if(n GREATER 0)
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
      string(JSON v GET "${json}" ${i})
      string(JSON t TYPE "${json}" ${i})
      if(t STREQUAL "STRING")
        # GET returns a string's contents; re-quote it as JSON.
        string(REPLACE "\\" "\\\\" v "${v}")
        string(REPLACE "\"" "\\\"" v "${v}")
        set(v "\"${v}\"")
      endif()
      cxx_str(s "${v}")
      if(NOT i EQUAL 0)
        string(APPEND items ", ")
      endif()
      string(APPEND items "nlohmann::json::parse(${s})")
    endforeach()
  endif()
  set(${out} "{${items}}" PARENT_SCOPE)
endfunction()

# --- Catalogue ---------------------------------------------------------------
file(GLOB plugin_files "${DIR}/plugins/*.json")
list(SORT plugin_files)
set(catalogue_code "")
foreach(f ${plugin_files})
  file(READ "${f}" doc)
  json_get(plugin "${doc}" plugin)
  if(plugin STREQUAL "")
    message(FATAL_ERROR "${f}: missing \"plugin\"")
  endif()
  json_len(n "${doc}" commands)
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    json_get(command "${doc}" commands ${i})
    string(REPLACE "_" "-" kebab "${command}")
    set(key "plugin:${plugin}|${command}")
    foreach(kind allow deny)
      set("SET_${plugin}:${kind}-${kebab}" "${key}")
      cxx_str(k "${key}")
      cxx_str(p "${plugin}")
      cxx_str(s "${kind}-${kebab}")
      string(APPEND catalogue_code "  t.catalogue[${p}][${s}].push_back(${k});\n")
    endforeach()
  endforeach()
endforeach()

# --- Grants ------------------------------------------------------------------
if(DEFINED PATTERNS)
  file(WRITE "${PATTERNS}" "")
endif()
file(GLOB grant_files "${DIR}/grants/*.json")
list(SORT grant_files)
set(grant_code "")
foreach(f ${grant_files})
  file(READ "${f}" doc)
  string(JSON origin_type TYPE "${doc}" origin)
  if(origin_type STREQUAL "STRING")
    json_get(origin "${doc}" origin)
    if(NOT origin STREQUAL "local")
      message(FATAL_ERROR "${f}: origin must be \"local\" or {\"remote\": pattern}")
    endif()
    set(local "true")
    set(pattern "")
  else()
    json_get(pattern "${doc}" origin remote)
    if(pattern STREQUAL "")
      message(FATAL_ERROR "${f}: origin must be \"local\" or {\"remote\": pattern}")
    endif()
    set(local "false")
    # Checked by the URL pattern compiler after this script (bridge/tools/).
    if(DEFINED PATTERNS)
      file(APPEND "${PATTERNS}" "${f}\t${pattern}\n")
    endif()
  endif()
  json_get(windows "${doc}" windows)
  json_get(webviews "${doc}" webviews)
  cxx_str_list(windows_code "${windows}")
  cxx_str_list(webviews_code "${webviews}")
  cxx_str(pattern_code "${pattern}")

  json_len(n "${doc}" permissions)
  if(n EQUAL 0)
    message(FATAL_ERROR "${f}: no permissions")
  endif()
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    string(JSON entry_type TYPE "${doc}" permissions ${i})
    if(entry_type STREQUAL "STRING")
      json_get(name "${doc}" permissions ${i})
      set(scope_code "std::nullopt")
    else()
      json_get(name "${doc}" permissions ${i} permission)
      json_get(scope "${doc}" permissions ${i} scope)
      cxx_str(scope_code "${scope}")
    endif()
    if(NOT DEFINED "SET_${name}")
      message(FATAL_ERROR "${f}: unknown permission \"${name}\"")
    endif()
    set(key "${SET_${name}}")
    cxx_str(k "${key}")
    if(name MATCHES "^[^:]+:deny-")
      set(map denied)
    else()
      set(map allowed)
    endif()
    string(APPEND grant_code
      "  t.${map}[${k}].push_back(PermissionGrant{${local}, ${pattern_code}, ${windows_code}, ${webviews_code}, ${scope_code}});\n")
  endforeach()
endforeach()

# --- Scopes ------------------------------------------------------------------
set(scope_code "")
if(EXISTS "${DIR}/scopes.json")
  file(READ "${DIR}/scopes.json" doc)
  foreach(kind global command)
    json_get(section "${doc}" ${kind})
    json_len(n "${doc}" ${kind})
    if(n GREATER 0)
      math(EXPR last "${n} - 1")
      foreach(i RANGE ${last})
        string(JSON name MEMBER "${doc}" ${kind} ${i})
        json_get(allow "${doc}" ${kind} ${name} allow)
        json_get(deny "${doc}" ${kind} ${name} deny)
        cxx_json_list(allow_code "${allow}")
        cxx_json_list(deny_code "${deny}")
        cxx_str(n_code "${name}")
        string(APPEND scope_code "  t.${kind}_scopes[${n_code}] = ScopeLists{${allow_code}, ${deny_code}};\n")
      endforeach()
    endif()
  endforeach()
endif()

set(body "// Generated by bridge/gen_permissions.cmake from the permission declarations. Do not edit.
#include \"bridge/permissions.hpp\"

namespace mv::bridge {

namespace {
PagePermissionTable resolve() {
  PagePermissionTable t;
${catalogue_code}${grant_code}${scope_code}  return t;
}
}  // namespace

const PagePermissionTable& shipped_permission_table() {
  static const PagePermissionTable table = resolve();
  return table;
}

}  // namespace mv::bridge
")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT "${old}" STREQUAL "${body}")
  file(WRITE "${OUT}" "${body}")
endif()
