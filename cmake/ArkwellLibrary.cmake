# arkwell_library(<target> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# One static library per source folder, made of every .cpp (and .qrc) in it.
# Headers are included as "<folder>/<file>.h" from src/.
function(arkwell_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# arkwell_test(<name> [OWN_MAIN] SOURCES <files...> DEPS <targets...>)
# One test binary; every case becomes its own CTest entry. OWN_MAIN: the
# sources bring main() (for example to create a QApplication first).
function(arkwell_test name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    ARKWELL_TEST_PEERS_DIR="${ARKWELL_TEST_PEERS_DIR}"
    ARKWELL_TEST_DATA_DIR="${ARKWELL_TEST_DATA_DIR}"
    ARKWELL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
