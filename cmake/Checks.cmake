# Architecture checks, run by CTest with the label "architecture":
# - core programs (every velmora_test program not marked GUI, and the
#   daemons) do not link GTK or GDK, one test per program;
# - no file includes another folder's private headers (*_internal.h, or
#   anything in its minimal/ folder);
# - no two C or C++ source files in the tree share a name;
# - no strong symbol is defined in two static libraries.
# - no library needs a symbol defined only in a library of a higher layer
#   (scripts/check-library-order declares the layers).
# Included from the top-level CMakeLists.txt after every folder, so that every
# program target exists.
if(VELMORA_FUZZ)
  return()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VELMORA_DAEMONS qrnnetd zk-printd zk-outputd)

get_property(velmora_programs GLOBAL PROPERTY VELMORA_TEST_PROGRAMS)
set(velmora_core_programs)
foreach(program IN LISTS velmora_programs)
  get_target_property(gui ${program} VELMORA_GUI)
  if(NOT gui)
    list(APPEND velmora_core_programs ${program})
  endif()
endforeach()
foreach(daemon IN LISTS VELMORA_DAEMONS)
  if(TARGET ${daemon})
    list(APPEND velmora_core_programs ${daemon})
  endif()
endforeach()

foreach(program IN LISTS velmora_core_programs)
  add_test(NAME architecture.no_gtk.${program}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-no-gtk $<TARGET_FILE:${program}>)
  set_tests_properties(architecture.no_gtk.${program} PROPERTIES LABELS architecture)
endforeach()

add_test(NAME architecture.private_headers
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-private-headers ${CMAKE_SOURCE_DIR})
add_test(NAME architecture.unique_source_names
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-source-names ${CMAKE_SOURCE_DIR})
set_tests_properties(architecture.private_headers architecture.unique_source_names
  PROPERTIES LABELS architecture)

# Every static library target of every folder, gathered from the build system,
# for the checks of single definitions and of the library order.
function(velmora_static_libraries dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    velmora_static_libraries(${sub} sub_found)
    list(APPEND found ${sub_found})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
velmora_static_libraries(${CMAKE_SOURCE_DIR} velmora_static_libs)
set(velmora_static_lib_files)
foreach(lib IN LISTS velmora_static_libs)
  list(APPEND velmora_static_lib_files $<TARGET_FILE:${lib}>)
endforeach()
# gcc-nm reads GCC's link-time-optimised objects as well as plain ones.
find_program(VELMORA_NM NAMES gcc-nm nm)
if(NOT VELMORA_NM)
  set(VELMORA_NM ${CMAKE_NM})
endif()
add_test(NAME architecture.single_definitions
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-single-definitions
          --nm ${VELMORA_NM} ${velmora_static_lib_files})
set_tests_properties(architecture.single_definitions PROPERTIES LABELS architecture)

# No library needs a symbol that only a library of a higher layer defines (the
# layers are declared in the script).
set(library_args)
foreach(lib IN LISTS velmora_static_libs)
  list(APPEND library_args "${lib}=$<TARGET_FILE:${lib}>")
endforeach()
add_test(NAME architecture.library_order
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-library-order ${library_args})
set_tests_properties(architecture.library_order PROPERTIES LABELS architecture)
