# Writes the source revision the program is built from to OUTPUT (the ".githash" its
# About section and its shares name), rewriting it only when the revision changed.
# Run as a script at every build: cmake -DSOURCE_DIR=... -DOUTPUT=... -P this file.
# Outside a git checkout (a source archive) the file is left as it is, or not made.

find_package(Git QUIET)
if(NOT GIT_FOUND)
  return()
endif()
execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE failed ERROR_QUIET)
if(failed OR revision STREQUAL "")
  return()
endif()
execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
                OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
if(NOT failed AND NOT changes STREQUAL "")
  string(APPEND revision "-modified")
endif()
set(written "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} written)
endif()
if(NOT written STREQUAL "${revision}\n")
  file(WRITE ${OUTPUT} "${revision}\n")
endif()
