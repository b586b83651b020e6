#include "Quarrow/quarrow_core/core.hpp"
