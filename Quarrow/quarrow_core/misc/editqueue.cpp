// The edit queue (work in progress).
#include "Quarrow/quarrow_core/misc/editqueue.hpp"

namespace quarrow {

void EditQueue::add(double, double, double, double, std::string_view) {}
void EditQueue::execute() {}

}  // namespace quarrow
