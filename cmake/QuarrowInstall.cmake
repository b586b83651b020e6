# cmake --install: the engine and platform libraries with their headers, the quarrow tool, and the
# package configuration, so that another project finds it all with find_package(Quarrow 0.1).
include(CMakePackageConfigHelpers)

set(QUARROW_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quarrow)

install(TARGETS quarrow quarrow_platform quarrow_platform_services quarrow_platform_testing
  EXPORT QuarrowTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET quarrow_tool)
  # quarrow runs quarrow-full, beside it, to build and render.
  install(TARGETS quarrow_tool quarrow_full_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Headers keep the source layout: <Quarrow/Quarrow.hpp>, <platform/display/Display.hpp>; only
# include/ is on a consumer's path, so installed headers include each other with their prefix.
# Of the engine, only the front and what it includes are installed; loading, view updates and
# the property language stay inside the library. A header added to this list must include no
# engine header outside it (the installed consumer build in CI sees it otherwise).
set(QUARROW_PUBLIC_HEADERS
  Quarrow.hpp
  quarrow_core/assembly.hpp
  quarrow_core/core.hpp
  quarrow_core/map.hpp
  quarrow_core/external/tellwick.hpp
  quarrow_core/layer/layer.hpp
  quarrow_core/layer/tilelayer.hpp
  quarrow_core/layer/objectlayer.hpp
  quarrow_core/layer/imagelayer.hpp
  quarrow_core/load/tilesets.hpp
  quarrow_core/misc/settings.hpp)
foreach(header IN LISTS QUARROW_PUBLIC_HEADERS)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/Quarrow/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Quarrow/${folder})
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/platform
  FILES_MATCHING PATTERN "*.hpp"
  PATTERN "Internal.hpp" EXCLUDE
  PATTERN "Decode*.hpp" EXCLUDE)  # the JSON reader's own parts

install(EXPORT QuarrowTargets NAMESPACE Quarrow:: DESTINATION ${QUARROW_CMAKE_DIR})
# For builds without CMake: pkg-config --cflags --libs quarrow.
file(RELATIVE_PATH QUARROW_PC_TO_PREFIX "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
configure_file(${CMAKE_CURRENT_LIST_DIR}/quarrow.pc.in ${PROJECT_BINARY_DIR}/quarrow.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quarrow.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QuarrowConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuarrowConfig.cmake
  INSTALL_DESTINATION ${QUARROW_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuarrowConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/QuarrowConfig.cmake
  ${PROJECT_BINARY_DIR}/QuarrowConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/QuarrowDependencies.cmake
  DESTINATION ${QUARROW_CMAKE_DIR})
