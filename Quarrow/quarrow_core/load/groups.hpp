// Group layers: Tiled keeps layers in groups (`type` "group" with its own `layers`),
// nested to any depth. The engine builds each layer of a group as a layer of its
// own, in the order Tiled draws them, with what the groups say about their
// children combined into it.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "quarrow_platform/value/Value.hpp"

namespace quarrow::groups {

// Replaces every group in the record's `layers` by its layers, depth first, so
// the list reads in Tiled's drawing order (bottom first). Each layer that was in
// a group gets
//   `_group`: the names of its groups, outermost first (a list of texts);
//   `offsetx`, `offsety`: its own plus those of its groups;
//   `opacity`, `parallaxx`, `parallaxy`: its own times those of its groups;
//   `visible`: false when it or one of its groups is hidden;
//   `_inactiveGroup`: true when one of its groups has the property "!inactive!".
// The layers that were in groups are brought into the record form of the
// reader (tiled_compat) and checked as the reader checks the others; a layer
// that does not pass is an engine error naming `path`. False when the record
// held no group (nothing was changed).
bool flatten(const platform::Value& record, std::string_view path);

// How deep group layers may nest: every walk over a map's layers holds to it.
inline constexpr int kMaxDepth = 64;

// The one walk over a map's layers and the groups they lie in: `visit` is called
// for each entry of `layers` (a list) and, depth first, of the groups in it, a
// group before its own layers, with the groups it lies in, outermost first.
// A group that would nest deeper than kMaxDepth is not visited nor entered: the
// walk stops there and returns false, with `tooDeep` (when given) holding the
// groups down to that one.
bool walk(const platform::Value& layers,
          const std::function<void(const platform::Value& layer, std::span<const platform::Value> within)>& visit,
          std::vector<platform::Value>* tooDeep = nullptr);

// Refuses, with one engine error naming the map, the group path and the limit,
// a record whose group layers nest deeper than kMaxDepth. The reader runs it
// first, so that no later walk over the layers meets such a map.
void checkDepth(const platform::Value& record, std::string_view path);

}  // namespace quarrow::groups
