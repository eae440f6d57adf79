// The records of the settings: the settings record `Config` and the records nested in it.
// Every member has the default that the record takes when nothing else is given, so `Style{}` and `Area{}`
// are the default style and the default area.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// The built-in game id.
inline constexpr std::string_view kBuiltinGame = "gta6";

// A crop in fractions of the frame; in JSON the list [x, y, w, h].
struct CropRect {
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
  bool operator==(const CropRect&) const = default;
};

// The anchor of a game's own text box: x, y, w in fractions of the frame; in JSON the list [x, y, w].
struct BoxAnchor {
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  bool operator==(const BoxAnchor&) const = default;
};

// Sorted maps, ascending byte order of the key (std::string compares its chars as unsigned).
using BoolMap = std::map<std::string, bool>;
using StringMap = std::map<std::string, std::string>;

// The look of a shown translation.
// Its colours and font name are kept here as data, as read. Whatever applies them to a page must accept only
// colours ("#rrggbb", `transparent`, rgba() and linear-gradient() of colours) and style-sheet-safe names, never
// arbitrary CSS.
struct Style {
  std::string font_family = "Segoe UI";
  double font_size = 26.0;
  bool bold = true;
  std::string text_color = "#ffffff";
  std::string bg_color = "#000000";
  double bg_opacity = 0.65;
  std::string outline_color = "#000000";
  double outline_width = 0.0;
  bool shadow = true;
  double padding = 10.0;
  double radius = 10.0;
  double line_height = 1.5;
  bool keep_colors = true;
  bool operator==(const Style&) const = default;
};

// One screen area: where the game's text is read and how its translation is shown.
struct Area {
  std::string id = "area";
  std::string name = "Area";
  bool enabled = true;
  double x = 0.1;
  double y = 0.1;
  double w = 0.3;
  double h = 0.1;
  std::string placement = "above";
  double font_scale = 1.0;
  bool match_size = true;
  std::string font_family;
  std::string text_pos;
  std::string background;
  double out_x = 0.1;
  double out_y = 0.6;
  double out_w = 0.8;
  double out_h = 0.15;
  std::string out_valign = "bottom";
  std::string out_halign = "center";
  bool centered_only = false;
  bool needs_box = false;
  bool unlisted = false;  // written only when true
  std::optional<BoxAnchor> box_anchor;
  bool bubbles = false;
  std::optional<Style> style;
  bool operator==(const Area&) const = default;
};

// The effect settings of one area.
struct AreaFx {
  bool cover_min = true;
  bool cover_early = true;
  std::optional<std::uint32_t> fade_ms;
  std::optional<bool> stack_up;
  std::optional<bool> ride;
  std::optional<bool> accent;
  std::optional<bool> reviewed_only;
  bool operator==(const AreaFx&) const = default;
};

// A game's default effect for one area.
struct FxDefaults {
  std::optional<std::uint32_t> fade_ms;
  bool operator==(const FxDefaults&) const = default;
};

// Reading rhythm in milliseconds; 0 means "not set".
struct Timing {
  std::uint64_t interval_ms = 0;
  std::uint64_t stable_ms = 0;
  std::uint64_t clear_after_ms = 0;
  bool operator==(const Timing&) const = default;
};

// Page options of a profile: named switches and the two fonts.
struct ProfileOpts {
  BoolMap more;
  std::string title_font = "Lalezar";
  std::string text_font = "Tajawal";
  bool operator==(const ProfileOpts&) const = default;
};

// A game profile. A profile read with missing fields takes them from the built-in "gta6" profile
// (`builtin_game_profile`); a value-initialised Profile is empty.
struct Profile {
  std::string id;
  std::string name;
  std::string game;
  std::vector<Area> areas;
  Style style;
  ProfileOpts pages;
  Timing timing;
  std::map<std::string, FxDefaults> fx;
  bool operator==(const Profile&) const = default;
};

// Which areas and pages are shown for one profile.
struct Shown {
  BoolMap areas;
  BoolMap pages;
  bool operator==(const Shown&) const = default;
};

// A group of game pages and areas switched as one unit.
struct PageGroup {
  std::string id;
  std::string group;
  std::vector<std::string> areas;
  std::vector<std::string> pages;
  std::string setting;
  bool operator==(const PageGroup&) const = default;
};

// The player's look for the game's subtitles. Its texts (size, font, colour, place, background) are kept as data;
// whatever applies them must accept only its known words and colours ("#rrggbb", `transparent`, rgba() and
// linear-gradient() of colours), never arbitrary CSS.
struct TesmirLook {
  std::string size;
  std::string font;
  std::string color;
  std::string place;
  std::string bg;
  std::int32_t shift = 0;
  bool operator==(const TesmirLook&) const = default;
};

// The main program's settings record. Members are in the order of the settings file. Scalars carry their
// defaults here; `default_config()` also fills the profile-derived members (shown, builtins, profile_opts,
// areas).
struct Config {
  std::string window_title = "PS Remote Play";
  std::optional<CropRect> source_crop;
  std::string overlay_window;
  std::optional<CropRect> overlay_crop;
  bool virtual_camera = false;
  bool card_sound = true;
  std::string card_sound_input;
  std::uint32_t card_sound_volume = 100;
  std::string snap_hotkey;
  std::string engine = "local";
  bool shared_translations = true;
  std::string target_lang = "ar";
  bool update_check = true;
  bool lan_page = false;
  std::uint16_t lan_port = 8791;
  std::string ui_lang = "en";
  std::string deepl_key;
  std::string azure_key;
  std::string azure_region;
  std::string google_key;
  std::string libre_url = "http://localhost:5000";
  std::string libre_key;
  bool tesmir_offline = false;
  std::optional<TesmirLook> tesmir_look;
  bool tesmir_lite_areas = false;
  bool tesmir_lite_areas2 = false;
  bool tesmir_all_areas = false;
  bool tesmir_phone_split = false;
  std::string claude_key;
  std::string claude_model = "claude-haiku-5-5";
  std::string openai_key;
  std::string openai_model = "gpt-6-luna";
  std::string dialect = "msa";
  std::string llm_notes;
  std::uint64_t interval_ms = 16;
  std::uint64_t stable_ms = 80;
  std::uint64_t clear_after_ms = 300;
  std::optional<bool> timing_custom = false;
  bool overlays_enabled = true;
  bool device_overlays = true;
  bool obs_overlays = true;
  bool phone_text = true;
  std::optional<bool> phone_bubble;
  bool live_translations = true;
  bool fps_badge = false;
  std::string fps_corner = "top-right";
  bool paddle_pages = true;
  StringMap readers;
  std::string theme = "dark";
  std::string install_id;
  std::string server_url;
  StringMap game_profiles;
  std::uint32_t layout_version = 0;
  std::map<std::string, std::uint32_t> layout_versions;
  std::vector<std::string> server_games;
  std::uint32_t games_version = 0;
  std::uint16_t obs_port = 4455;
  std::string obs_password;
  std::uint16_t obs_page_port = 8790;
  std::uint32_t capture_fps = 60;
  std::uint32_t preview_fps = 60;
  bool picture_4k = false;
  bool stream_stats = false;
  bool stream_threaded = false;
  std::uint32_t stream_read_fps = 0;
  std::string stream_decoder;
  std::string stream_codec = "h264";
  std::uint32_t stream_fps = 0;
  std::uint32_t stream_bitrate_kbps = 0;
  std::uint32_t ps5_resolution = 0;
  std::uint32_t xbox_resolution = 0;
  bool stream_fast_recovery = false;
  std::string snap_service;
  std::string snap_azure_endpoint;
  std::string snap_azure_key;
  std::string snap_gemini_model = "gemini-nano-banana-2.1";
  std::string snap_gemini_key;
  bool snap_save = true;
  std::map<std::string, Shown> shown;
  bool lan_control = true;
  bool snap_lan = true;
  std::string snap_style = "blur";
  bool debug_save_frames = false;
  std::uint64_t debug_frame_interval_ms = 1000;
  std::string profile = std::string(kBuiltinGame);
  std::uint64_t profile_rev = 0;
  std::uint32_t defaults_version = 9;
  std::vector<Profile> profiles;
  std::vector<Profile> builtins;
  std::uint32_t profiles_version = 0;
  ProfileOpts profile_opts;
  std::vector<Area> areas;
  Style style;
  std::map<std::string, AreaFx> area_fx;
  std::map<std::string, FxDefaults> fx_defaults;
  std::map<std::string, AreaFx> fx_view;  // written only, rebuilt by the normalisation

  // Run-time flags, never stored in the file.
  bool unreadable_at_start = false;
  std::string set_aside_as;  // where an unreadable settings file was kept at this start; empty when none was
  // The settings of a file that was read in part that were put back to their defaults (their keys in config.json);
  // empty when the file was read whole or not at all.
  std::vector<std::string> reset_at_start;
  // The settings of such a file that it gave more than once, whose last copy was kept (their keys).
  std::vector<std::string> doubled_at_start;
  bool defaults_migrated = false;
  bool low_end_pc = false;

  bool operator==(const Config&) const = default;
};

}  // namespace config
