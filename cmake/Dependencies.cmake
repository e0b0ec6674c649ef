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
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
# OpenCV: only the component -dev packages are installed, which ship no CMake config.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATHS /usr/include/opencv4 REQUIRED)
set(OpenCV_LIBS)
foreach(m core imgproc imgcodecs photo)
  find_library(OPENCV_${m}_LIBRARY NAMES opencv_${m} REQUIRED)
  list(APPEND OpenCV_LIBS ${OPENCV_${m}_LIBRARY})
endforeach()
set(OpenCV_INCLUDE_DIRS ${OPENCV_INCLUDE_DIR})
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_library(HPDF_LIBRARY NAMES hpdf REQUIRED)
find_path(HPDF_INCLUDE_DIR hpdf.h REQUIRED)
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

add_library(qel_hpdf INTERFACE)
target_link_libraries(qel_hpdf INTERFACE ${HPDF_LIBRARY})
target_include_directories(qel_hpdf INTERFACE ${HPDF_INCLUDE_DIR})
add_library(qel_stb INTERFACE)
target_include_directories(qel_stb INTERFACE ${STB_INCLUDE_DIR})
add_library(qel_rapidjson INTERFACE)
target_include_directories(qel_rapidjson INTERFACE ${RAPIDJSON_INCLUDE_DIR})
add_library(qel_opencv INTERFACE)
target_link_libraries(qel_opencv INTERFACE ${OpenCV_LIBS})
target_include_directories(qel_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
