/*
 * Works out which switches and pages are on and lists a game's pages and switches for callers on
 * any thread. option_state resolves stored choices and inheritance; option_on and page_enabled add
 * replacement on top of it. The listing functions hand their load to ScriptService, whose single
 * thread creates, reads and drops the PageScripts, since a script may not leave the thread that
 * made it. Only plain data comes back, and cached_options keeps it until the game or the script
 * generation changes.
 */
#include "pagescript/switches.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "base/thread_annotations.h"
#include "config/defaults.h"
#include "config/records.h"
#include "pagescript/engine.h"
#include "pagescript/host.h"
#include "pagescript/js/thread.h"
#include "pagescript/sources.h"

namespace pagescript {
namespace {

// The pointer leads into declared and is good only while that vector is unchanged; with duplicate
// ids the first wins.
const OptionInfo* find_option(const std::vector<OptionInfo>& declared, std::string_view id) {
  for (const OptionInfo& o : declared) {
    if (o.id == id) return &o;
  }
  return nullptr;
}

// Asks option_state and not option_on, so a replacing switch counts even when it is replaced
// itself. If B replaces A and C replaces B, with all three on, both A and B are off. This also
// keeps two switches that replace each other from recursing.
bool replaced(const std::vector<OptionInfo>& declared, const std::map<std::string, bool>& stored,
              std::string_view id) {
  for (const OptionInfo& o : declared) {
    if (o.replaces == id && o.id != id && option_state(declared, stored, o.id)) return true;
  }
  return false;
}

// The one thread that loads scripts for callers that are not engine threads.
class ScriptService {
 public:
  // Runs the job on the service thread and waits for it; false when the engine is not running.
  bool run(const std::function<void()>& job) {
    std::packaged_task<void()> task(job);
    auto done = task.get_future();
    {
      base::MutexLock lock(mutex_);
      if (!engine_started() || stopping_) return false;
      // Started at the first job, and again after a stop, which leaves thread_ empty.
      if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
      jobs_.push_back(std::move(task));
    }
    cv_.notify_one();
    done.get();
    return true;
  }

  void stop() {
    std::thread t;
    {
      base::MutexLock lock(mutex_);
      stopping_ = true;
      t = std::move(thread_);
    }
    cv_.notify_one();
    // Joined without the mutex, because loop needs it to finish.
    if (t.joinable()) t.join();
    base::MutexLock lock(mutex_);
    // Lets run work again once the engine is started anew.
    stopping_ = false;
  }

 private:
  void loop() {
    base::MutexLock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this]() QV_REQUIRES(mutex_) { return stopping_ || !jobs_.empty(); });
      // Jobs already queued are still run while stopping; otherwise their callers would wait in
      // run forever.
      if (jobs_.empty()) return;  // stopping, nothing left
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // Released during the job so that other threads can queue theirs and stop can set its flag.
      lock.unlock();
      job();
      lock.lock();
    }
  }

  base::Mutex mutex_;
  base::CondVar cv_;
  std::deque<std::packaged_task<void()>> jobs_ QV_GUARDED_BY(mutex_);
  std::thread thread_ QV_GUARDED_BY(mutex_);
  bool stopping_ QV_GUARDED_BY(mutex_) = false;
};

// Never destroyed, like the watchdog: an exit while the service runs must not meet a joinable thread.
ScriptService& service() {
  static ScriptService* s = new ScriptService;
  return *s;
}

// Holds one game at a time; asking for another replaces the entry.
struct OptionsCache {
  base::Mutex mutex;
  bool filled QV_GUARDED_BY(mutex) = false;
  std::string game QV_GUARDED_BY(mutex);
  std::uint64_t generation QV_GUARDED_BY(mutex) = 0;
  std::vector<OptionInfo> options QV_GUARDED_BY(mutex);
  std::uint64_t loads QV_GUARDED_BY(mutex) = 0;
};

OptionsCache& options_cache() {
  static OptionsCache c;
  return c;
}

json::Value options_value(const std::vector<OptionInfo>& options) {
  json::Value out = json::Value::array();
  for (const OptionInfo& o : options) {
    json::Value v = json::Value::object();
    v["id"] = o.id;
    v["name"] = o.name;
    v["about"] = o.about;
    v["on"] = o.on;
    v["inherits"] = o.inherits;
    v["replaces"] = o.replaces;
    out.arr().push_back(std::move(v));
  }
  return out;
}

}  // namespace

bool option_state(const std::vector<OptionInfo>& declared, const std::map<std::string, bool>& stored,
                  std::string_view id) {
  std::string n(id);
  // Four rounds at most, so a circle of inheritance ends. With a and b inheriting from each other
  // and nothing stored, the rounds visit a, b, a, b and the default of a counts.
  for (int i = 0; i < 4; ++i) {
    if (auto it = stored.find(n); it != stored.end()) return it->second;
    const OptionInfo* o = find_option(declared, n);
    // A switch that is neither stored nor declared counts as on.
    if (o == nullptr) return true;
    if (o->inherits.empty() || o->inherits == n) return o->on;
    // The inherited id may belong to no declared switch. Its stored state still counts, and
    // without one this switch's own default applies, not the "on" for unknown ids.
    if (find_option(declared, o->inherits) == nullptr) {
      auto inherited = stored.find(o->inherits);
      return inherited != stored.end() ? inherited->second : o->on;
    }
    n = o->inherits;
  }
  const OptionInfo* o = find_option(declared, n);
  return o == nullptr ? true : o->on;
}

bool option_on(const PageScripts& scripts, const config::ProfileOpts& opts, std::string_view id) {
  // A page that names no switch is thereby on.
  if (id.empty()) return true;
  if (!option_state(scripts.options, opts.more, id)) return false;
  return !replaced(scripts.options, opts.more, id);
}

bool page_enabled(const PageScripts& scripts, const config::ProfileOpts& opts, const PageInfo& page) {
  // Comes before any_of: once the page's own switch is replaced, the page is off whatever any_of
  // says. Otherwise, with any_of given, one of those switches being on is enough, even if the
  // page's own switch is off.
  if (!page.option.empty() && replaced(scripts.options, opts.more, page.option)) return false;
  if (page.any_of.empty()) return option_on(scripts, opts, page.option);
  return std::any_of(page.any_of.begin(), page.any_of.end(),
                     [&](const std::string& id) { return option_on(scripts, opts, id); });
}

void publish_switch_states(const PageScripts& scripts, const config::ProfileOpts& opts) {
  // The map belongs to the calling thread, so this must run on the thread that makes the page
  // calls. Clearing drops switches of a script used before.
  auto& map = call_context().switches;
  map.clear();
  for (const OptionInfo& o : scripts.options) map[o.id] = option_state(scripts.options, opts.more, o.id);
}

json::Value page_options_json(std::string_view game_id, const std::filesystem::path& folder) {
  json::Value out = json::Value::object();
  out["pages"] = json::Value::array();
  out["options"] = json::Value::array();
  out["groups"] = json::Value::array();
  // The job may capture locals by reference because run returns only when it is done. If it never
  // runs, the three lists stay empty.
  service().run([&] {
    auto scripts = load_script(game_id, folder);
    if (!scripts) return;
    for (const PageInfo& p : scripts->pages) {
      json::Value v = json::Value::object();
      v["id"] = p.id;
      v["option"] = p.option;
      json::Value any = json::Value::array();
      for (const std::string& s : p.any_of) any.arr().emplace_back(s);
      v["any_of"] = std::move(any);
      out["pages"].arr().push_back(std::move(v));
    }
    out["options"] = options_value(scripts->options);
    // g is a copy, so removing pages leaves the built-in groups as they are. Pages without a
    // declared switch go, then groups with no page, area or setting left.
    for (config::PageGroup g : config::builtin_page_groups(game_id)) {
      std::erase_if(g.pages, [&](const std::string& id) { return find_option(scripts->options, id) == nullptr; });
      if (g.pages.empty() && g.areas.empty() && g.setting.empty()) continue;
      out["groups"].arr().push_back(config::page_group_to_value(g));
    }
  });
  return out;
}

std::vector<OptionInfo> cached_options(std::string_view game_id, const std::filesystem::path& folder) {
  // Read before the load: if an install happens meanwhile, the entry carries the older number and
  // the next call loads again.
  const std::uint64_t generation = script_generation();
  OptionsCache& cache = options_cache();
  // Held through the load, so callers arriving together wait for one load and share its result.
  base::MutexLock lock(cache.mutex);
  if (!cache.filled || cache.game != game_id || cache.generation != generation) {
    std::vector<OptionInfo> options;
    service().run([&] {
      // Without a loadable script the list stays empty, and that is cached as well.
      if (auto scripts = load_script(game_id, folder)) options = scripts->options;
    });
    cache.filled = true;
    cache.game = std::string(game_id);
    cache.generation = generation;
    cache.options = std::move(options);
    ++cache.loads;
  }
  return cache.options;
}

std::uint64_t cached_option_loads() {
  OptionsCache& cache = options_cache();
  base::MutexLock lock(cache.mutex);
  return cache.loads;
}

namespace sm {
void stop_script_service() { service().stop(); }
}  // namespace sm

}  // namespace pagescript
