# Helpers shared by every folder's CMakeLists.txt.
include(GoogleTest)

set(VELMORA_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs under CTest")

if(NOT VELMORA_FUZZ)
  find_package(GTest REQUIRED)
endif()

# velmora_test(<name> LABEL <label> [DISPLAY] [GUI] SOURCES ... [LIBS ...])
# A GoogleTest program whose cases are registered one by one with CTest and
# carry the subsystem's label (and "display" when they need a real display).
# The shared test main gives every test process a fresh VELMORA_ROOT.
# GUI marks a program that may link the window toolkit's GTK side; every other
# test program is a core program, which the architecture checks keep free of
# GTK and GDK.
# Every program is also listed, one a line, in
# ${CMAKE_BINARY_DIR}/velmora_test_programs.txt as
# "<path>\t<display|headless>\t<gui|core>\t<name>" for scripts that run
# each program as a whole (scripts/test's shuffled run).
function(velmora_test name)
  if(VELMORA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(T "DISPLAY;GUI" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set(kind headless)
  if(T_DISPLAY)
    set(kind display)
  endif()
  set(side core)
  if(T_GUI)
    set(side gui)
  endif()
  set_property(GLOBAL APPEND PROPERTY VELMORA_TEST_PROGRAMS ${name})
  set_property(GLOBAL APPEND_STRING PROPERTY VELMORA_TEST_PROGRAM_LINES
    "$<TARGET_FILE:${name}>\t${kind}\t${side}\t${name}\n")
  set_target_properties(${name} PROPERTIES VELMORA_GUI ${T_GUI})
  target_link_libraries(${name} PRIVATE ${T_LIBS} velmora_test_main GTest::gtest GTest::gmock)
  set(labels ${T_LABEL})
  set(env "")
  set(extra "")
  if(T_DISPLAY)
    list(APPEND labels display)
    # Windows of two programs on one screen would cover each other's pixels.
    set(extra " RESOURCE_LOCK xdisplay")
  else()
    set(env "XW_BACKEND=headless")
  endif()
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "${env}"
    DISCOVERY_TIMEOUT 60)
  # Labels are a list, which the discovery's PROPERTIES cannot carry: set them
  # on the discovered tests from an include file that CTest reads after them.
  set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${label_file}
    "if(DEFINED ${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\"${extra})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
endfunction()

# velmora_fuzzer(<name> SOURCES ... [LIBS ...] [CORPUS dir])
# A libFuzzer target, built only in the fuzz configuration; CTest runs it for a
# bounded time over its seed corpus. Every target runs below a private root
# folder (fuzz/fuzz_private_root.cpp), never in the fixed system folders.
function(velmora_fuzzer name)
  if(NOT VELMORA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} velmora_fuzz_private_root)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
  set(corpus_args)
  if(F_CORPUS)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
    set(corpus_args ${work} ${F_CORPUS})
    file(MAKE_DIRECTORY ${work})
  endif()
  add_test(NAME ${name}
    COMMAND ${name} -max_total_time=${VELMORA_FUZZ_SECONDS} -rss_limit_mb=2048
            -max_len=65536 ${corpus_args})
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt
# (fuzz/<subsystem>, bench/<subsystem>).
function(velmora_add_subfolders)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS dirs)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Writes the list of test programs that velmora_test collected; runs once at
# the end of the top-level folder, after every folder has added its programs.
function(velmora_write_test_programs)
  get_property(lines GLOBAL PROPERTY VELMORA_TEST_PROGRAM_LINES)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/velmora_test_programs.txt CONTENT "${lines}")
endfunction()
if(NOT VELMORA_FUZZ)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL velmora_write_test_programs)
endif()
