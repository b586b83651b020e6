// The edit queue of one culled tile layer: rectangles to draw and to erase,
// applied all draws first, then all erases. Entries are reused between runs,
// so a steady scroll makes no new records.
#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace quarrow {

class TileLayer;

class EditQueue {
 public:
  using Entry = std::array<double, 4>;  // x1, x2, y1, y2

  void setTarget(TileLayer* layer) { target_ = layer; }
  // Mode "d" draws, "e" erases; any other mode queues nothing.
  void add(double x1, double x2, double y1, double y2, std::string_view mode);
  void execute();

  std::size_t drawCount() const { return drawCount_; }
  std::size_t eraseCount() const { return eraseCount_; }
  const std::vector<Entry>& drawList() const { return draw_; }
  const std::vector<Entry>& eraseList() const { return erase_; }

 private:
  TileLayer* target_ = nullptr;
  std::vector<Entry> draw_, erase_;
  std::size_t drawCount_ = 0, eraseCount_ = 0;
};

}  // namespace quarrow
