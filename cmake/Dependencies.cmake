# Every dependency comes from a Debian 12 package (see scripts/setup.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz harfbuzz-subset)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(SPDLOG REQUIRED IMPORTED_TARGET spdlog)
pkg_check_modules(FMT REQUIRED IMPORTED_TARGET fmt)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
# OpenCV: only the component -dev packages are installed, which ship no CMake config.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATHS /usr/include/opencv4 REQUIRED)
set(OpenCV_LIBS)
foreach(m core imgproc photo)
  find_library(OPENCV_${m}_LIBRARY NAMES opencv_${m} REQUIRED)
  list(APPEND OpenCV_LIBS ${OPENCV_${m}_LIBRARY})
endforeach()
set(OpenCV_INCLUDE_DIRS ${OPENCV_INCLUDE_DIR})
# The image codec library is not linked into the library: it pulls in GDAL, GDCM, netCDF and a
# hundred more shared libraries, so src/pdf/image_codecs.cpp opens it with dlopen on the first
# image read or write. Its SONAME is taken from the library found here.
find_library(OPENCV_imgcodecs_LIBRARY NAMES opencv_imgcodecs REQUIRED)
set(QEL_IMGCODECS_SONAME libopencv_imgcodecs.so)
get_filename_component(_qel_imgcodecs_real ${OPENCV_imgcodecs_LIBRARY} REALPATH)
if(CMAKE_OBJDUMP)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${_qel_imgcodecs_real}
    OUTPUT_VARIABLE _qel_imgcodecs_dump ERROR_QUIET RESULT_VARIABLE _qel_objdump_result)
  if(_qel_objdump_result EQUAL 0 AND _qel_imgcodecs_dump MATCHES "SONAME[ \t]+([^ \t\r\n]+)")
    set(QEL_IMGCODECS_SONAME ${CMAKE_MATCH_1})
  endif()
endif()
message(STATUS "OpenCV image codecs are loaded on first use from ${QEL_IMGCODECS_SONAME}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/pdf/image_codecs_config.h
  CONTENT "// Generated at configure time from the OpenCV image codec library found.\n#pragma once\n#define QEL_IMGCODECS_SONAME \"@QEL_IMGCODECS_SONAME@\"\n"
  @ONLY)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_path(STB_INCLUDE_DIR stb_image.h PATHS /usr/include/stb REQUIRED)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)

# MuPDF: Debian ships it as static archives only; it is linked into the shared object. Its
# helper libraries are taken shared: their Debian archives are not built for a shared object.
find_library(MUPDF_LIBRARY NAMES libmupdf.a REQUIRED)
find_library(MUPDF_THIRD_LIBRARY NAMES libmupdf-third.a REQUIRED)
find_library(MUJS_LIBRARY NAMES mujs libmujs.a REQUIRED)
find_library(GUMBO_LIBRARY NAMES gumbo libgumbo.a REQUIRED)
find_library(OPENJP2_LIBRARY NAMES openjp2 libopenjp2.a REQUIRED)
find_library(JBIG2DEC_LIBRARY NAMES jbig2dec libjbig2dec.a REQUIRED)
add_library(qel_mupdf INTERFACE)
target_link_libraries(qel_mupdf INTERFACE
  ${MUPDF_LIBRARY} ${MUPDF_THIRD_LIBRARY} ${MUJS_LIBRARY} ${GUMBO_LIBRARY}
  ${OPENJP2_LIBRARY} ${JBIG2DEC_LIBRARY} JPEG::JPEG PkgConfig::HARFBUZZ PkgConfig::FREETYPE
  ZLIB::ZLIB Threads::Threads m
  # The linker drops shared libraries nothing has needed yet (--as-needed); the MuPDF archives
  # come after the other components' harfbuzz/freetype, so name those again behind them.
  -lharfbuzz -lfreetype -lz)

# Keeps statically linked third-party code private to each program and to the shared object, so
# that OpenCV reaches its own shared copies of what MuPDF's archives also hold. A Clang sanitizer
# runtime is a static archive as well and must stay visible: such builds name MuPDF's archives.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (QEL_SANITIZE OR QEL_BUILD_FUZZERS))
  set(QEL_PRIVATE_STATIC_LIBS "LINKER:--exclude-libs,libmupdf.a:libmupdf-third.a")
else()
  set(QEL_PRIVATE_STATIC_LIBS "LINKER:--exclude-libs,ALL")
endif()

# libharu: only the sample document writer in tools/sample_pdf uses it, never the library.
find_library(HPDF_LIBRARY NAMES hpdf REQUIRED)
find_path(HPDF_INCLUDE_DIR hpdf.h REQUIRED)
add_library(qel_hpdf INTERFACE)
target_link_libraries(qel_hpdf INTERFACE ${HPDF_LIBRARY})
target_include_directories(qel_hpdf SYSTEM INTERFACE ${HPDF_INCLUDE_DIR})
add_library(qel_stb INTERFACE)
target_include_directories(qel_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})
add_library(qel_rapidjson INTERFACE)
target_include_directories(qel_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})
add_library(qel_opencv INTERFACE)
target_link_libraries(qel_opencv INTERFACE ${OpenCV_LIBS} ${CMAKE_DL_LIBS})
target_include_directories(qel_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
# For test programs that call OpenCV's image codecs directly.
add_library(qel_opencv_imgcodecs INTERFACE)
target_link_libraries(qel_opencv_imgcodecs INTERFACE ${OPENCV_imgcodecs_LIBRARY} qel_opencv)
