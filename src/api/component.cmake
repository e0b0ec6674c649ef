# The shared object libquarnelconversionsdk.so: the exported C functions of src/api over the whole
# library. Only the QELPDF_ functions are exported (version script); the companion libraries are
# looked up in the folder quarnelconversion.libs beside it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

file(GLOB qel_api_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/api/*.cpp)
add_library(quarnelconversionsdk SHARED ${qel_api_sources})
set(qel_api_map ${CMAKE_CURRENT_SOURCE_DIR}/api/exports.map)
target_link_libraries(quarnelconversionsdk PRIVATE
  qel_vision qel_formats ${qel_formats} qel_conversion qel_composition qel_tables qel_lists qel_paragraphs qel_graphics qel_pdf qel_layout
  qel_fonts qel_model)
target_link_options(quarnelconversionsdk PRIVATE
  # Components whose exported functions no api source references are taken whole, once (their
  # later plain mentions then add nothing).
  "LINKER:--whole-archive" "$<TARGET_FILE:qel_vision>" "LINKER:--no-whole-archive"
  "LINKER:--version-script=${qel_api_map}"
  "${QEL_PRIVATE_STATIC_LIBS}"
  "LINKER:--no-undefined"
  "LINKER:--enable-new-dtags")
set_target_properties(quarnelconversionsdk PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${qel_api_map}
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "$ORIGIN/quarnelconversion.libs"
  PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/include/quarnel_conversion_sdk.h)
target_include_directories(quarnelconversionsdk INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)

install(TARGETS quarnelconversionsdk
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# pkg-config and CMake package files, installed with the library.
set(QEL_SDK_LIBRARY_FILE libquarnelconversionsdk.so.${PROJECT_VERSION})
set(QEL_SDK_SONAME libquarnelconversionsdk.so.${PROJECT_VERSION_MAJOR})
set(qel_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QuarnelConversionSDK)
file(RELATIVE_PATH QEL_CONFIG_TO_PREFIX /root/${qel_cmake_dir} /root)
# The pkg-config file finds its prefix from where it is installed, so an installed tree can move.
file(RELATIVE_PATH QEL_PC_TO_PREFIX "/qel_prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/qel_prefix")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/api/packaging/quarnelconversionsdk.pc.in
  ${PROJECT_BINARY_DIR}/packaging/quarnelconversionsdk.pc @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/api/packaging/QuarnelConversionSDKConfig.cmake.in
  ${PROJECT_BINARY_DIR}/packaging/QuarnelConversionSDKConfig.cmake @ONLY)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/packaging/QuarnelConversionSDKConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/quarnelconversionsdk.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES
  ${PROJECT_BINARY_DIR}/packaging/QuarnelConversionSDKConfig.cmake
  ${PROJECT_BINARY_DIR}/packaging/QuarnelConversionSDKConfigVersion.cmake
  DESTINATION ${qel_cmake_dir})
