/*
 * Sorts the lists used by the emoji finder and the colour probes, in place, each with its own
 * comparator from cmp. The stable sorts keep the incoming order wherever a comparator sees a tie;
 * the std::sort ones promise nothing there.
 */
#include "phone_read/orderings.h"

#include <algorithm>

namespace phone_read {

void sort_boxes_by_top(std::vector<ocr::RecognizedLine>& lines) {
  std::stable_sort(lines.begin(), lines.end(), cmp::boxes_by_top{});
}

void sort_l932(std::vector<BubbleEmoji>& emoji) { std::stable_sort(emoji.begin(), emoji.end(), cmp::l932{}); }

void sort_l954(std::vector<PlacedEmoji>& emoji) { std::stable_sort(emoji.begin(), emoji.end(), cmp::l954{}); }

// Reorders the indexes and leaves hits untouched; the comparator only borrows its address for the
// call.
void sort_records_by_f64_b(std::vector<std::size_t>& positions, const std::vector<EmojiHit>& hits) {
  std::stable_sort(positions.begin(), positions.end(), cmp::records_by_f64_b{&hits});
}

void sort_records_by_f64_a(std::vector<std::size_t>& positions, const std::vector<EmojiHit>& hits) {
  std::stable_sort(positions.begin(), positions.end(), cmp::records_by_f64_a{&hits});
}

void sort_by_f32(std::vector<EmojiMatch>& matches) { std::stable_sort(matches.begin(), matches.end(), cmp::by_f32{}); }

// name_ink averages just a leading share, so the comparator alone decides which colours fall
// inside it.
void sort_colours_by_luma_desc(std::vector<Colour>& colours) {
  std::sort(colours.begin(), colours.end(), cmp::colours_by_luma_desc{});
}

void sort_colours_by_distance(std::vector<Colour>& colours, const Colour& reference) {
  std::sort(colours.begin(), colours.end(), cmp::colours_by_distance{reference});
}

void sort_pairs_desc(std::vector<ToneSample>& samples) {
  std::sort(samples.begin(), samples.end(), cmp::pairs_desc{});
}

void sort_f64_desc(std::vector<double>& values) { std::stable_sort(values.begin(), values.end(), cmp::f64_desc{}); }

}  // namespace phone_read
