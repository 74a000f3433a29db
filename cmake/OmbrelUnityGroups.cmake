# Unity batches that keep apart the files of a few low-level headers.
#
# In a batch of 32 files, one file that includes a header is enough for a change of that
# header to recompile all 32. The headers nearly everything below the front end depends
# on (the log, the graph) are included by a fifth to a third of the files, spread over
# every folder, so batches made in folder order held one of their includers nearly each,
# and a change of either recompiled nearly the whole program and its tests. Here each
# library's and test binary's batches are made of files that reach the same set of these
# headers (directly or through other headers of the tree), in file order, at most
# OMBREL_UNITY_BATCH_SIZE a batch: a change of one of them recompiles the batches of its
# includers, and a clean build has nearly as few batches as before.
#
# The include lines are read at configure time (`#include "..."` lines only, resolved
# against src/, tests/ and the including file's folder, as the compiler does here); a
# new include of one of these headers regroups its file at the next configure, which
# every change of a source list, or of this file, runs. A stale grouping only costs
# time, never correctness.

set(OMBREL_UNITY_SPLIT_HEADERS "Platform/Log.h;Models/MindmapGraph.h" CACHE STRING
    "Headers (under src/) whose includers are batched apart from the files that do not include them")

# The variable name that stands for a file in the scan's tables.
function(ombrel_unity_file_key var path)
  string(MAKE_C_IDENTIFIER "${path}" key)
  set(${var} ${key} PARENT_SCOPE)
endfunction()

# Reads the include lines of the tree once and marks, for each split header, every file
# that reaches it: OMBREL_UNITY_REACHES_<header index>_<file key> in the global scope.
function(ombrel_unity_scan)
  get_property(done GLOBAL PROPERTY OMBREL_UNITY_SCANNED)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY OMBREL_UNITY_SCANNED TRUE)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/src/*.cpp
       ${CMAKE_SOURCE_DIR}/tests/*.h ${CMAKE_SOURCE_DIR}/tests/*.cpp)
  foreach(file ${files})
    ombrel_unity_file_key(key ${file})
    get_filename_component(folder ${file} DIRECTORY)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    set(included "")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
      foreach(candidate ${CMAKE_SOURCE_DIR}/src/${name} ${CMAKE_SOURCE_DIR}/tests/${name} ${folder}/${name})
        if(EXISTS ${candidate})
          get_filename_component(candidate ${candidate} ABSOLUTE)
          ombrel_unity_file_key(included_key ${candidate})
          list(APPEND included ${included_key})
          break()
        endif()
      endforeach()
    endforeach()
    set(includes_${key} ${included})
  endforeach()

  set(index 0)
  foreach(header ${OMBREL_UNITY_SPLIT_HEADERS})
    ombrel_unity_file_key(header_key ${CMAKE_SOURCE_DIR}/src/${header})
    set(reaches_${header_key} TRUE)
    set(open ${files})
    set(changed TRUE)
    while(changed)
      set(changed FALSE)
      set(still_open "")
      foreach(file ${open})
        ombrel_unity_file_key(key ${file})
        set(hit FALSE)
        foreach(included ${includes_${key}})
          if(reaches_${included})
            set(hit TRUE)
            break()
          endif()
        endforeach()
        if(hit)
          set(reaches_${key} TRUE)
          set_property(GLOBAL PROPERTY OMBREL_UNITY_REACHES_${index}_${key} TRUE)
          set(changed TRUE)
        else()
          list(APPEND still_open ${file})
        endif()
      endforeach()
      set(open ${still_open})
    endwhile()
    foreach(file ${files})
      ombrel_unity_file_key(key ${file})
      unset(reaches_${key})
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# Gives each unity-built source of `target` its batch: the files that reach the same
# split headers, in file order, in as few batches of at most OMBREL_UNITY_BATCH_SIZE as
# hold them, filled evenly.
function(ombrel_unity_groups target)
  if(NOT OMBREL_UNITY_BUILD)
    return()
  endif()
  ombrel_unity_scan()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  list(LENGTH OMBREL_UNITY_SPLIT_HEADERS header_count)
  set(signatures "")
  set(paths "")
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
    get_source_file_property(skip ${path} SKIP_UNITY_BUILD_INCLUSION)
    if(skip OR NOT path MATCHES "\\.cpp$")
      continue()
    endif()
    ombrel_unity_file_key(key ${path})
    set(signature "")
    set(index 0)
    while(index LESS header_count)
      get_property(reaches GLOBAL PROPERTY OMBREL_UNITY_REACHES_${index}_${key})
      if(reaches)
        string(APPEND signature "1")
      else()
        string(APPEND signature "0")
      endif()
      math(EXPR index "${index} + 1")
    endwhile()
    if(NOT DEFINED total_${signature})
      set(total_${signature} 0)
      set(seen_${signature} 0)
      list(APPEND signatures ${signature})
    endif()
    math(EXPR total_${signature} "${total_${signature}} + 1")
    list(APPEND paths "${signature}|${path}")
  endforeach()
  foreach(entry ${paths})
    string(REGEX REPLACE "\\|.*" "" signature "${entry}")
    string(REGEX REPLACE "^[^|]*\\|" "" path "${entry}")
    set(total ${total_${signature}})
    if(OMBREL_UNITY_BATCH_SIZE GREATER 0)
      math(EXPR batches "(${total} + ${OMBREL_UNITY_BATCH_SIZE} - 1) / ${OMBREL_UNITY_BATCH_SIZE}")
    else()
      set(batches 1)  # a size of 0: one batch of each kind
    endif()
    math(EXPR batch "${seen_${signature}} * ${batches} / ${total}")
    math(EXPR seen_${signature} "${seen_${signature}} + 1")
    set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${signature}_${batch}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()
