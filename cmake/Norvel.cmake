# norvel_library(<folder> DEPS <targets...>): one static library per src folder, built from
# every source file in it.
function(norvel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    add_library(norvel_${name} INTERFACE)
    target_include_directories(norvel_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(norvel_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(norvel_${name} STATIC ${sources})
  target_include_directories(norvel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(norvel_${name} PUBLIC ${ARG_DEPS})
endfunction()

# norvel_tests(<folder> DEPS <targets...>): one GoogleTest program per tests folder.
function(norvel_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} norvel_testsupport GTest::gmock GTest::gtest_main)
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
