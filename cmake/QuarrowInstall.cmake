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

# Headers are installed under their project prefix, <Quarrow/Quarrow.hpp> and
# <quarrow_platform/display/Display.hpp>, and only include/ is on a consumer's path, so installed
# headers include each other with that prefix. Of the engine, the folder Quarrow/include is the
# public part and is installed as it is; loading, view updates and the property language stay
# inside the library.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/Quarrow/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quarrow_platform
  FILES_MATCHING PATTERN "*.hpp"
  PATTERN "Internal.hpp" EXCLUDE)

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
