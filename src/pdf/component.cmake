# Generated sources of the PDF reader.

# The Hanyang private-use to jamo table is generated from its data file at build time.
set(QEL_HANYANG_TSV "${PROJECT_SOURCE_DIR}/data/hanyang_pua_to_jamo.tsv"
    CACHE FILEPATH "Tab-separated Hanyang private-use to conjoining jamo table")
set(_qel_hanyang_inc "${PROJECT_BINARY_DIR}/generated/pdf/hanyang_pua_table.inc")
add_custom_command(
  OUTPUT "${_qel_hanyang_inc}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/generated/pdf"
  COMMAND ${CMAKE_COMMAND} -DIN=${QEL_HANYANG_TSV} -DOUT=${_qel_hanyang_inc}
          -P "${CMAKE_CURRENT_LIST_DIR}/hanyang_pua_mapping_gen.cmake"
  DEPENDS "${QEL_HANYANG_TSV}" "${CMAKE_CURRENT_LIST_DIR}/hanyang_pua_mapping_gen.cmake"
  COMMENT "Generating the Hanyang private-use table"
  VERBATIM)
target_sources(${QEL_COMPONENT} PRIVATE "${_qel_hanyang_inc}")

# FreeText annotations carry their rich text as XHTML.
target_link_libraries(${QEL_COMPONENT} PUBLIC PkgConfig::PUGIXML)
