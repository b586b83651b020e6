# What the engine and the platform libraries link. Included by the project itself and by the
# installed QuarrowConfig.cmake, so both find the same packages in the same way. The libraries
# are static, so their own dependencies are needed by whoever links them.
include(CMakeFindDependencyMacro)

# Every package is looked for before any is refused, so that one run names all that are
# missing, each with the Debian package that brings it. Inside QuarrowConfig.cmake that makes
# find_package(Quarrow) fail with the list; in the project itself it stops the configuration.
set(quarrow_missing "")
macro(quarrow_find_dependency name debian)
  find_package(${name} QUIET)
  if(NOT ${name}_FOUND)
    list(APPEND quarrow_missing "${name} (Debian: ${debian})")
  endif()
endmacro()

quarrow_find_dependency(PkgConfig pkg-config)
quarrow_find_dependency(simdjson libsimdjson-dev)
quarrow_find_dependency(pegtl tao-pegtl-dev)
quarrow_find_dependency(ZLIB zlib1g-dev)
quarrow_find_dependency(zstd libzstd-dev)
quarrow_find_dependency(pugixml libpugixml-dev)
quarrow_find_dependency(box2d libbox2d-dev)

# GLOBAL, so the targets are seen from every directory of a project that takes ours in.
if(PkgConfig_FOUND)
  foreach(quarrow_pc IN ITEMS "LUA;lua5.4;liblua5.4-dev" "SDL2;sdl2;libsdl2-dev" "SDL2_IMAGE;SDL2_image;libsdl2-image-dev"
                              "SDL2_TTF;SDL2_ttf;libsdl2-ttf-dev" "SDL2_MIXER;SDL2_mixer;libsdl2-mixer-dev"
                              "LIBDEFLATE;libdeflate;libdeflate-dev")
    list(GET quarrow_pc 0 quarrow_pc_prefix)
    list(GET quarrow_pc 1 quarrow_pc_module)
    list(GET quarrow_pc 2 quarrow_pc_debian)
    if(NOT TARGET PkgConfig::${quarrow_pc_prefix})
      pkg_check_modules(${quarrow_pc_prefix} QUIET IMPORTED_TARGET GLOBAL ${quarrow_pc_module})
      if(NOT ${quarrow_pc_prefix}_FOUND)
        list(APPEND quarrow_missing "pkg-config module ${quarrow_pc_module} (Debian: ${quarrow_pc_debian})")
      endif()
    endif()
  endforeach()
endif()

if(quarrow_missing)
  list(JOIN quarrow_missing ", " quarrow_missing_text)
  set(quarrow_missing_text
      "Quarrow needs packages that were not found: ${quarrow_missing_text}; on Debian: apt-get install the packages named")
  if(CMAKE_FIND_PACKAGE_NAME STREQUAL "Quarrow")
    set(Quarrow_NOT_FOUND_MESSAGE "${quarrow_missing_text}")
    set(Quarrow_FOUND FALSE)
  else()
    message(FATAL_ERROR "${quarrow_missing_text}")
  endif()
endif()
unset(quarrow_missing)
unset(quarrow_pc)
unset(quarrow_pc_prefix)
unset(quarrow_pc_module)
unset(quarrow_pc_debian)
