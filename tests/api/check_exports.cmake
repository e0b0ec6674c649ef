cmake_minimum_required(VERSION 3.25)
# Fails unless every dynamic symbol the library defines is a QELPDF_ function, and the library
# functions of the public header are all there.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(foreign)
set(exported)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" name "${line}")
  if(name MATCHES "^QELPDF_")
    list(APPEND exported ${name})
  else()
    list(APPEND foreign "${line}")
  endif()
endforeach()
if(foreign)
  string(REPLACE ";" "\n  " text "${foreign}")
  message(FATAL_ERROR "symbols exported besides the QELPDF_ functions:\n  ${text}")
endif()
foreach(required QELPDF_Initialize QELPDF_InitConvertOptions QELPDF_Release QELPDF_SetLogger QELPDF_GetVersion
    QELPDF_GetPageCount QELPDF_SetVistrelModel QELPDF_SetVistrelModelCount
    QELPDF_ReleaseVistrelModel QELPDF_RemoveTemporaryFiles QELPDF_StartPDFToWord QELPDF_StartPDFToExcel
    QELPDF_StartPDFToPpt QELPDF_StartPDFToHtml QELPDF_StartPDFToMarkdown QELPDF_StartPDFToImage
    QELPDF_StartPDFToRtf QELPDF_StartPDFToTxt QELPDF_StartPDFToJson
    QELPDF_StartPDFToSearchablePDF QELPDF_StartPDFToOfd
    QELPDF_Ocr QELPDF_Ocr0 QELPDF_LayoutAnalysis QELPDF_LayoutAnalysis0 QELPDF_StampDetection
    QELPDF_StampDetection0 QELPDF_TableRec QELPDF_TableRec0 QELPDF_MagicColor QELPDF_MagicColor0
    QELPDF_MagicColorToImage QELPDF_MagicColorToImage0 QELPDF_Dewarp QELPDF_Dewarp0
    QELPDF_OcrRelease QELPDF_LayoutAnalysisRelease QELPDF_StampDetectionRelease
    QELPDF_TableRecRelease QELPDF_MagicColorRelease QELPDF_DewarpRelease
    QELPDF_GetWrittenFileCount QELPDF_GetWrittenFile QELPDF_SetStatusCallback QELPDF_GetPhaseName)
  if(NOT required IN_LIST exported)
    message(FATAL_ERROR "${required} is not exported")
  endif()
endforeach()
