# What the engine and the platform libraries link. Included by the project itself and by the
# installed QuarrowConfig.cmake, so both find the same packages in the same way. The libraries
# are static, so their own dependencies are needed by whoever links them.
include(CMakeFindDependencyMacro)

# Inside QuarrowConfig.cmake a missing package makes find_package(Quarrow) fail with the reason;
# in the project itself it stops the configuration.
macro(quarrow_find_dependency)
  if(CMAKE_FIND_PACKAGE_NAME STREQUAL "Quarrow")
    find_dependency(${ARGV})
  else()
    find_package(${ARGV} REQUIRED)
  endif()
endmacro()

quarrow_find_dependency(PkgConfig)
quarrow_find_dependency(simdjson)
quarrow_find_dependency(pegtl)
quarrow_find_dependency(ZLIB)
quarrow_find_dependency(zstd)
quarrow_find_dependency(pugixml)
quarrow_find_dependency(box2d)

# GLOBAL, so the targets are seen from every directory of a project that takes ours in.
foreach(quarrow_pc IN ITEMS "LUA;lua5.4" "SDL2;sdl2" "SDL2_IMAGE;SDL2_image" "SDL2_TTF;SDL2_ttf"
                            "SDL2_MIXER;SDL2_mixer" "LIBDEFLATE;libdeflate")
  list(GET quarrow_pc 0 quarrow_pc_prefix)
  list(GET quarrow_pc 1 quarrow_pc_module)
  if(TARGET PkgConfig::${quarrow_pc_prefix})
  elseif(CMAKE_FIND_PACKAGE_NAME STREQUAL "Quarrow")
    pkg_check_modules(${quarrow_pc_prefix} QUIET IMPORTED_TARGET GLOBAL ${quarrow_pc_module})
    if(NOT ${quarrow_pc_prefix}_FOUND)
      set(Quarrow_NOT_FOUND_MESSAGE "Quarrow could not be used: pkg-config module ${quarrow_pc_module} not found")
      set(Quarrow_FOUND FALSE)
    endif()
  else()
    pkg_check_modules(${quarrow_pc_prefix} REQUIRED IMPORTED_TARGET GLOBAL ${quarrow_pc_module})
  endif()
endforeach()
unset(quarrow_pc)
unset(quarrow_pc_prefix)
unset(quarrow_pc_module)
