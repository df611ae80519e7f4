# Message catalogue: its loader, the catalogue files, their installation into
# every program bundle, and the catalogue's tests. Included by the toolkit's
# CMakeLists.txt.
target_sources(toolkit PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/msgcat.cpp)

set(VELMORA_CATALOGUES
  ${CMAKE_CURRENT_SOURCE_DIR}/locales/zk-msgs.eng
  ${CMAKE_CURRENT_SOURCE_DIR}/locales/zk-msgs.ita
  ${CMAKE_CURRENT_SOURCE_DIR}/locales/zk-msgs.deu
  ${CMAKE_CURRENT_SOURCE_DIR}/locales/zk-msgs.fra
  ${CMAKE_CURRENT_SOURCE_DIR}/locales/zk-msgs.spa
  ${CMAKE_CURRENT_SOURCE_DIR}/locales/zk-msgs.por
  ${CMAKE_CURRENT_SOURCE_DIR}/locales/zk-msgs.slo)

# Each program loads the catalogue from the Resources/locales of its bundle:
# VelmoraX and zk-outputd from VelmoraX.app, the calibrator from its own bundle
# inside it, the printer manager and zk-printd from VelmoraX Print.app.
foreach(bundle
    "VelmoraX.app"
    "VelmoraX.app/Contents/Applications/VelmoraX Calibrator.app"
    "VelmoraX Print.app")
  install(FILES ${VELMORA_CATALOGUES} DESTINATION "${bundle}/Contents/Resources/locales")
endforeach()

if(NOT VELMORA_FUZZ)
  add_executable(msgcat_probe tests/msgcat_probe.cpp)
  target_link_libraries(msgcat_probe PRIVATE toolkit)
endif()
velmora_test(msgcat_tests LABEL toolkit GUI
  SOURCES tests/msgcat_test.cpp tests/catalogue_files_test.cpp
  LIBS toolkit)
if(NOT VELMORA_FUZZ)
  add_dependencies(msgcat_tests msgcat_probe)
  target_compile_definitions(msgcat_tests PRIVATE
    MSGCAT_PROBE_PATH="$<TARGET_FILE:msgcat_probe>"
    CATALOGUE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/locales"
    VELMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
