#include "Quarrow/quarrow_core/load/data.hpp"
