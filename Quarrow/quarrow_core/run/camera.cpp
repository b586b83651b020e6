// The camera (work in progress).
#include "Quarrow/quarrow_core/run/camera.hpp"

namespace quarrow::camera {

std::shared_ptr<Control> addControl(Map&) { return std::make_shared<Control>(); }

}  // namespace quarrow::camera
