# veskar_add_test(NAME SOURCES file... [LIBS target...] [TIMEOUT seconds])
# Builds one Qt Test executable and registers it with CTest; every test runs offscreen.
function(veskar_add_test name)
  # LAUNCHER: a program the test runs under (its path, then the test's).
  cmake_parse_arguments(ARG "" "TIMEOUT;LAUNCHER" "SOURCES;LIBS" ${ARGN})
  qt_add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${name}>)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen;QML_IMPORT_PATH=${CMAKE_BINARY_DIR}/qml")
  # Tests that talk to a real veskar-server find it here; without the server they are not built.
  if(TARGET veskar-server)
    list(APPEND environment "VESKAR_SERVER_BIN=$<TARGET_FILE:veskar-server>")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${environment}")
endfunction()
