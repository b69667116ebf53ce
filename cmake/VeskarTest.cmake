# veskar_add_test(NAME SOURCES file... [LIBS target...] [TIMEOUT seconds])
# Builds one Qt Test executable and registers it with CTest; every test runs offscreen.
function(veskar_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  qt_add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VESKAR_SERVER_BIN=$<TARGET_FILE_DIR:veskar-server>/veskar-server;QML_IMPORT_PATH=${CMAKE_BINARY_DIR}/qml")
endfunction()
