// What every LAN page connection shares, read-only: the program's paths, the settings, the engine's shared values,
// the event sink, and the functions behind the snapshot action, the page options and the timing report.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/types.h"
#include "json/value.h"
#include "live/view.h"
#include "pagescript/records.h"
#include "shared/engine_shared.h"
#include "shared/event_sink.h"
#include "shared/guarded.h"
#include "snapshot/result.h"

namespace lan_page {

class LiveAnswers;

struct LanPagePaths {
  std::filesystem::path data_dir;
  std::filesystem::path translation_db_dir;
  std::filesystem::path settings_file;
};

struct LanPageContext {
  LanPagePaths paths;
  capture::Guarded<config::Config>* settings = nullptr;
  std::shared_ptr<capture::EngineShared> shared;
  capture::EventSink* events = nullptr;
  // The newest captured picture translated and stored (the snapshot hotkey's function).
  std::function<base::Result<snapshot::SnapshotResult>()> take_snapshot;
  // The game's declared page options (pagescript::cached_options in the program; it may load the game's script).
  std::function<std::vector<pagescript::OptionInfo>(std::string_view game, const std::filesystem::path& data_dir)>
      page_options;
  // The engine's timing report.
  std::function<json::Value()> perf_report;
  std::shared_ptr<live::RunStamp> run_stamp;
  // The live documents shared by the polls (live_answers.h); none: every poll builds its own.
  std::shared_ptr<LiveAnswers> answers;
};

}  // namespace lan_page
