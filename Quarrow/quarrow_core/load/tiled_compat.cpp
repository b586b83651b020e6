#include "Quarrow/quarrow_core/load/tiled_compat.hpp"
