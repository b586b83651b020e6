#include "Quarrow/quarrow_core/load/lua_loader.hpp"
