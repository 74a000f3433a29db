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
# What one more batch costs beside its files, in bytes of their own source: each batch
# parses again the headers its files share and compiles their inline code. Measured on
# the libraries' batches (Clang 14, -O2, 20 Dec 2026): 1 to 5 s a batch, mostly about
# 2.5 s, where a file's own code costs 0.13 to 0.27 s a kB; the models' three kinds in
# one batch took 33.5 s against 39.1 s in three, the front end's log and both kinds
# 21.8 s against 26.9 s in two.
set(OMBREL_UNITY_BATCH_OVERHEAD 15000 CACHE STRING
    "Source bytes a unity batch's shared headers cost, for the choice of which kinds share batches")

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

# The compile cost of a group of kinds (signatures), as the sum over the split headers of
# the cost of the group's batches a change of that header recompiles: a batch costs its
# files' bytes and OMBREL_UNITY_BATCH_OVERHEAD. The kinds are laid out in a chain in which
# each shares the most headers with the one before it (the log's, then both, then the
# graph's), so that the batches a header's change reaches stay next to each other. Reads
# the caller's entries_<kind> (lists of "size|path"); sets `var` to the cost and
# `order_var` to the chain.
function(ombrel_unity_group_cost var order_var kinds header_count)
  # The chain: the kind with the fewest headers first, then each time the kind sharing
  # the most headers with the last one.
  set(left ${kinds})
  set(order "")
  set(last "")
  while(left)
    set(best "")
    set(best_score -1)
    foreach(kind ${left})
      set(shared 0)
      set(bits 0)
      set(index 0)
      while(index LESS header_count)
        string(SUBSTRING "${kind}" ${index} 1 bit)
        if(bit STREQUAL "1")
          math(EXPR bits "${bits} + 1")
          if(NOT last STREQUAL "")
            string(SUBSTRING "${last}" ${index} 1 last_bit)
            if(last_bit STREQUAL "1")
              math(EXPR shared "${shared} + 1")
            endif()
          endif()
        endif()
        math(EXPR index "${index} + 1")
      endwhile()
      # more shared headers first, then fewer headers of its own
      math(EXPR score "${shared} * 1000 + (999 - ${bits})")
      if(score GREATER best_score)
        set(best ${kind})
        set(best_score ${score})
      endif()
    endforeach()
    list(APPEND order ${best})
    list(REMOVE_ITEM left ${best})
    set(last ${best})
  endwhile()
  set(total 0)
  foreach(kind ${order})
    list(LENGTH entries_${kind} count)
    math(EXPR total "${total} + ${count}")
  endforeach()
  if(OMBREL_UNITY_BATCH_SIZE GREATER 0)
    math(EXPR batches "(${total} + ${OMBREL_UNITY_BATCH_SIZE} - 1) / ${OMBREL_UNITY_BATCH_SIZE}")
  else()
    set(batches 1)
  endif()
  # Each batch's bytes and the headers its files reach.
  set(batch 0)
  while(batch LESS batches)
    set(bytes_${batch} ${OMBREL_UNITY_BATCH_OVERHEAD})
    set(reach_${batch} "")
    math(EXPR batch "${batch} + 1")
  endwhile()
  set(seen 0)
  foreach(kind ${order})
    foreach(entry ${entries_${kind}})
      string(REGEX REPLACE "\\|.*" "" size "${entry}")
      math(EXPR batch "${seen} * ${batches} / ${total}")
      math(EXPR seen "${seen} + 1")
      math(EXPR bytes_${batch} "${bytes_${batch}} + ${size}")
      set(index 0)
      while(index LESS header_count)
        string(SUBSTRING "${kind}" ${index} 1 bit)
        if(bit STREQUAL "1")
          list(APPEND reach_${batch} ${index})
        endif()
        math(EXPR index "${index} + 1")
      endwhile()
    endforeach()
  endforeach()
  set(cost 0)
  set(batch 0)
  while(batch LESS batches)
    list(REMOVE_DUPLICATES reach_${batch})
    foreach(index ${reach_${batch}})
      math(EXPR cost "${cost} + ${bytes_${batch}}")
    endforeach()
    math(EXPR batch "${batch} + 1")
  endwhile()
  set(${var} ${cost} PARENT_SCOPE)
  set(${order_var} ${order} PARENT_SCOPE)
endfunction()

# Gives each unity-built source of `target` its batch. The files that reach none of the
# split headers are batched apart, in file order, in as few batches of at most
# OMBREL_UNITY_BATCH_SIZE as hold them, filled evenly; a change of those headers never
# recompiles them. The others are first sorted by the set of split headers they reach
# (their kind: the log's, the graph's, both), each kind batched apart; then two kinds
# share their batches when that recompiles less on a change of either header: where a
# kind is a few small files, their own compile costs less than the batch they would
# need (a batch parses again the headers its files share, which costs about as much as
# OMBREL_UNITY_BATCH_OVERHEAD bytes of their own code; file sizes stand for compile
# times). Merging only ever takes batches away, so a clean build does no more work.
function(ombrel_unity_groups target)
  if(NOT OMBREL_UNITY_BUILD)
    return()
  endif()
  ombrel_unity_scan()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  list(LENGTH OMBREL_UNITY_SPLIT_HEADERS header_count)
  string(REPEAT "0" ${header_count} none)
  set(kinds "")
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
    if(NOT DEFINED entries_${signature})
      set(entries_${signature} "")
      list(APPEND kinds ${signature})
    endif()
    file(SIZE ${path} size)
    list(APPEND entries_${signature} "${size}|${path}")
  endforeach()

  # Groups of kinds: the files of no split header alone, each other kind alone to begin
  # with; then the two groups whose merge saves the most are merged, while one does.
  set(groups "")
  foreach(kind ${kinds})
    if(NOT kind STREQUAL none)
      list(APPEND groups ${kind})
      ombrel_unity_group_cost(cost_${kind} order_${kind} "${kind}" ${header_count})
    endif()
  endforeach()
  set(merging TRUE)
  while(merging)
    set(merging FALSE)
    set(best_saving 0)
    list(LENGTH groups group_count)
    set(first 0)
    while(first LESS group_count)
      list(GET groups ${first} a)
      math(EXPR second "${first} + 1")
      while(second LESS group_count)
        list(GET groups ${second} b)
        string(REPLACE "-" ";" members "${a}-${b}")
        ombrel_unity_group_cost(cost order "${members}" ${header_count})
        math(EXPR saving "${cost_${a}} + ${cost_${b}} - ${cost}")
        if(saving GREATER best_saving)
          set(best_saving ${saving})
          set(best_a ${a})
          set(best_b ${b})
          set(best_cost ${cost})
          string(REPLACE ";" "-" best_name "${order}")
          set(best_order ${order})
        endif()
        math(EXPR second "${second} + 1")
      endwhile()
      math(EXPR first "${first} + 1")
    endwhile()
    if(best_saving GREATER 0)
      list(REMOVE_ITEM groups ${best_a} ${best_b})
      list(APPEND groups ${best_name})
      set(cost_${best_name} ${best_cost})
      set(order_${best_name} ${best_order})
      set(merging TRUE)
    endif()
  endwhile()
  if(DEFINED entries_${none})
    list(APPEND groups ${none})
    set(order_${none} ${none})
  endif()

  foreach(group ${groups})
    set(paths "")
    foreach(kind ${order_${group}})
      foreach(entry ${entries_${kind}})
        string(REGEX REPLACE "^[^|]*\\|" "" path "${entry}")
        list(APPEND paths ${path})
      endforeach()
    endforeach()
    list(LENGTH paths total)
    if(OMBREL_UNITY_BATCH_SIZE GREATER 0)
      math(EXPR batches "(${total} + ${OMBREL_UNITY_BATCH_SIZE} - 1) / ${OMBREL_UNITY_BATCH_SIZE}")
    else()
      set(batches 1)  # a size of 0: one batch of each group
    endif()
    set(seen 0)
    foreach(path ${paths})
      math(EXPR batch "${seen} * ${batches} / ${total}")
      math(EXPR seen "${seen} + 1")
      set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${group}_${batch}")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()
