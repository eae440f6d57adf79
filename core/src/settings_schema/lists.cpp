// The value lists of the schema's root: placements, text positions, backgrounds, alignments, position labels, fonts,
// snapshot services and the game's content switches.
#include <string>

#include "settings_schema/internal.h"
#include "settings_schema/schema.h"

namespace settings_schema {

namespace {

// Fills the schema's root object with the fixed lists that the area editor and the snapshot screen
// offer. add_value_lists is the way in: it sets twelve keys, writing the short lists in place and
// leaving the longer ones to helpers. Its one outside input is the text of the fonts style sheet,
// which passes through to font_entries and is searched there for each family's file. Everything
// else is constant, so the same style sheet gives the same result on every call.
json::Value fonts(std::string_view style_sheet) {
  return font_entries(
      {
          {"Lalezar", "heavy display, great for game titles"},
          {"Changa", "bold geometric"},
          {"Cairo", "clean, many weights"},
          {"Tajawal", "clean text"},
          {"Noto Sans Arabic Medium", "like GTA VI's subtitles"},
      },
      style_sheet);
}

// Maps a snapshot service's id to its explanation. The ids are the object's keys, so they have to
// match those in "snap_services" and "snap_reads_picture" exactly for a text to be found.
json::Value snap_help() {
  // A std::string, unlike the literals around it, because the shared example address is joined in
  // at run time.
  const std::string azure =
      std::string("Azure redraws the picture with the translation. Needs an Azure Translator resource with its own "
                  "endpoint (") +
      std::string(kAzureEndpointExample) + ") and its key. Billed by Azure per picture.";
  // One text serves both "claude" and "openai", the two ids that "snap_reads_picture" lists as
  // well.
  const std::string_view llm =
      "The picture and the text the app found go to the model in one request: it fixes misread words and translates "
      "with the whole screen as context. Uses the key and model from the Translator tab.";
  return json::Object{
      {"gemini-image",
       "Google's image model redraws the whole picture with its text in the language: the most natural look. It can "
       "change small details (an icon, a number, a car), takes 10\u201330 s and Google bills about "
       "$0.03\u20130.13 per picture. Needs a Gemini API key from Google AI Studio."},
      {"azure-image", azure},
      {"claude", llm},
      {"openai", llm},
      {"", "Each piece of text is translated on its own, the translation memory first, so the game's words match the "
           "subtitles."},
  };
}

// Turns the table into an object keyed by switch, each with "about" and "name". The order of the
// rows doesn't reach the result, as objects come out sorted by key: "phone_text" is the first row,
// yet "brief_text" comes before it in the output.
json::Value content_switches() {
  struct Entry {
    std::string_view key, name, about;
  };
  // The rows are filled by position and all three fields have the same type, so a name and a
  // description that trade places still compile. The order is key, name, about.
  static constexpr Entry kEntries[] = {
      {"phone_text", "WhatUp chats", "The phone's chats, translated on a second phone beside it."},
      {"phone_bubble", "Message bubble", "A new message's bubble at the bottom right, translated above it."},
      {"pause_home", "First page and Game page",
       "The menu's first page (Map, Game, Store, Help\u2026), saving and loading, and their questions."},
      {"pause_map", "Map", "The objective card at the top left of the map."},
      {"pause_map_index", "Map index", "The map's list on the left: Personal, Story, Robberies and the rest."},
      {"pause_map_box", "Map place box", "The box of the place or mission under the cursor, drawn again under it."},
      {"pause_map_buttons", "Map buttons",
       "The map's buttons at the bottom right: Recenter, 2D view, Add marker and the rest."},
      {"pause_brief", "Brief", "The Brief tab: what was said, help texts and objectives so far."},
      {"brief_text", "Brief text only",
       "In the Brief tab, only the text on the right: the dialogue, help texts and objectives. The rest of the pause "
       "menu isn't translated while it's on."},
      {"pause_jason_lucia", "Jason & Lucia", "The Jason & Lucia tab."},
      {"pause_progress", "Progress and stats", "The Progress tab's cards and the stats pages."},
      {"pause_help", "Help pages", "The Help menu's pages: Basics, Inventory, Vehicles and the rest."},
      {"pause_settings", "Settings pages", "The settings: controls, display, audio and the rest."},
      {"pause_tabs", "Tab names", "The row of tabs at the top of every page."},
      {"help", "Help box", "The help box at the top left."},
      {"instructions", "Instructions", "The instructions under the subtitles."},
      {"game_notices", "Game notices", "The game's notices, like \u201cController disconnected\u201d."},
      {"buttons", "Buttons", "The buttons at the bottom right, wherever they show: each icon with its word."},
      {"wasted", "Wasted and Busted",
       "The big \u201cwasted\u201d when you die and \u201cbusted\u201d when you're arrested."},
      {"mission_failed", "Mission failed", "The \u201cfailed\u201d page when a mission is lost: its reason and buttons."},
      {"weapon_wheel", "Weapon wheel", "The weapon and item wheel: its tabs, the selected item and its stats."},
      {"photo_mode", "Photo mode", "The photo mode's panel: its settings and their descriptions."},
      {"place_lookup", "Looking for a place",
       "Looking round for places while driving or walking: the card of the place in view, its actions and the "
       "legend."},
  };
  json::Object out;
  for (const Entry& e : kEntries) {
    // With a key that appears twice, the later row replaces the earlier one without a word, so
    // keys have to be unique in the table.
    out.insert_or_assign(std::string(e.key), json::Object{{"about", e.about}, {"name", e.name}});
  }
  return json::Value(std::move(out));
}

}  // namespace

// Gives one object per pair, in order, whether or not the style sheet knows the font; an unknown
// one just keeps an empty "file". This is a plain text search and no CSS parser, so it depends on
// how the sheet is written: the family in double quotes after one space, and the url after it in
// the same block.
json::Value font_entries(const std::vector<std::pair<std::string_view, std::string_view>>& fonts,
                         std::string_view style_sheet) {
  constexpr std::string_view kUrl = "url(\"fonts/";
  json::Array out;
  out.reserve(fonts.size());
  for (const auto& [name, note] : fonts) {
    // Declared inside the loop so that a font without a match can't inherit the file name of the
    // one before it.
    std::string file;
    std::string declaration = "font-family: \"";
    declaration += name;
    // The closing quote and semicolon belong to the search text. Without them "Cairo" would also
    // match a longer family name that merely begins with it.
    declaration += "\";";
    if (std::size_t at = style_sheet.find(declaration); at != std::string_view::npos) {
      // Starts at the declaration, not at the top of the sheet, and so skips the urls of the
      // families listed earlier.
      if (std::size_t url = style_sheet.find(kUrl, at); url != std::string_view::npos) {
        // Steps over the 11 characters of url("fonts/ so that the result is the name inside the
        // folder, without the "fonts/" prefix.
        const std::size_t start = url + kUrl.size();
        // The name ends at whichever comes first: the closing quote, the next font url or the end
        // of the sheet. For url("fonts/Cairo.ttf") the quote comes first and the result is
        // "Cairo.ttf". The other two limits keep the range valid when no closing quote follows.
        std::size_t end = style_sheet.find(kUrl, start);
        if (end == std::string_view::npos) end = style_sheet.size();
        const std::size_t quote = style_sheet.find('"', start);
        if (quote != std::string_view::npos && quote < end) end = quote;
        // Copies the characters into the string, so the result doesn't point into the style
        // sheet's text.
        file = style_sheet.substr(start, end - start);
      }
    }
    out.push_back(json::Object{{"file", std::move(file)}, {"name", name}, {"note", note}});
  }
  return json::Value(std::move(out));
}

void add_value_lists(json::Value& root, std::string_view fonts_css) {
  // The lists made with value_list are arrays of {"value", "label"} objects, so the order written
  // here is the order in which the choices are offered.
  root.set("placements", value_list({
                             {"under_text", "Below the game's text box (same left edge, at most its width)"},
                             {"above_text", "Just above the game's text (centred on it)"},
                             {"above", "Above the area"},
                             {"below", "Below the area"},
                             {"right", "To the right"},
                             {"left", "To the left"},
                             {"over", "On top of the area"},
                             {"custom", "Custom position (drag it in the preview)"},
                         }));
  root.set("text_pos", value_list({
                           {"", "Automatic for this placement"},
                           {"top-left", "Top left"},
                           {"top-center", "Top centre"},
                           {"top-right", "Top right"},
                           {"middle-left", "Middle left"},
                           {"middle-center", "Middle centre"},
                           {"middle-right", "Middle right"},
                           {"bottom-left", "Bottom left"},
                           {"bottom-center", "Bottom centre"},
                           {"bottom-right", "Bottom right"},
                       }));
  root.set("backgrounds", value_list({
                              {"", "Its text style's box"},
                              {"none", "None \u2014 outlined text, like game subtitles"},
                              {"game", "Game-style dark box"},
                          }));
  root.set("valign", value_list({
                         {"top", "Text at the top"},
                         {"middle", "Text in the middle"},
                         {"bottom", "Text at the bottom"},
                     }));
  root.set("halign", value_list({{"right", "Right"}, {"center", "Centre"}, {"left", "Left"}}));
  // Bare texts without ids: the position alone says which number a label belongs to, in the order
  // left, top, width, height.
  root.set("pos_labels", json::Array{"Left %", "Top %", "Width %", "Height %"});
  // The one list that depends on the argument. With an empty style sheet all five fonts are still
  // listed, each with an empty "file".
  root.set("fonts", fonts(fonts_css));
  // Uses "id" and "name" in place of "value" and "label", which is why value_list doesn't build
  // it. The conditions in snapshot_items test for these same two ids, so renaming one means
  // changing both places.
  root.set("snap_services",
           json::Array{
               json::Object{{"id", "gemini-image"},
                            {"name", "Gemini (Nano Banana) \u2014 redraws the picture in the language"}},
               json::Object{{"id", "azure-image"}, {"name", "Azure image translation \u2014 picture in, picture out"}},
           });
  // Ids only. These two aren't among the "snap_services" above, but they do have their own entries
  // in "snap_help".
  root.set("snap_reads_picture", json::Array{"claude", "openai"});
  root.set("snap_help", snap_help());
  // Just the headings and their order. The records of "content_switches" carry no group id, so
  // nothing in this object says which switch belongs under which heading.
  root.set("content_groups", json::Array{
                                 json::Object{{"id", "phone"}, {"title", "Phone translations"}},
                                 json::Object{{"id", "menus"}, {"title", "Pause menu and map"}},
                                 json::Object{{"id", "notices"}, {"title", "Help, instructions and notices"}},
                                 json::Object{{"id", "screens"}, {"title", "Other screens"}},
                             });
  root.set("content_switches", content_switches());
}

}  // namespace settings_schema
