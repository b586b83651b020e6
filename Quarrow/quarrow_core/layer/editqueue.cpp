// The edit queue of one culled tile layer: rectangles queued for drawing and
// for erasing, applied through the target layer's `_edit`, draws first. Entries
// stay in their lists between runs and are overwritten from the first on.
#include "Quarrow/quarrow_core/layer/editqueue.hpp"

#include "Quarrow/quarrow_core/layer/tilelayer.hpp"

namespace quarrow {

namespace {

void store(std::vector<EditQueue::Entry>& list, std::size_t& count, const EditQueue::Entry& entry) {
  ++count;
  if (list.size() < count)
    list.push_back(entry);
  else
    list[count - 1] = entry;
}

}  // namespace

void EditQueue::add(double x1, double x2, double y1, double y2, std::string_view mode) {
  if (mode == "e")
    store(erase_, eraseCount_, {x1, x2, y1, y2});
  else if (mode == "d")
    store(draw_, drawCount_, {x1, x2, y1, y2});
}

void EditQueue::execute() {
  if (target_ != nullptr) {
    for (std::size_t i = 0; i < drawCount_; ++i) {
      const Entry& e = draw_[i];
      target_->_edit(e[0], e[1], e[2], e[3], "d");
    }
    for (std::size_t i = 0; i < eraseCount_; ++i) {
      const Entry& e = erase_[i];
      target_->_edit(e[0], e[1], e[2], e[3], "e");
    }
  }
  drawCount_ = 0;
  eraseCount_ = 0;
}

}  // namespace quarrow
