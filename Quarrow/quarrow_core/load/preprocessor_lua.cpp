#include "Quarrow/quarrow_core/load/preprocessor_lua.hpp"
