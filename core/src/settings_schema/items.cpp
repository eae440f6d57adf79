// Item groups of the sections "timing", "style", "fx", "snapshot" and "streaming".
#include "settings_schema/internal.h"
#include "settings_schema/schema.h"
#include "stream/options.h"

#include <string>

namespace settings_schema {

namespace {

// Builds the JSON item arrays for five sections of the settings schema, from constants and a few
// rule functions. Small helpers make a record with "key", "kind" and "label" and add what its
// control needs; the group functions then attach further marks and return the items in the order
// of the array. Marks such as "only" and "for" are just data here: build() acts on them later,
// through the filters that schema.h declares. An item that leaves out "default" gets it from the
// default records by its "key", so a key must match the setting's name there byte for byte. No
// state is shared, so the groups can be built in any order.
json::Value item(std::string_view key, std::string_view kind, std::string_view label) {
  return json::Object{{"key", key}, {"kind", kind}, {"label", label}};
}

// The bounds are JSON values rather than one number type, so whole and fractional numbers can
// stand in the same slider: "line_height" passes 1, 2.2 and 0.05. Nothing checks that min lies
// below max or that the step divides the range; the caller has to see to it.
json::Value slider(std::string_view key, std::string_view label, json::Value min, json::Value max, json::Value step) {
  json::Value v = item(key, "range", label);
  v.set("min", std::move(min));
  v.set("max", std::move(max));
  v.set("step", std::move(step));
  return v;
}

// Takes the item by value and hands it back, so it can wrap another helper's result in one
// expression. An item that doesn't pass through here has no "help" key at all, rather than an
// empty one.
json::Value with_help(json::Value v, std::string_view help) {
  v.set("help", help);
  return v;
}

// Writes "default" into the item itself. Since fill_defaults leaves an existing default alone,
// this value wins over the default records, while a plain item(key, "check", label) takes its
// value from them.
json::Value check(std::string_view key, std::string_view label, bool def) {
  json::Value v = item(key, "check", label);
  v.set("default", def);
  return v;
}

}  // namespace

// The numbers given to slider() are the desktop ones. The "for" entries hold just the keys that
// differ on a phone, and apply_for merges them over the base, so every bound they don't name stays
// as it is.
json::Value timing_items() {
  json::Value picture_4k = with_help(item("picture_4k", "check", "4K picture"),
                                     "A 4K capture card runs at 4K, and the picture in this app is shown in 4K (also "
                                     "a 4K game window). For playing on this app's picture on a 4K screen. Needs a "
                                     "strong PC; text is read either way.");
  // A list of platform words: platform_allows drops the whole item on android and ios. That is why
  // it needs no "phone" override.
  picture_4k.set("only", json::Array{"desktop"});

  json::Value capture_fps =
      with_help(slider("capture_fps", "Frames captured for reading text (per second)", 1, 60, 1),
                "Full-size frames used for reading text, game pages and saved frames. Also how often the pause menu "
                "checks whether its text changed. 12 is plenty; more costs CPU, especially at 4K. From OBS, about 12 "
                "is the most it can deliver.");
  // Lowers the upper bound alone: a phone offers 1 to 30 in steps of 1, the desktop 1 to 60.
  capture_fps.set("for", json::Object{{"phone", json::Object{{"max", 30}}}});

  json::Value preview_fps = with_help(slider("preview_fps", "Live preview frame rate (per second)", 5, 60, 5),
                                      "Only the picture in this app (small frames, made only while it's visible). "
                                      "Doesn't change how text is read.");
  preview_fps.set("only", json::Array{"desktop"});

  json::Value interval =
      with_help(slider("interval_ms", "How often areas are read (ms)", 16, 1000, 2), "Lower = faster reaction, more CPU.");
  // Desktop goes from 16 to 1000 in steps of 2, a phone from 100 to 1000 in steps of 50, which
  // makes 19 positions. Minimum and step change together so that the phone's values fall on round
  // numbers: 100, 150, 200 and so on.
  interval.set("for", json::Object{{"phone", json::Object{{"min", 100}, {"step", 50}}}});
  // Set on the three items that are measured in milliseconds, and not on the frame rates.
  interval.set("timed", true);

  json::Value stable = with_help(slider("stable_ms", "Wait for text to settle before translating (ms)", 0, 1500, 10),
                                 "Avoids translating half-faded lines.");
  // The range stays 0 to 1500; the coarser step leaves 31 positions in place of 151.
  stable.set("for", json::Object{{"phone", json::Object{{"step", 50}}}});
  stable.set("timed", true);

  json::Value clear = with_help(slider("clear_after_ms", "Treat the English as gone after (ms)", 50, 3000, 10),
                                "Ignores short OCR blinks. The translation then stays as long as the English was on "
                                "screen, and switches to the next line as soon as it is ready.");
  // A phone gets 200 to 3000 in steps of 100, so 29 positions; the desktop's 50 to 3000 in steps
  // of 10 has 296.
  clear.set("for", json::Object{{"phone", json::Object{{"min", 200}, {"step", 100}}}});
  clear.set("timed", true);

  return json::Array{std::move(picture_4k), std::move(capture_fps), std::move(preview_fps),
                     std::move(interval),   std::move(stable),      std::move(clear)};
}

// No item of this group sets "default", so each one relies on the default records having its key.
// The opacity runs from 0 to 1, not in percent, and its step of 0.05 gives 21 positions.
json::Value style_items() {
  // Built by hand because slider() always writes the kind "range". This one has the kind "size"
  // with the same three bounds, plus a "unit".
  json::Value size = item("font_size", "size", "Text size (px at 1080p; scales with the game window)");
  size.set("min", 10);
  size.set("max", 96);
  size.set("step", 1);
  size.set("unit", "px");
  return json::Array{
      std::move(size),
      item("bold", "check", "Bold"),
      slider("line_height", "Line spacing", 1, 2.2, 0.05),
      item("text_color", "color", "Text color"),
      item("keep_colors", "check", "Color highlighted words like the game does"),
      item("bg_color", "color", "Box color"),
      slider("bg_opacity", "Box opacity", 0, 1, 0.05),
      slider("padding", "Box padding", 0, 30, 1),
      slider("radius", "Box corner roundness", 0, 30, 1),
      item("outline_color", "color", "Text outline color"),
      slider("outline_width", "Text outline width", 0, 6, 0.5),
      item("shadow", "check", "Text shadow"),
  };
}

namespace {

// The ids of the fixed area list for which an option is on by default, in the list's order.
json::Value areas_on(bool (*rule)(std::string_view)) {
  json::Array ids;
  // The rule is asked about these three ids and no others. An area missing here never appears in
  // "default_on", even if the rule accepts it. With stack_up_default_on the result is
  // ["subtitles"]; with ride_default_on it is ["subtitles", "instructions"], as "help" fails the
  // test.
  for (std::string_view id : {"subtitles", "help", "instructions"}) {
    if (rule(id)) ids.emplace_back(std::string(id));
  }
  return json::Value(std::move(ids));
}

}  // namespace

// These options belong to single areas. "default" is the general value, and "default_on" names the
// areas where the option is on although the general value is false. "look" ties an option to one
// placement look, and "off_note" is the text that goes with that limit.
json::Value fx_items() {
  json::Value cover_min = check("cover_min", "Black box at least as big as the game's text", true);
  cover_min.set("look", "cover");

  json::Value cover_early = check("cover_early", "Black box as soon as the text appears, before its translation", true);
  cover_early.set("look", "cover");
  cover_early.set("off_note", "The black box is for the look \"Over the game's text\" (Game profile).");

  json::Value stack_up = check(
      "stack_up", "Lines stack up from the bottom line: the lines above are read only when the bottom one is there",
      false);
  // Derived from the same function that decides for an area which leaves the flag unset, so a
  // change to that rule reaches the schema without an edit here.
  stack_up.set("default_on", areas_on(stack_up_default_on));

  json::Value ride = check("ride",
                           "Right above the stacked lines, moving up with them (with the subtitles and the bottom "
                           "instructions as one block)",
                           false);
  ride.set("default_on", areas_on(ride_default_on));
  ride.set("look", "above");
  ride.set("off_note", "Moving above the lines is for the look \"Above the game's text\" (Game profile).");

  json::Value reviewed =
      check("reviewed_only", "Only reviewed translations: a reading that matches none isn't shown", false);
  // A literal list, unlike the two above: no rule function feeds it, so it has to be kept in step
  // by hand with whatever decides this default.
  reviewed.set("default_on", json::Array{"instructions"});

  json::Value fade = item("fade_ms", "select", "Fade in");
  // The number 0 is also the first of the options below, so the list starts on a choice it really
  // has. If 0 is taken out of the options, this has to change too.
  fade.set("default", 0);
  fade.set("options", stream::value_options({0, 100, 150, 250, 400, 600}));

  return json::Array{
      std::move(cover_min),
      std::move(cover_early),
      std::move(stack_up),
      std::move(ride),
      check("accent", "A border in Vice City colours, to tell it apart", false),
      std::move(reviewed),
      std::move(fade),
  };
}

json::Value snapshot_items() {
  // Gives [{"key": "snap_service", "in": ["azure-image"]}]. The service ids in these two
  // conditions must equal the ids that add_value_lists puts into "snap_services"; a differing
  // spelling would leave the fields tied to a service that can't be chosen. Each condition is
  // built once and set on two items.
  const json::Value azure = condition("snap_service", json::Array{"azure-image"});
  const json::Value gemini = condition("snap_service", json::Array{"gemini-image"});

  json::Value endpoint = item("snap_azure_endpoint", "text", "Azure endpoint");
  // The same constant goes into the help text in lists.cpp, so the example in the field and the
  // one in the explanation stay alike.
  endpoint.set("placeholder", kAzureEndpointExample);
  endpoint.set("when", azure);
  json::Value azure_key = item("snap_azure_key", "password", "Azure key");
  azure_key.set("when", azure);
  json::Value gemini_key = item("snap_gemini_key", "password", "Gemini API key");
  gemini_key.set("when", gemini);
  json::Value model = item("snap_gemini_model", "select", "Model");
  model.set("when", gemini);
  // The first text of a pair is the model id that becomes the option's "value", the second is its
  // "label". A label can be reworded freely, but a changed id no longer matches a choice saved
  // under the old one.
  model.set("options",
            value_list({
                {"gemini-nano-banana-2.1", "Nano Banana 2.1 \u2014 recommended, about $0.05 a picture"},
                {"gemini-3-pro-image", "Nano Banana Pro \u2014 best text, about $0.13 a picture"},
                {"gemini-3.1-flash-lite-image", "Nano Banana 2 Lite \u2014 fastest, about $0.03 a picture"},
            }));
  json::Value style = item("snap_style", "select", "Behind the translation");
  style.set("options", value_list({{"blur", "The picture, blurred"}, {"solid", "A solid color"}}));
  json::Value save = item("snap_save", "check", "Keep every snapshot in Pictures\\Tesmir\\snapshots");
  // Keyed by the two platform words instead of "phone", because the phones need different texts.
  // Only "label" is replaced; the desktop keeps the label with the folder path.
  save.set("for", json::Object{
                      {"android", json::Object{{"label", "Keep every snapshot in the phone's Pictures, in Tesmir"}}},
                      {"ios", json::Object{{"label", "Keep every snapshot in Photos"}}},
                  });
  json::Value lan = with_help(item("snap_lan", "check", "Allow snapshots from the home-network page"),
                              "Phones and tablets showing the live translations get a snapshot button too.");
  return json::Array{std::move(endpoint), std::move(azure_key), std::move(gemini_key), std::move(model),
                     std::move(style),    std::move(save),      std::move(lan)};
}

// The option lists are made first, by the helpers of stream/options.h from bare numbers, and then
// moved into the items. The numbers set both the choices and their order.
json::Value streaming_items() {
  json::Value resolutions = stream::resolution_options({1080, 720});
  json::Value xbox_resolutions = stream::xbox_resolution_options({1, 1080, 720});
  json::Value rates = stream::fps_options({60, 30});
  json::Value bitrates = stream::bitrate_options({0, 5000, 8000, 10000, 15000, 20000});
  json::Value read_rates = stream::read_fps_options({0, 30, 20, 12});

  // Makes sure that every list on this page has both its options and a help text. It sets no
  // default, so those items depend on the default records.
  const auto select = [](std::string_view key, std::string_view label, json::Value options, std::string_view help) {
    json::Value v = with_help(item(key, "select", label), help);
    v.set("options", std::move(options));
    return v;
  };
  const auto switch_item = [](std::string_view key, std::string_view label, std::string_view help) {
    return with_help(item(key, "check", label), help);
  };

  // Made ahead of the array, since it needs two more settings than the helper gives.
  json::Value decoder = select("stream_decoder", "Video decoder",
                               value_list({{"software", "Software (CPU)"}, {"hardware", "Hardware (GPU)"}}),
                               "Hardware decoding uses the graphics chip: less work for the CPU, and needed for "
                               "H.265. If it can't start, software decoding is used.");
  decoder.set("default", "hardware");
  // On ios the whole option list is replaced by one with a single entry. The default set above is
  // that entry, so it stays valid on every platform; a default of "software" would name a choice
  // that ios doesn't offer.
  decoder.set("for", json::Object{{"ios", json::Object{{"options", value_list({{"hardware", "Hardware (GPU)"}})}}}});

  return json::Array{
      select("ps5_resolution", "Stream resolution (PS5)", std::move(resolutions),
             "The picture the console sends. The stream starts again when it changes."),
      select("xbox_resolution", "Stream resolution (Xbox)", std::move(xbox_resolutions),
             "The picture the console sends. Automatic: 1080p, or 720p on a phone that can't keep up with it. The "
             "stream starts again when it changes."),
      select("stream_fps", "Stream frame rate", std::move(rates),
             "PS5 only. 30 halves the work of the network and the decoder."),
      select("stream_bitrate_kbps", "Stream bitrate", std::move(bitrates),
             "PS5 only. Automatic: 15000 kbps at 1080p, 10000 at 720p. Lower helps on a weak Wi-Fi."),
      select("stream_codec", "Video codec", value_list({{"h264", "H.264"}, {"h265", "H.265 (HEVC)"}}),
             "PS5 only. H.265 is sharper at the same bitrate but needs hardware decoding; without it the stream is "
             "H.264."),
      std::move(decoder),
      select("stream_read_fps", "Stream frames converted for reading text (per second)", std::move(read_rates),
             "Fewer conversions leave the CPU more time. The preview keeps its own rate."),
      switch_item("stream_threaded", "Convert the picture on a separate thread",
                  "The stream's own thread only hands each picture over; a slow step skips a picture instead of "
                  "holding up the stream."),
      switch_item("stream_fast_recovery", "Ask for a new keyframe right after a loss",
                  "After lost or damaged frames the picture recovers sooner, for a short burst of extra data."),
      switch_item("stream_stats", "Show stream statistics on the preview",
                  "Frames received, decoded and shown per second, decoding time, lost and bad frames, bitrate, size "
                  "and codec."),
  };
}

}  // namespace settings_schema
