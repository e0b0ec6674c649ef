# Embedded font programs: the CJK fallback font and the Thai font are compiled into the library
# from the installed Debian font files at build time (never kept in the source tree).
set(QEL_DROID_FALLBACK_FONT "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"
  CACHE FILEPATH "CJK fallback font embedded as kDroidSansFallback (fonts-droid-fallback)")
if(NOT QEL_THAI_FONT)
  set(_qel_thai "")
  execute_process(COMMAND dpkg -L fonts-tlwg-laksaman-ttf
    OUTPUT_VARIABLE _qel_thai_files ERROR_QUIET RESULT_VARIABLE _qel_dpkg_result)
  if(_qel_dpkg_result EQUAL 0)
    string(REGEX MATCH "[^\n]*/Laksaman\\.ttf" _qel_thai "${_qel_thai_files}")
  endif()
  if(NOT _qel_thai)
    find_file(_qel_thai_found Laksaman.ttf PATHS /usr/share/fonts/truetype/tlwg NO_DEFAULT_PATH)
    set(_qel_thai "${_qel_thai_found}")
  endif()
  set(QEL_THAI_FONT "${_qel_thai}" CACHE FILEPATH "Thai font embedded as kDefaultFontDataThai (fonts-tlwg-laksaman-ttf)")
endif()
foreach(_qel_font IN ITEMS "${QEL_DROID_FALLBACK_FONT}" "${QEL_THAI_FONT}")
  if(NOT EXISTS "${_qel_font}")
    message(FATAL_ERROR "Font to embed not found: '${_qel_font}' (run scripts/setup.sh)")
  endif()
endforeach()

set(_qel_embedded_c "${PROJECT_BINARY_DIR}/generated/fonts/embedded_fonts.c")
add_custom_command(
  OUTPUT "${_qel_embedded_c}"
  COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${_qel_embedded_c}" "-DDROID=${QEL_DROID_FALLBACK_FONT}"
          "-DTHAI=${QEL_THAI_FONT}" -P "${CMAKE_CURRENT_LIST_DIR}/embed_fonts.cmake"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/embed_fonts.cmake"
  COMMENT "Generating embedded font data"
  VERBATIM)
# The generated file includes the font bytes with .incbin: recompile it when a font changes.
set_source_files_properties("${_qel_embedded_c}" PROPERTIES
  OBJECT_DEPENDS "${QEL_DROID_FALLBACK_FONT};${QEL_THAI_FONT}")
target_sources(${QEL_COMPONENT} PRIVATE "${_qel_embedded_c}")
