# Resources of a module (driver library or program), compiled into it at build time.
#
#   tlx_add_resources(<target>
#     [DIALOGS file.json ...]          dialog sources (RT_DIALOG; their tables go to <target>_dialogs.h)
#     [MENUS file.json ...]            menu sources (RT_MENU)
#     [ICONS id=prefix ...]            icons from prefix-16.png, prefix-24.png, ... (RT_GROUP_ICON)
#     [BITMAPS id=file.bmp ...]        bitmaps (RT_BITMAP)
#     [DATA type id file ...]          raw bytes under a type number or name ("BIN") and an id
#     [PICTURES set ...]               icons and bitmaps drawn at build time by resgen (sets: rd, ui)
#     [LISTS list.json ...]            further resource lists (format: tools/rescomp/rescomp.cpp)
#     [DEPENDS file-or-target ...])    what the LISTS are made by
#
# Relative paths are taken from the calling folder. The generated header <target>_dialogs.h is put
# on the target's include path. A program's table is exported so that a null module finds it.
set(TLX_RESOURCE_PHOTO /usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg
    CACHE FILEPATH "Photograph that the colour page's sample picture is made from")

function(_tlx_res_json_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# A resource id or type for the list: a number stays a number, anything else is a name.
function(_tlx_res_json_key out value)
  if(value MATCHES "^[0-9]+$")
    set(${out} "${value}" PARENT_SCOPE)
  else()
    _tlx_res_json_string(quoted "${value}")
    set(${out} "${quoted}" PARENT_SCOPE)
  endif()
endfunction()

function(tlx_add_resources target)
  cmake_parse_arguments(ARG "" "" "DIALOGS;MENUS;ICONS;BITMAPS;DATA;PICTURES;LISTS;DEPENDS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/rescomp/${target})
  set(inputs "")
  set(lists "${ARG_LISTS}")

  foreach(set IN LISTS ARG_PICTURES)
    set(out ${dir}/pictures-${set})
    add_custom_command(
      OUTPUT ${out}/resources.json
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      # Font and cairo caches live until exit: a sanitizer build of this step reports them.
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
              $<TARGET_FILE:resgen> ${set} ${out} ${TLX_RESOURCE_PHOTO}
      DEPENDS resgen ${TLX_RESOURCE_PHOTO}
      COMMENT "Drawing the ${set} pictures for ${target}"
      VERBATIM)
    list(APPEND lists ${out}/resources.json)
  endforeach()

  set(items "")
  macro(_tlx_res_files key files)
    set(entries "")
    foreach(f IN LISTS ${files})
      get_filename_component(abs "${f}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND inputs ${abs})
      _tlx_res_json_string(q "${abs}")
      list(APPEND entries "${q}")
    endforeach()
    list(JOIN entries ", " joined)
    list(APPEND items "\"${key}\": [${joined}]")
  endmacro()
  _tlx_res_files(dialogs ARG_DIALOGS)
  _tlx_res_files(menus ARG_MENUS)
  set(lists_abs "")
  foreach(l IN LISTS lists)
    get_filename_component(abs "${l}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND lists_abs ${abs})
  endforeach()
  _tlx_res_files(lists lists_abs)

  foreach(kind ICONS BITMAPS)
    set(entries "")
    foreach(pair IN LISTS ARG_${kind})
      if(NOT pair MATCHES "^([^=]+)=(.+)$")
        message(FATAL_ERROR "tlx_add_resources(${target}): ${kind} takes id=file, not \"${pair}\"")
      endif()
      _tlx_res_json_key(id "${CMAKE_MATCH_1}")
      get_filename_component(abs "${CMAKE_MATCH_2}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      _tlx_res_json_string(q "${abs}")
      if(kind STREQUAL "ICONS")
        file(GLOB images ${abs}-*.png)
        list(APPEND inputs ${images})
        list(APPEND entries "{\"id\": ${id}, \"prefix\": ${q}}")
      else()
        list(APPEND inputs ${abs})
        list(APPEND entries "{\"id\": ${id}, \"file\": ${q}}")
      endif()
    endforeach()
    string(TOLOWER ${kind} key)
    list(JOIN entries ", " joined)
    list(APPEND items "\"${key}\": [${joined}]")
  endforeach()

  list(LENGTH ARG_DATA n)
  math(EXPR rest "${n} % 3")
  if(NOT rest EQUAL 0)
    message(FATAL_ERROR "tlx_add_resources(${target}): DATA takes triples: type id file")
  endif()
  set(entries "")
  while(ARG_DATA)
    list(POP_FRONT ARG_DATA type id file)
    _tlx_res_json_key(t "${type}")
    _tlx_res_json_key(i "${id}")
    get_filename_component(abs "${file}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND inputs ${abs})
    _tlx_res_json_string(q "${abs}")
    list(APPEND entries "{\"type\": ${t}, \"id\": ${i}, \"file\": ${q}}")
  endwhile()
  list(JOIN entries ", " joined)
  list(APPEND items "\"data\": [${joined}]")

  list(JOIN items ",\n  " body)
  file(GENERATE OUTPUT ${dir}/resources.json
       CONTENT "{ \"module\": \"${target}\",\n  ${body}\n}\n")

  set(source ${dir}/${target}_resources.cpp)
  set(header ${dir}/include/${target}_dialogs.h)
  add_custom_command(
    OUTPUT ${source} ${header}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:rescomp> ${dir}/resources.json ${source} ${header}
    DEPENDS rescomp ${dir}/resources.json ${inputs} ${lists_abs} ${ARG_DEPENDS}
    COMMENT "Compiling the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source} ${header})
  # Every module exports a table of the same name, found per module with dlsym; a sanitizer build
  # would take two loaded tables for a violation of the one-definition rule.
  if(TLX_SANITIZE)
    set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS -fno-sanitize=address)
  endif()
  target_include_directories(${target} PUBLIC ${dir}/include
    PRIVATE ${PROJECT_SOURCE_DIR}/platform/base/include)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=tlx_resource_table)
  endif()
endfunction()
