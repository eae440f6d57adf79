# Per-target exceptions to the build's defaults, applied once every folder is read (cmake/Helpers.cmake).
#
# Sources that can't share a unity batch with their neighbours (two files of one target define the same name in an
# anonymous namespace, a file's macros or using-declarations leak into the next one, or GCC would warn of a type of
# the file as if a header held it). Each is compiled alone; the rest of its target stays batched. Paths are relative
# to the source root; the comment names the clash.
set(QV_UNITY_ALONE
  app/bench/ocr_paddle/subtitle_threads_bench.cpp  # kAssets
  app/bench/ocr_system/bench_system_ocr.cpp        # Bare, engines
  app/src/app/app.cpp                              # data_dir of the main program and of capture
  app/src/app/support_commands.cpp                 # account_key
  app/src/app/tsmap.cpp                            # trim
  app/src/app/xbox_commands.cpp                    # with_state
  app/src/ocr_paddle/pipeline.cpp                  # Tensor
  app/src/tools/source_tools.cpp                   # ms_since
  app/src/tools/test_image.cpp                     # ms_since
  app/tests/app/snapshot_commands_test.cpp         # files_in
  app/tests/app/tv_commands_netns_test.cpp         # Reply
  app/tests/app_records/xbox_settings_test.cpp     # full
  app/tests/capture/status_lines_test.cpp          # internal
  app/tests/ocr_paddle/models_test.cpp             # kAssets
  app/tests/ocr_paddle/real_models_test.cpp        # kAssets
  app/tests/overlay/rect_test.cpp                  # area
  app/tests/shell/webkit/xbox_player_window_test.cpp  # Xlib's macros
  app/tests/tools/replay_tools_test.cpp            # lines_of
  app/tests/tools/source_tools_test.cpp            # out_dir
  app/tests/tools/test_image_test.cpp              # lines_of
  app/tests/tools/translate_tools_test.cpp         # a using-declaration of another file
  app/tests/tools/video_tools_test.cpp             # kFirst, kSecond
  app/tests/x11_support/window_helper.cpp          # atom, c, gc
  client/bench/controller_keys_bench.cpp           # TheWorld, World
  client/bench/qml_overlay_bench.cpp               # World
  client/bench/stream_session_bench.cpp            # World
  client/qmlmainwindow/diagnostics.cpp             # default_clock
  client/qmlmainwindow/intake.cpp                  # kPtsTolerance
  client/qmlmainwindow/pending.cpp                 # kPtsTolerance
  client/qmlmainwindow/resets.cpp                  # kPtsTolerance
  client/qmlmainwindow/swapchain.cpp               # #VK_USE_PLATFORM_XCB_KHR
  client/settings/settings.cpp                     # kSettingsVersion
  client/steamtools/vdf.cpp                        # operator+ of another file's using-declaration
  client/tests/discovery/consoleops_test.cpp       # Mac
  client/tests/discovery/manual_stress_test.cpp    # Mac
  client/tests/discovery/updates_test.cpp          # Mac
  client/tests/qmlbackend/consoles_test.cpp        # Calls, ScriptedSession
  client/tests/qmlbackend/sleep_test.cpp           # Calls, ScriptedSession
  client/tests/qmlcontrollers/keys_test.cpp        # kCross
  client/tests/qmlmainwindow/stream_test.cpp       # bar_yuv
  client/tests/streamsession/gamepad_test.cpp      # kCross
  client/tests/streamsession/haptics_test.cpp      # Block
  client/tests/streamsession/input_test.cpp        # kCross
  client/tests/streamsession/session_test.cpp      # TestClip, Luma
  consoles/xbox/xbox_native/sign_in.cpp            # GCC: its coroutine frames hold lambdas (subobject-linkage)
  consoles/xbox/tests/connect_test.cpp             # Fixture
  consoles/xbox/tests/focus_test.cpp               # Fixture
  consoles/xbox/tests/home_test.cpp                # Fixture
  consoles/xbox/tests/session_test.cpp             # Fixture
  consoles/xbox/tests/wire_test.cpp                # make_stream
  core/bench/engine/menu_items_bench.cpp           # NullSink
  core/bench/engine/pass_bench.cpp                 # NullSink
  core/bench/phone/screen_bench.cpp                # scene
  core/src/config/load.cpp                         # last_error
  core/src/config/sections.cpp                     # first_with_id
  core/src/engine/chat_step.cpp                    # gap
  core/src/engine/layout_texts.cpp                 # is_letter
  core/src/engine/line_follow.cpp                  # send_gone
  core/src/engine/line_predicates.cpp              # is_letter
  core/src/engine/phone_pieces.cpp                 # gap
  core/src/engine/screen_step.cpp                  # view_of
  core/src/ocr/icon_rows.cpp                       # pixel
  core/src/ocr/ink.cpp                             # brightest
  core/src/ocr/text_bands.cpp                      # pixel, upper_median
  core/src/pagescript/frame_pixels.cpp             # view
  core/src/phone/tracker.cpp                       # kDegrees
  core/src/phone_read/line_colours.cpp             # clamp_index
  core/src/speaker/written.cpp                     # replace_all
  core/src/translate/line.cpp                      # replace_all
  core/src/translate/phrasebook.cpp                # replace_all
  core/tests/config/file/load_save_test.cpp        # fresh_dir
  core/tests/config/file/sections_test.cpp         # fresh
  core/tests/content_sync/run/lock_stress_test.cpp # layout_doc
  core/tests/game_icons/blocks_test.cpp            # word
  core/tests/json/record_test.cpp                  # Case
  core/tests/lan_page/lan_server_test.cpp          # pauses
  core/tests/lan_page/routes/route_test.cpp        # asio
  core/tests/memory/segments_test.cpp              # plain
  core/tests/ocr/word_test.cpp                     # W
  core/tests/pagescript/frame_pixels_test.cpp      # kProbe
  core/tests/phone/outline_test.cpp                # kScreen
  core/tests/phone/picture_boxes_test.cpp          # kScreen
  core/tests/phone/pictures_test.cpp               # kPhone
  core/tests/phone/screen_reader_test.cpp          # kPhone, kScreen
  core/tests/phone/text_box_test.cpp               # word (another file's overload took its calls)
  core/tests/phone/tracker_test.cpp                # kPhone
  core/tests/phone_read/line_colours_test.cpp      # Rgb
  core/tests/records/settings_round_trip_test.cpp  # Gen
  core/tests/records/tv_records_test.cpp           # temp_dir
  core/tests/screens/layout_json_test.cpp          # parse
  core/tests/screens/page_fixtures_test.cpp        # kPng
  core/tests/screens/rect_json_test.cpp            # parse
  core/tests/snapshot/snapshot_test.cpp            # plain
  core/tests/translate/line_prompt_test.cpp        # plain
  core/tests/translate/line_test.cpp               # plain, tagged
  core/tests/translate/phrasebook_test.cpp         # plain
  core/tests/translate/tokenizer_test.cpp          # kFixtures
  lib/src/ctrl.cpp                                 # be32
  lib/src/orientation.cpp                          # #SQRT_HALF
  lib/src/regist.cpp                               # hexval
  lib/src/remote/holepunch_offer.cpp               # close_socket, candidate
  lib/src/remote/holepunch_punch.cpp               # close_socket, canceled_now, put16, put32
  lib/src/remote/holepunch_steps.cpp               # kJsonFlags
  lib/src/remote/holepunch_stun.cpp                # close_socket, be16, be32
  lib/src/session.cpp                              # wipe
  lib/src/sessionrequest.cpp                       # set_port
  lib/src/takion.cpp                               # be32, put16, put32
  lib/tests/protocol/frame_test.cpp                # b64
  lib/tests/protocol2/bitstream_openh264_test.cpp  # x264 and OpenH264 enums
  lib/tests/protocol3/feedback_test.cpp            # idle
  lib/tests/protocol3/opus_test.cpp                # DecoderRig
  lib/tests/protocol3/senders_test.cpp             # Rig
  lib/tests/protocol3/session_test.cpp             # clip
  lib/tests/protocol3/video_receiver_test.cpp      # h264_clip
  lib/tests/remote/internet_play_test.cpp          # Rig, the stream-phase fake console's names
  lib/tests/remote/punch_race_test.cpp             # Rig (using remote_test beside another file's Rig)
  lib/tests/remote/punch_test.cpp                  # Rig, peer_of
  lib/tests/remote/regist_psn_test.cpp             # Outcome
  lib/tests/remote/session_test.cpp                # temp_dir
  platform/x11/window_capture.cpp                  # x_error_text
  platform/x11/window_list.cpp                     # has_wm_state
)

# Targets whose sources can't be batched at all.
set(QV_UNITY_OFF
)

# Targets compiled at -O1 in the sanitizer builds: the readers whose tests spend minutes of CPU in their own pixel and
# sorting loops. The sanitizers check every access that remains; only the -O0 build's spills and reloads go.
set(QV_SANITIZE_O1
  qv_base qv_resample qv_ocr qv_game_icons qv_phone qv_phone_read qv_platform_tesseract  # the readers
  qv_capture  # each captured picture's colour conversion and preview downscale (a third of the program's CPU at -O0)
  qv_ocr_text_render qv_phone_scene qv_game_icon_art  # the tests' drawing of text, phone scenes and buttons
  test_ocr test_ocr_glibcxx_debug  # the orderings' randomised tests sort in the test's own templates
  test_paddle  # reads the model files through stream iterators
)
