# Span writers: part of the image store library, with a test program of their
# own. Included from this folder's CMakeLists.txt.
target_sources(imagestore PRIVATE spanwrite.cpp)
target_link_libraries(imagestore PUBLIC screens)
target_sources(imagestore_minimal PRIVATE minimal/spanwrite_minimal.cpp)

velmora_test(spanwrite_tests LABEL imagestore SOURCES tests/spanwrite_test.cpp LIBS imagestore)
if(TARGET spanwrite_tests)
  # The test watches the undo hook, the display refresh and the pen buffers.
  target_link_options(spanwrite_tests PRIVATE
    -Wl,--wrap=_Z12U_StoreImageiii -Wl,--wrap=_Z8_GetLineiii
    -Wl,--wrap=_Z17RotateSprayBufferv -Wl,--wrap=_Z17RotateShadeBufferi)
endif()
