#pragma once
// Orderings of the icon matcher: a comparator (game_icons::cmp) and the stable sort that applies it.

#include <string>
#include <vector>

#include "order/total_order.h"

namespace game_icons {

// The score with which a candidate rectangle matches one built-in icon shape (higher is better).
struct IconScore {
  std::string name;
  float score = 0.0f;
  bool operator==(const IconScore&) const = default;
};

namespace cmp {
// Descending score under IEEE 754 totalOrder.
struct score_desc {
  bool operator()(const IconScore& a, const IconScore& b) const { return order::total_less(b.score, a.score); }
};
// Ascending under IEEE 754 totalOrder.
struct f32_total {
  bool operator()(float a, float b) const { return order::total_less(a, b); }
};
}  // namespace cmp

// The shapes best first; equal scores keep the order in which they were collected.
void sort_scores_desc(std::vector<IconScore>& scores);

// The lumas of a candidate's border ring, ascending.
void sort_border_lumas(std::vector<float>& lumas);

}  // namespace game_icons
