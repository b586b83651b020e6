// placeholder, replaced by the implementation
#include "Quarrow/quarrow_core/external/numrik.hpp"
