#pragma once
// The phone conversation: the recognised lines of the phone cut-out turned into a title and items of every kind
// (messages of both sides with coloured sender names, system notes, choices, cards, links, contacts, photos, rows of
// emoji), emoji names written into the text where they stand.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ocr/recognizer.h"
#include "phone_read/cutout.h"
#include "phone_read/orderings.h"
#include "phone_read/photo_boxes.h"

namespace phone_read {

struct ChatEmoji {
  std::string image;
  std::optional<std::string> name;
  bool operator==(const ChatEmoji&) const = default;
};

struct ChatItem {
  std::string from;   // the sender's name above the message; empty when none
  std::string color;  // the sender name's ink, "#rrggbb"; empty without a name
  std::string text;
  std::vector<ChatEmoji> emojis;
  std::string kind;  // "label", "card", "card_alone", "note", "choice", "link", "contact", "contact_alone", "msg",
                     // "me", "photo", "photo_me", "photo_in"
  double y = 0.0;
  double x = 0.0;
};

struct ChatReading {
  std::string title;
  std::vector<ChatItem> items;
};

using EmojiAndPhotos = std::pair<std::vector<EmojiHit>, std::vector<PhotoBox>>;

// The measurements the reader makes on the picture, each bound to one cut-out, and the test for the game's character
// names.
struct PhoneProbes {
  std::function<double(const ocr::RecognizedLine&)> bubble_tint;
  std::function<std::string(const ocr::RecognizedLine&)> name_ink;
  std::function<bool(const ocr::RecognizedLine&)> is_light_on_blue;
  // the emoji and photo boxes of the screen, given the typical line height and the lines' vertical bands
  std::function<EmojiAndPhotos(double, const std::vector<LineSpan>&)> find_emoji_and_photos;
  std::function<bool(std::string_view)> is_known_name;
};

// The probes over a cut-out (which must outlive them): the line colours, the emoji and the photo boxes; no name
// counts as known until the caller gives its test of the game's character names.
PhoneProbes cutout_probes(const PhoneCutout& cut);

// Reads the lines (in enlarged cut-out pixels) between the phone's left and right edges and above its bottom.
ChatReading read_phone(std::vector<ocr::RecognizedLine> lines, double left, double right, double bottom,
                       const PhoneProbes& probes);

// Whether a text is left open: false when it ends in : ; ! , . ? or an ellipsis of weight 1 ('.' 1, '…' 3), true for
// a trailing run of dots weighing 2 or more, for an empty text and for any other last character.
bool is_open_ended(std::string_view text);

// The gaps between neighbouring lines' y0 that lie in (0.6 H, 1.8 H], in list order.
std::vector<double> line_gaps(const std::vector<ocr::RecognizedLine>& lines, double line_height);

// The hits still free that lie more than 0.5 H below the first band and strictly inside no band.
std::vector<std::size_t> free_emoji_hits(const std::vector<EmojiHit>& hits, const std::vector<bool>& taken,
                                         const LineSpan& first_band, const std::vector<LineSpan>& bands,
                                         double line_height);

}  // namespace phone_read
