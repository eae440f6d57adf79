/*
 * Binds the map, dubbing, card-sound and frame-saver commands to the state's shared objects. Voice
 * lookups run as a coroutine with a blocking step, while the prefetch is handed to the dubbing's
 * worker and answered at once. Both read the account key from the settings at each call, so a
 * changed key counts from the next call on.
 */
#include "app/service_commands.h"

#include <utility>

#include "account/site.h"
#include "capture/frame_saver.h"
#include "dub/dub.h"
#include "tesmir_map/tesmir_map.h"

namespace app {

namespace {

// Returns a copy made inside with, so the caller holds no reference into the settings once the
// access ends.
std::string account_key(const AppState& state) {
  return state.config->with([](const config::Config& c) { return c.libre_key; });
}

// The key is copied before the task starts, and the settings lock is never held across the wait.
shell::CommandTask dub_voice(shell::Call call, std::string en, std::string tr, std::string key,
                             std::shared_ptr<dub::Context> context) {
  auto step = shell::blocking(call.runtime(), [context, key = std::move(key), en = std::move(en), tr = std::move(tr)] {
    return dub::voice_for_line(*context, key, en, tr);
  });
  auto voice = co_await step;
  if (!voice) co_return call.reject(voice.error().message());
  call.reply(*voice);  // a missing voice is an object with "why", not an error
}

}  // namespace

void bind_service_commands(Bindings& b, TaskBindings& t, const AppState& state, std::shared_ptr<shell::Shell> shell) {
  if (shell) {
    // Only makes or raises a window: inline in the task.
    t["tesmir_map_open"] = [shell, account = state.account](shell::Call c, Args) -> shell::CommandTask {
      // Without an account the first test stops the expression before account is dereferenced, and
      // the window opens with service false.
      const bool service = account && tesmir::site_usable(account->options().site).ok();
      if (auto st = tesmir_map::open_window(*shell, service); !st) {
        c.reject(st.error().text());
      } else {
        c.reply_null();
      }
      // The reply is already made, so there is nothing to run: the empty task stands for finished
      // work.
      return {};
    };
  }
  t["tesmir_dub_voice"] = [state](shell::Call c, Args a) {
    return dub_voice(std::move(c), a.text(0), a.text(1), account_key(state), state.dub);
  };
  b["tesmir_dub_ahead"] = [state](shell::Call& c, Args& a) {
    // The worker gets the shared pointer itself, not a reference as voice_for_line does, so it can
    // keep the context beyond this call. The null reply means handed over, not that voices are
    // ready.
    dub::start_worker(state.dub, account_key(state), a.text(0));
    c.reply_null();
  };
  b["tesmir_dub_kept"] = [dub = state.dub](shell::Call& c, Args&) {
    const auto [files, bytes] = dub::cache_usage(dub->data_dir);
    c.reply(json::Value(json::Object{{"bytes", json::Value(bytes)}, {"files", json::Value(files)}}));
  };
  b["sound_status"] = [capture = state.capture](shell::Call& c, Args&) {
    c.reply(json::Value(capture->sound_status.get()));
  };
  b["frame_saver_status"] = [state](shell::Call& c, Args&) {
    const bool on = state.config->with([](const config::Config& cfg) { return cfg.debug_save_frames; });
    // Without a saver the reply keeps the same shape, built from a default state, and still
    // carries the setting's on value.
    if (!state.frame_saver) return c.reply(debug_frames::status(debug_frames::FrameSaverState{}, on));
    c.reply(debug_frames::status(*state.frame_saver, on));
  };
  b["dev_report"] = [](shell::Call& c, Args&) { c.reject(std::string(kDevBuildsOnly)); };
}

}  // namespace app
