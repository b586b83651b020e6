#include "Quarrow/quarrow_core/misc/functions.hpp"
