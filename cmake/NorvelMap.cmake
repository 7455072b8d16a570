# The city map the program carries. By default the build generates it with the host tool
# norvel-mapgen into map/norvel.dwg (and its DXF twin map/norvel.dxf) in the build folder; the
# cache variable NORVEL_MAP names any other R13-R2000 DWG to carry instead.
#
# Provides the target norvel_map, which brings the file up to date, and NORVEL_MAP_FILE, the
# absolute path of the DWG to embed.
set(NORVEL_MAP "" CACHE FILEPATH "A DWG file (R13-R2000) to embed instead of the generated city map")

if(NORVEL_MAP)
  get_filename_component(NORVEL_MAP_FILE "${NORVEL_MAP}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
  if(NOT EXISTS "${NORVEL_MAP_FILE}")
    message(FATAL_ERROR "NORVEL_MAP: ${NORVEL_MAP_FILE} does not exist")
  endif()
  add_custom_target(norvel_map)
else()
  set(NORVEL_MAP_DIR "${CMAKE_BINARY_DIR}/map")
  set(NORVEL_MAP_FILE "${NORVEL_MAP_DIR}/norvel.dwg")
  add_custom_command(
    OUTPUT "${NORVEL_MAP_FILE}" "${NORVEL_MAP_DIR}/norvel.dxf"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${NORVEL_MAP_DIR}"
    COMMAND norvel-mapgen "${NORVEL_MAP_DIR}"
    DEPENDS norvel-mapgen
    COMMENT "Generating the city map of Norvel"
    VERBATIM)
  add_custom_target(norvel_map ALL DEPENDS "${NORVEL_MAP_FILE}")
endif()
