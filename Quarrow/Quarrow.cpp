// The engine front's settings operations.
#include "Quarrow/Quarrow.hpp"

namespace quarrow {

void setPreference(const platform::Value& key, const platform::Value& value) { settings::set(key, value); }
platform::Value getPreference(const platform::Value& key) { return settings::get(key); }

}  // namespace quarrow
