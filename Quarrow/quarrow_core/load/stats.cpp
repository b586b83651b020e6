#include "Quarrow/quarrow_core/load/stats.hpp"
