// The keys of the group "settings/" and the enumerated settings, each written, closed and read back through the file.
#include <functional>

#include "settings_fixture.h"

namespace {

using KeysTest = SettingsTest;

// Each row drives one round trip in the loop below: get on an empty profile must give fresh, set
// writes once, line must then stand in the file, and get on a second object must give back. Both
// reads go through the same accessor, so a row passes when the value survives the file and not
// merely the object's memory.
struct KeyRow {
  const char* key;                               // below "settings/"
  // Enumerations are cast to int by the rows, so fresh and back can be given as plain numbers.
  std::function<QVariant(Settings&)> get;        // the accessor's value
  // The loop deletes the profile's file before this read, so what is compared is the getter's
  // answer when its key is absent.
  QVariant fresh;                                // what a fresh profile reads
  // The value written differs from the one in fresh. A setter may skip a write that changes
  // nothing, as SetRenderBackend does, and the line would then be missing.
  std::function<void(Settings&)> set;            // one write through the setter
  // Given without its line breaks; the loop adds one on each side before searching.
  std::string line;                              // the line the file then holds
  // This need not be the value passed to set. The decoder row writes pi and reads back 0, the same
  // number as on a fresh profile.
  QVariant back;                                 // what a new object reads
};

// Wraps the expression in a lambda that captures nothing, so it is evaluated anew on whichever
// object the loop passes in. The expression must call that object s. Commas in it have to sit
// inside parentheses, or the preprocessor would see more than one argument.
#define GET(expr) [](Settings& s) { return QVariant::fromValue(expr); }
// Drops the result of the expression. The expression need not use s: the log_verbose row writes
// its key through a separate QSettings on the same store.
#define SET(expr) [](Settings& s) { expr; }

// Pins three things for each key: the default, the exact text in the file and the value that text
// yields. The text matters as much as the value, because profiles already on disk hold it: a
// changed key name or number format would break this test even if writing and reading still agreed
// with each other.
TEST_F(KeysTest, EveryKeyDefaultWrittenFormAndValueReadBack) {
  // Key names do not always follow the accessors: the custom height is stored as
  // custom_resolution_length and GetVerticalDeck reads gyro_inverted. Number forms differ too, 1.5
  // being written as 1.50 for zoom_factor but as 1.5 for haptic_override. Setting log_verbose
  // turns the mask 23 into 31, which adds the bit of value 8. The auto_connect_mac getter gives
  // true before and after, so that row's proof is its written line. QSettings itself adds the
  // @Rect and @ByteArray forms and the quotes around a text that contains an equals sign.
  const std::vector<KeyRow> rows = {
      {"resolution_local_ps4", GET(int(s.GetResolutionLocalPS4())), 3, SET(s.SetResolutionLocalPS4(ROVEND_VIDEO_RESOLUTION_PRESET_360p)), "resolution_local_ps4=360p", 1},
      {"resolution_remote_ps4", GET(int(s.GetResolutionRemotePS4())), 3, SET(s.SetResolutionRemotePS4(ROVEND_VIDEO_RESOLUTION_PRESET_540p)), "resolution_remote_ps4=540p", 2},
      {"resolution_local_ps5", GET(int(s.GetResolutionLocalPS5())), 4, SET(s.SetResolutionLocalPS5(ROVEND_VIDEO_RESOLUTION_PRESET_720p)), "resolution_local_ps5=720p", 3},
      {"resolution_remote_ps5", GET(int(s.GetResolutionRemotePS5())), 3, SET(s.SetResolutionRemotePS5(ROVEND_VIDEO_RESOLUTION_PRESET_1080p)), "resolution_remote_ps5=1080p", 4},
      {"fps_local_ps4", GET(int(s.GetFPSLocalPS4())), 60, SET(s.SetFPSLocalPS4(ROVEND_VIDEO_FPS_PRESET_30)), "fps_local_ps4=30", 30},
      {"fps_remote_ps4", GET(int(s.GetFPSRemotePS4())), 60, SET(s.SetFPSRemotePS4(ROVEND_VIDEO_FPS_PRESET_30)), "fps_remote_ps4=30", 30},
      {"fps_local_ps5", GET(int(s.GetFPSLocalPS5())), 60, SET(s.SetFPSLocalPS5(ROVEND_VIDEO_FPS_PRESET_30)), "fps_local_ps5=30", 30},
      {"fps_remote_ps5", GET(int(s.GetFPSRemotePS5())), 60, SET(s.SetFPSRemotePS5(ROVEND_VIDEO_FPS_PRESET_30)), "fps_remote_ps5=30", 30},
      {"bitrate_local_ps4", GET(s.GetBitrateLocalPS4()), 0u, SET(s.SetBitrateLocalPS4(5000)), "bitrate_local_ps4=5000", 5000u},
      {"bitrate_remote_ps4", GET(s.GetBitrateRemotePS4()), 0u, SET(s.SetBitrateRemotePS4(5001)), "bitrate_remote_ps4=5001", 5001u},
      {"bitrate_local_ps5", GET(s.GetBitrateLocalPS5()), 0u, SET(s.SetBitrateLocalPS5(5002)), "bitrate_local_ps5=5002", 5002u},
      {"bitrate_remote_ps5", GET(s.GetBitrateRemotePS5()), 0u, SET(s.SetBitrateRemotePS5(5003)), "bitrate_remote_ps5=5003", 5003u},
      {"codec_ps4", GET(int(s.GetCodecPS4())), 0, SET(s.SetCodecPS4(ROVEND_CODEC_H265)), "codec_ps4=h265", 1},
      {"codec_local_ps5", GET(int(s.GetCodecLocalPS5())), 1, SET(s.SetCodecLocalPS5(ROVEND_CODEC_H264)), "codec_local_ps5=h264", 0},
      {"codec_remote_ps5", GET(int(s.GetCodecRemotePS5())), 1, SET(s.SetCodecRemotePS5(ROVEND_CODEC_H265_HDR)), "codec_remote_ps5=h265_hdr", 2},
      {"hw_decoder", GET(s.GetHardwareDecoder()), "auto", SET(s.SetHardwareDecoder("vulkan")), "hw_decoder=vulkan", "vulkan"},
      {"decoder", GET(int(s.GetDecoder())), 0, SET(s.SetDecoder(Decoder::Pi)), "decoder=pi", 0},
      {"packet_loss_reported_max", GET(s.GetPacketLossReportedMax()), 0.05f, SET(s.SetPacketLossReportedMax(0.1f)), "packet_loss_reported_max=0.10", 0.1f},
      {"geometry", GET(s.GetGeometry()), QRect(), SET(s.SetGeometry(QRect(1, 2, 3, 4))), "geometry=@Rect(1 2 3 4)", QRect(1, 2, 3, 4)},
      {"stream_geometry", GET(s.GetStreamGeometry()), QRect(), SET(s.SetStreamGeometry(QRect(5, 6, 7, 8))), "stream_geometry=@Rect(5 6 7 8)", QRect(5, 6, 7, 8)},
      {"window_type", GET(int(s.GetWindowType())), 3, SET(s.SetWindowType(WindowType::AdjustManually)), "window_type=Adjust Manually", 2},
      {"custom_resolution_width", GET(s.GetCustomResolutionWidth()), 1920u, SET(s.SetCustomResolutionWidth(800)), "custom_resolution_width=800", 800u},
      {"custom_resolution_length", GET(s.GetCustomResolutionHeight()), 1080u, SET(s.SetCustomResolutionHeight(600)), "custom_resolution_length=600", 600u},
      {"zoom_factor", GET(s.GetZoomFactor()), -1.0f, SET(s.SetZoomFactor(1.5f)), "zoom_factor=1.50", 1.5f},
      {"render_backend", GET(int(s.GetRenderBackend())), 0, SET(s.SetRenderBackend(RenderBackend::OpenGL)), "render_backend=opengl", 1},
      {"vsync", GET(s.GetVSyncEnabled()), false, SET(s.SetVSyncEnabled(true)), "vsync=true", true},
      {"vulkan_deferred_swap", GET(s.GetVulkanDeferredSwap()), false, SET(s.SetVulkanDeferredSwap(true)), "vulkan_deferred_swap=true", true},
      {"display_target_contrast", GET(s.GetDisplayTargetContrast()), 0, SET(s.SetDisplayTargetContrast(-1)), "display_target_contrast=-1", -1},
      {"display_target_peak", GET(s.GetDisplayTargetPeak()), 0, SET(s.SetDisplayTargetPeak(400)), "display_target_peak=400", 400},
      {"display_target_trc", GET(s.GetDisplayTargetTrc()), 0, SET(s.SetDisplayTargetTrc(3)), "display_target_trc=3", 3},
      {"display_target_prim", GET(s.GetDisplayTargetPrim()), 0, SET(s.SetDisplayTargetPrim(2)), "display_target_prim=2", 2},
      {"keyboard_enabled", GET(s.GetKeyboardEnabled()), true, SET(s.SetKeyboardEnabled(false)), "keyboard_enabled=false", false},
      {"mouse_touch_enabled", GET(s.GetMouseTouchEnabled()), true, SET(s.SetMouseTouchEnabled(false)), "mouse_touch_enabled=false", false},
      {"dpad_touch_enabled", GET(s.GetDpadTouchEnabled()), true, SET(s.SetDpadTouchEnabled(false)), "dpad_touch_enabled=false", false},
      {"dpad_touch_increment", GET(s.GetDpadTouchIncrement()), 30u, SET(s.SetDpadTouchIncrement(65535)), "dpad_touch_increment=65535", 65535u},
      {"dpad_touch_shortcut1", GET(s.GetDpadTouchShortcut1()), 9u, SET(s.SetDpadTouchShortcut1(1)), "dpad_touch_shortcut1=1", 1u},
      {"dpad_touch_shortcut2", GET(s.GetDpadTouchShortcut2()), 10u, SET(s.SetDpadTouchShortcut2(2)), "dpad_touch_shortcut2=2", 2u},
      {"dpad_touch_shortcut3", GET(s.GetDpadTouchShortcut3()), 7u, SET(s.SetDpadTouchShortcut3(3)), "dpad_touch_shortcut3=3", 3u},
      {"dpad_touch_shortcut4", GET(s.GetDpadTouchShortcut4()), 0u, SET(s.SetDpadTouchShortcut4(4)), "dpad_touch_shortcut4=4", 4u},
      {"stream_menu_enabled", GET(s.GetStreamMenuEnabled()), true, SET(s.SetStreamMenuEnabled(false)), "stream_menu_enabled=false", false},
      {"stream_menu_shortcut1", GET(s.GetStreamMenuShortcut1()), 9u, SET(s.SetStreamMenuShortcut1(5)), "stream_menu_shortcut1=5", 5u},
      {"stream_menu_shortcut2", GET(s.GetStreamMenuShortcut2()), 10u, SET(s.SetStreamMenuShortcut2(6)), "stream_menu_shortcut2=6", 6u},
      {"stream_menu_shortcut3", GET(s.GetStreamMenuShortcut3()), 11u, SET(s.SetStreamMenuShortcut3(7)), "stream_menu_shortcut3=7", 7u},
      {"stream_menu_shortcut4", GET(s.GetStreamMenuShortcut4()), 12u, SET(s.SetStreamMenuShortcut4(8)), "stream_menu_shortcut4=8", 8u},
      {"rumble_haptics_intensity", GET(int(s.GetRumbleHapticsIntensity())), 3, SET(s.SetRumbleHapticsIntensity(RumbleHapticsIntensity::VeryStrong)), "rumble_haptics_intensity=Very Strong", 5},
      {"audio_volume", GET(s.GetAudioVolume()), 128, SET(s.SetAudioVolume(-5)), "audio_volume=-5", -5},
      {"audio_buffer_size", GET(s.GetAudioBufferSize()), 9600u, SET(s.SetAudioBufferSize(4800)), "audio_buffer_size=4800", 4800u},
      {"audio_out_device", GET(s.GetAudioOutDevice()), QString(), SET(s.SetAudioOutDevice("Speakers")), "audio_out_device=Speakers", "Speakers"},
      {"audio_in_device", GET(s.GetAudioInDevice()), QString(), SET(s.SetAudioInDevice("Mic")), "audio_in_device=Mic", "Mic"},
      {"enable_speech_processing", GET(s.GetSpeechProcessingEnabled()), false, SET(s.SetSpeechProcessingEnabled(true)), "enable_speech_processing=true", true},
      {"noise_suppress_level", GET(s.GetNoiseSuppressLevel()), 6, SET(s.SetNoiseSuppressLevel(9)), "noise_suppress_level=9", 9},
      {"echo_suppress_level", GET(s.GetEchoSuppressLevel()), 30, SET(s.SetEchoSuppressLevel(20)), "echo_suppress_level=20", 20},
      {"psn_auth_token_expiry", GET(s.GetPsnAuthTokenExpiry()), QString(), SET(s.SetPsnAuthTokenExpiry("2026-01-02 03:04:05 UTC")), "psn_auth_token_expiry=2026-01-02 03:04:05 UTC", "2026-01-02 03:04:05 UTC"},
      {"psn_account_id", GET(s.GetPsnAccountId()), QString(), SET(s.SetPsnAccountId("AQIDBAUGBwg=")), "psn_account_id=\"AQIDBAUGBwg=\"", "AQIDBAUGBwg="},
      {"port_guessing_enabled", GET(s.GetPortGuessingEnabled()), false, SET(s.SetPortGuessingEnabled(true)), "port_guessing_enabled=true", true},
      {"port_guessing_count", GET(s.GetPortGuessCount()), 75, SET(s.SetPortGuessCount(10)), "port_guessing_count=10", 10},
      {"port_guessing_socket_count", GET(s.GetPortGuessSocketCount()), 250, SET(s.SetPortGuessSocketCount(11)), "port_guessing_socket_count=11", 11},
      {"wifi_dropped_notif_percent", GET(s.GetWifiDroppedNotif()), 3u, SET(s.SetWifiDroppedNotif(12)), "wifi_dropped_notif_percent=12", 12u},
      {"log_verbose", GET(s.GetLogLevelMask()), 23u, SET(QSettings("Rovend", "Rovend-k").setValue("settings/log_verbose", true)), "log_verbose=true", 31u},
      {"auto_connect_mac", GET(s.GetAutoConnectHost().GetServerMAC().IsNull()), true, SET(s.SetAutoConnectHost(QByteArray("\x01\x02\x03\x04\x05\x06", 6))), "auto_connect_mac=@ByteArray(\\x1\\x2\\x3\\x4\\x5\\x6)", true},
      {"disconnect_action", GET(int(s.GetDisconnectAction())), 2, SET(s.SetDisconnectAction(DisconnectAction::Sleep)), "disconnect_action=sleep", 1},
      {"suspend_action", GET(int(s.GetSuspendAction())), 0, SET(s.SetSuspendAction(SuspendAction::Sleep)), "suspend_action=sleep", 1},
      {"psn_lookup_url", GET(s.GetPsnLookupUrl()), QString(), SET(s.SetPsnLookupUrl("https://lookup.example/a")), "psn_lookup_url=https://lookup.example/a", "https://lookup.example/a"},
      {"vulkan_startup_pending", GET(s.GetVulkanStartupPending()), false, SET(s.SetVulkanStartupPending(true)), "vulkan_startup_pending=true", true},
      {"direct_frame_mapping", GET(s.GetDirectFrameMapping()), true, SET(s.SetDirectFrameMapping(false)), "direct_frame_mapping=false", false},
      {"hide_cursor", GET(s.GetHideCursor()), true, SET(s.SetHideCursor(false)), "hide_cursor=false", false},
      {"remote_play_ask", GET(s.GetRemotePlayAsk()), true, SET(s.SetRemotePlayAsk(false)), "remote_play_ask=false", false},
      {"add_steam_shortcut_ask", GET(s.GetAddSteamShortcutAsk()), true, SET(s.SetAddSteamShortcutAsk(false)), "add_steam_shortcut_ask=false", false},
      {"audio_video_disabled", GET(s.GetAudioVideoDisabled()), 0, SET(s.SetAudioVideoDisabled(3)), "audio_video_disabled=3", 3},
      {"log_sanitize", GET(s.GetLogSanitize()), true, SET(s.SetLogSanitize(false)), "log_sanitize=false", false},
      {"steamdeck_haptics", GET(s.GetSteamDeckHaptics()), false, SET(s.SetSteamDeckHaptics(true)), "steamdeck_haptics=true", true},
      {"gyro_inverted", GET(s.GetVerticalDeck()), false, SET(s.SetVerticalDeck(true)), "gyro_inverted=true", true},
      {"buttons_by_pos", GET(s.GetButtonsByPosition()), false, SET(s.SetButtonsByPosition(true)), "buttons_by_pos=true", true},
      {"start_mic_unmuted", GET(s.GetStartMicUnmuted()), false, SET(s.SetStartMicUnmuted(true)), "start_mic_unmuted=true", true},
      {"show_stream_stats", GET(s.GetShowStreamStats()), false, SET(s.SetShowStreamStats(true)), "show_stream_stats=true", true},
      {"streamer_mode", GET(s.GetStreamerMode()), false, SET(s.SetStreamerMode(true)), "streamer_mode=true", true},
      {"haptic_override", GET(s.GetHapticOverride()), 1.0f, SET(s.SetHapticOverride(1.5f)), "haptic_override=1.5", 1.5f},
      {"fullscreen_doubleclick", GET(s.GetFullscreenDoubleClick()), false, SET(s.SetFullscreenDoubleClick(true)), "fullscreen_doubleclick=true", true},
      {"use_zero_copy", GET(s.GetUseZeroCopy()), true, SET(s.SetUseZeroCopy(false)), "use_zero_copy=false", false},
      {"allow_joystick_background_events", GET(s.GetAllowJoystickBackgroundEvents()), true, SET(s.SetAllowJoystickBackgroundEvents(false)), "allow_joystick_background_events=false", false},
      {"idr_on_fec_failure", GET(s.GetIDROnFECFailureEnabled()), false, SET(s.SetIDROnFECFailureEnabled(true)), "idr_on_fec_failure=true", true},
  };
  for (const KeyRow& row : rows) {
    // The rows share the same assertions, so the key is attached to a failure to tell which row it
    // came from.
    SCOPED_TRACE(row.key);
    // Starts each row from an empty profile, so that a key written by an earlier row cannot
    // influence a later default. On the first pass there may be no file, which remove reports by
    // returning false and not by throwing.
    std::filesystem::remove(conf("Rovend-k"));
    {
      // Lives in its own block because QSettings may keep changes in memory; the object has to be
      // gone before the file is read as text.
      Settings s("k");
      // Has to come before the write, since afterwards the key exists and the default can no
      // longer be seen.
      EXPECT_EQ(row.get(s), row.fresh);
      row.set(s);
    }
    const std::string text = read_conf("Rovend-k");
    // The line breaks on both sides force a match of the whole line. Without the first, decoder=pi
    // would also be found inside hw_decoder=pi; without the last, fps_local_ps4=30 would be found
    // inside fps_local_ps4=300.
    EXPECT_NE(text.find("\n" + row.line + "\n"), std::string::npos) << text;
    // A second object for the same profile, so the value has to come from the store and not from a
    // member of the first one.
    Settings s("k");
    EXPECT_EQ(row.get(s), row.back);
  }
}

// Getters must hand out defaults without storing them. A default written on reading would be
// frozen into the profile, and a later change of that default would no longer reach it.
TEST_F(KeysTest, ReadingCreatesNoKey) {
  {
    // Opening the profile already writes the version, which is the one entry expected below. The
    // getters then cover a number, an enumerated text, the controller mapping, a render option and
    // a video profile, which is put together from several keys.
    Settings s("k");
    s.GetAudioBufferSize();
    s.GetDisconnectAction();
    s.GetControllerMapping();
    s.GetPlaceboDebandEnabled();
    s.GetVideoProfileLocalPS5();
  }
  // Compares the whole file, so an additional key of whatever name fails the test. QSettings
  // places keys without a group under [General].
  EXPECT_EQ(read_conf("Rovend-k"), "[General]\nversion=2\n");
}

// Feeds the getters texts that the setters would not have produced, to fix how zero, a legacy key
// and a text that is no number are read.
TEST_F(KeysTest, StoredTextsReadAsThePartSays) {
  // The file has to be written before the object is opened. It holds packet_loss_max but not
  // packet_loss_reported_max, so the legacy key can be seen at work.
  write_conf("Rovend-k",
             "[settings]\n"
             "audio_buffer_size=0\n"
             "packet_loss_max=0.2\n"
             "keyboard_enabled=false\n"
             "audio_volume=loud\n"
             "zoom_factor=1.25\n");
  Settings s("k");
  // A stored 0 stands for the default here, and the raw getter next to it still tells that 0 apart
  // from a stored 9600.
  EXPECT_EQ(s.GetAudioBufferSize(), 9600u);
  EXPECT_EQ(s.GetAudioBufferSizeRaw(), 0u);
  EXPECT_FLOAT_EQ(s.GetPacketLossReportedMax(), 0.2f);  // the legacy key
  EXPECT_FALSE(s.GetKeyboardEnabled());
  // The default of 128 applies when the key is absent. A text that is present but not a number
  // converts to 0 instead.
  EXPECT_EQ(s.GetAudioVolume(), 0);
  EXPECT_FLOAT_EQ(s.GetZoomFactor(), 1.25f);
  s.SetZoomFactor(1.256f);
  EXPECT_FLOAT_EQ(s.GetZoomFactor(), 1.26f);  // two decimals kept
  // Once the present key exists the legacy key is ignored, also when it holds no number.
  QSettings("Rovend", "Rovend-k").setValue("settings/packet_loss_reported_max", "lots");
  // The result is 0, neither the 0.2 still held by the legacy key nor the default 0.05: the choice
  // between the keys depends on whether the present one exists, not on whether its text is usable.
  EXPECT_EQ(s.GetPacketLossReportedMax(), 0.0f);
  // The text is accepted and stored, as the row for decoder shows, yet reading it gives Ffmpeg.
  s.SetDecoder(Decoder::Pi);
  EXPECT_EQ(s.GetDecoder(), Decoder::Ffmpeg);
}

// A text that matches no entry exactly is not an error; the getter falls back to that key's
// default.
TEST_F(KeysTest, EnumeratedTextsAreCaseSensitive) {
  struct Case {
    // One line as it would stand under [settings], with quotes where a space at the end has to
    // survive parsing.
    const char* line;
    std::function<int(Settings&)> get;
    int expected;
  };
  // In most failing spellings the expected number is the default from the table of keys:
  // window_type 3, rumble_haptics_intensity 3, disconnect_action 2, resolution_local_ps5 4. The
  // quoted Stretch with a space after it shows that texts are not trimmed. Very weak with a small
  // w is the stored spelling and gives 1, although Very Strong has a capital S. For frame rates
  // 45, 0 and a word all give 60, so a number has to be a known preset too.
  const std::vector<Case> cases = {
      {"window_type=Zoom", [](Settings& s) { return int(s.GetWindowType()); }, 4},
      {"window_type=zoom", [](Settings& s) { return int(s.GetWindowType()); }, 3},
      {"window_type=\"Stretch \"", [](Settings& s) { return int(s.GetWindowType()); }, 3},
      {"rumble_haptics_intensity=Very weak", [](Settings& s) { return int(s.GetRumbleHapticsIntensity()); }, 1},
      {"rumble_haptics_intensity=Very Weak", [](Settings& s) { return int(s.GetRumbleHapticsIntensity()); }, 3},
      {"disconnect_action=Nothing", [](Settings& s) { return int(s.GetDisconnectAction()); }, 2},
      {"suspend_action=sleep", [](Settings& s) { return int(s.GetSuspendAction()); }, 1},
      {"render_backend=OpenGL", [](Settings& s) { return int(s.GetRenderBackend()); }, 0},
      {"resolution_local_ps5=360p", [](Settings& s) { return int(s.GetResolutionLocalPS5()); }, 1},
      {"resolution_local_ps5=", [](Settings& s) { return int(s.GetResolutionLocalPS5()); }, 4},
      {"fps_remote_ps5=45", [](Settings& s) { return int(s.GetFPSRemotePS5()); }, 60},
      {"fps_remote_ps5=0", [](Settings& s) { return int(s.GetFPSRemotePS5()); }, 60},
      {"fps_remote_ps5=thirty", [](Settings& s) { return int(s.GetFPSRemotePS5()); }, 60},
      {"fps_remote_ps5=30", [](Settings& s) { return int(s.GetFPSRemotePS5()); }, 30},
      {"codec_ps4=H264", [](Settings& s) { return int(s.GetCodecPS4()); }, 0},
      {"codec_ps4=h265", [](Settings& s) { return int(s.GetCodecPS4()); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Replaces the complete file, so nothing is left from the case before and no removal is
    // needed.
    write_conf("Rovend-k", std::string("[settings]\n") + c.line + "\n");
    Settings s("k");
    EXPECT_EQ(c.get(s), c.expected);
  }
}

// Passes values that have no text in the tables and follows how the render backend affects the
// codecs. The object stays open throughout and the store is watched from beside it.
TEST_F(KeysTest, SettersOutsideTheTablesAndTheBackEnd) {
  Settings s("k");
  // A second handle on the store that the object has open. QSettings objects in one process that
  // use the same file see each other's changes at once, so no sync is needed between a setter and
  // its check.
  auto raw = store("Rovend-k");
  // The value 0 has no text in the table, so an empty text is stored. The getter finds no match
  // for it and returns the default, 1080p, just as for an absent key.
  s.SetResolutionLocalPS5(static_cast<RovendVideoResolutionPreset>(0));
  EXPECT_EQ(raw->value("settings/resolution_local_ps5").toString(), "");
  EXPECT_EQ(s.GetResolutionLocalPS5(), ROVEND_VIDEO_RESOLUTION_PRESET_1080p);
  // 45 is not a preset either. What is stored converts to 0, and 0 again reads as the default of
  // 60.
  s.SetFPSRemotePS5(static_cast<RovendVideoFPSPreset>(45));
  EXPECT_EQ(raw->value("settings/fps_remote_ps5").toInt(), 0);
  EXPECT_EQ(s.GetFPSRemotePS5(), ROVEND_VIDEO_FPS_PRESET_60);

  // HDR needs Vulkan: under OpenGL the PS5 codecs read as plain H.265, and the stored text stays.
  s.SetCodecLocalPS5(ROVEND_CODEC_H265_HDR);
  EXPECT_EQ(s.GetCodecLocalPS5(), ROVEND_CODEC_H265_HDR);
  s.SetRenderBackend(RenderBackend::Vulkan);  // unchanged on a fresh profile: nothing written
  EXPECT_FALSE(raw->contains("settings/render_backend"));
  s.SetRenderBackend(RenderBackend::OpenGL);
  EXPECT_EQ(raw->value("settings/render_backend").toString(), "opengl");
  // The codec is lowered while it is being read, so this getter depends on render_backend as well
  // as on its own key. The check after it confirms that nothing was rewritten.
  EXPECT_EQ(s.GetCodecLocalPS5(), ROVEND_CODEC_H265);
  EXPECT_EQ(raw->value("settings/codec_local_ps5").toString(), "h265_hdr");
  // An unknown text reads as the default backend, Vulkan. Asking for OpenGL is therefore a change
  // and must be written, even though OpenGL was also the last value set: the comparison has to be
  // with the store, not with a remembered value.
  raw->setValue("settings/render_backend", "kept");
  s.SetRenderBackend(RenderBackend::OpenGL);
  EXPECT_EQ(raw->value("settings/render_backend").toString(), "opengl");
  s.SetRenderBackend(RenderBackend::OpenGL);
  s.SetRenderBackend(RenderBackend::Vulkan);
  EXPECT_EQ(raw->value("settings/render_backend").toString(), "vulkan");
  // A backend without a text leaves the stored one alone, unlike the resolution setter above,
  // which stores an empty text.
  s.SetRenderBackend(static_cast<RenderBackend>(7));
  EXPECT_EQ(raw->value("settings/render_backend").toString(), "vulkan");
}

// A video profile is put together from the resolution, frame rate, bitrate and codec keys of one
// console and one connection. The cases check what each part contributes when it is set and when
// it is left out.
TEST_F(KeysTest, VideoProfiles) {
  struct Case {
    // Writes just the keys the case is about; the others stay absent and contribute their
    // defaults.
    std::function<void(Settings&)> set;
    std::function<rovend_connect_video_profile_t(Settings&)> get;
    // In the order width, height, frame rate, bitrate, codec.
    rovend_connect_video_profile_t expected;
  };
  // A bitrate of 0 or an absent one is replaced by a figure that goes with the resolution: 2000
  // for 360p, 10000 for 720p and 15000 for 1080p. The 720p cases give 10000 at 30 as well as at 60
  // frames.
  const std::vector<Case> cases = {
      {[](Settings&) {}, [](Settings& s) { return s.GetVideoProfileLocalPS5(); }, {1920, 1080, 60, 15000, ROVEND_CODEC_H265}},
      {[](Settings&) {}, [](Settings& s) { return s.GetVideoProfileRemotePS4(); }, {1280, 720, 60, 10000, ROVEND_CODEC_H264}},
      {[](Settings& s) {
         s.SetResolutionLocalPS5(ROVEND_VIDEO_RESOLUTION_PRESET_720p);
         s.SetFPSLocalPS5(ROVEND_VIDEO_FPS_PRESET_30);
         // Stores an explicit 0, which has to give the same 10000 as an absent key.
         s.SetBitrateLocalPS5(0);
         s.SetCodecLocalPS5(ROVEND_CODEC_H265);
       },
       [](Settings& s) { return s.GetVideoProfileLocalPS5(); }, {1280, 720, 30, 10000, ROVEND_CODEC_H265}},
      {[](Settings& s) {
         s.SetResolutionLocalPS5(ROVEND_VIDEO_RESOLUTION_PRESET_720p);
         s.SetFPSLocalPS5(ROVEND_VIDEO_FPS_PRESET_30);
         // Any other bitrate is passed on as it is, here 7000 in place of 10000.
         s.SetBitrateLocalPS5(7000);
       },
       [](Settings& s) { return s.GetVideoProfileLocalPS5(); }, {1280, 720, 30, 7000, ROVEND_CODEC_H265}},
      {[](Settings& s) {
         s.SetResolutionRemotePS5(ROVEND_VIDEO_RESOLUTION_PRESET_360p);
         // HDR survives into the profile because a fresh store uses Vulkan; under OpenGL it would
         // read as plain H.265.
         s.SetCodecRemotePS5(ROVEND_CODEC_H265_HDR);
       },
       [](Settings& s) { return s.GetVideoProfileRemotePS5(); }, {640, 360, 60, 2000, ROVEND_CODEC_H265_HDR}},
      {[](Settings& s) {
         s.SetResolutionLocalPS4(ROVEND_VIDEO_RESOLUTION_PRESET_540p);
         // Even 1 is passed on unchanged, so there is no lower limit other than the special
         // meaning of 0.
         s.SetBitrateLocalPS4(1);
         s.SetCodecPS4(ROVEND_CODEC_H265);
       },
       [](Settings& s) { return s.GetVideoProfileLocalPS4(); }, {960, 540, 60, 1, ROVEND_CODEC_H265}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // The first two cases rely on defaults and the others on some of them, so no key may remain
    // from the case before.
    std::filesystem::remove(conf("Rovend-k"));
    Settings s("k");
    cases[i].set(s);
    const rovend_connect_video_profile_t p = cases[i].get(s);
    // The fields are compared one at a time so that a failure names the part that is wrong.
    EXPECT_EQ(p.width, cases[i].expected.width);
    EXPECT_EQ(p.height, cases[i].expected.height);
    EXPECT_EQ(p.max_fps, cases[i].expected.max_fps);
    EXPECT_EQ(p.bitrate, cases[i].expected.bitrate);
    EXPECT_EQ(p.codec, cases[i].expected.codec);
  }
}

}  // namespace
