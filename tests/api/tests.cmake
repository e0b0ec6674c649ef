# Tests of the exported C interface: a C host that loads the built shared object with dlopen, and
# a check that the shared object exports nothing but the QELPDF_ functions.
if(TARGET quarnelconversionsdk)
  add_executable(test_api_host ${CMAKE_CURRENT_SOURCE_DIR}/api/api_host.c)
  set_target_properties(test_api_host PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
  target_include_directories(test_api_host PRIVATE
    ${PROJECT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/api)
  target_compile_definitions(test_api_host PRIVATE
    QEL_SDK_PATH="$<TARGET_FILE:quarnelconversionsdk>"
    QEL_FIXTURE_DIR="${QEL_FIXTURE_DIR}")
  find_package(Threads REQUIRED)
  target_link_libraries(test_api_host PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
  add_dependencies(test_api_host quarnelconversionsdk)
  add_test(NAME api_host COMMAND test_api_host)
  set_tests_properties(api_host PROPERTIES TIMEOUT 300 ENVIRONMENT "QEL_TEST=1"
    FIXTURES_REQUIRED written_fixtures)

  find_program(QEL_NM_PROGRAM NAMES nm REQUIRED)
  add_test(NAME api_exports
    COMMAND ${CMAKE_COMMAND} -DNM=${QEL_NM_PROGRAM} -DLIBRARY=$<TARGET_FILE:quarnelconversionsdk>
            -P ${CMAKE_CURRENT_SOURCE_DIR}/api/check_exports.cmake)
endif()

# The example host program end to end, as a user runs it.
if(TARGET qelpdf)
  add_test(NAME qelpdf_cli
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/api/qelpdf_cli.sh $<TARGET_FILE:qelpdf>
            ${QEL_FIXTURE_DIR})
  set_tests_properties(qelpdf_cli PROPERTIES TIMEOUT 600 ENVIRONMENT "QEL_TEST=1"
    FIXTURES_REQUIRED written_fixtures)
endif()

# The installed tree runs where it lies: qelpdf and a host built with pkg-config need no
# LD_LIBRARY_PATH.
if(TARGET qelpdf)
  add_test(NAME install_run
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/api/install_run.sh ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR}
            ${QEL_FIXTURE_DIR})
  set_tests_properties(install_run PROPERTIES TIMEOUT 300 ENVIRONMENT "QEL_TEST=1"
    FIXTURES_REQUIRED written_fixtures)
endif()
