/*
 * Drives the sync as a loop on one thread: run() makes the client, start() is called once, then
 * pass() repeats until the clock ends it. A pass compares the settings with the game, language and
 * token it last saw; a new game or language, a new token or a pack request moves next_cycle_ to
 * now, and a cycle runs once that time has come. set_up_game works from what is on disk, cycle
 * asks the servers and stores what changed, and both hand layouts to apply_layout. Settings are
 * copied again after the waits, since they may change meanwhile.
 */
#include "content_sync/run/run.h"

#include <optional>
#include <system_error>

#include "config/access.h"
#include "config/atomic.h"
#include "content_sync/layouts.h"
#include "content_sync/shared_pack.h"
#include "json/reader.h"
#include "memory/learn.h"
#include "ocr/word_lists.h"
#include "pagescript/sources.h"
#include "text/text.h"

namespace content_sync {

namespace fs = std::filesystem;
using Instant = base::Clock::Instant;

std::optional<std::string> layout_base(std::string_view server_url, std::string_view site) {
  std::string_view base = text::trim(server_url);
  if (base.empty()) base = site;
  while (base.ends_with('/')) base.remove_suffix(1);
  const std::string lower = text::ascii_lower(base.substr(0, 8));
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) return std::nullopt;
  return std::string(base);
}

namespace {

constexpr std::string_view kOldFiles[] = {"lines-log.dat", "lines-log.old.dat", "lines-log.jsonl"};

// Keeps a reference to the context, and targets_ refers to objects the context owns, so the
// context must outlive the runner.
class Runner {
 public:
  Runner(const RunContext& ctx, http::Client client)
      : ctx_(ctx),
        client_(std::move(client)),
        targets_{*ctx.events, *ctx.settings, *ctx.screen_words, *ctx.phrasebook} {}

  void start() {
    for (const auto name : kOldFiles) {
      std::error_code ec;
      fs::remove(ctx_.paths.translation_db / name, ec);
    }
    next_cycle_ = ctx_.clock.now();
    // The token already in the settings counts as seen, so the first pass does not take it for a
    // new sign-in.
    last_token_ = settings_copy().libre_key;
  }

  void pass() {
    config::Config c = settings_copy();
    std::string game = config::active_game(c);
    if (game != last_game_ || c.target_lang != last_language_) set_up_game();
    if (first_pass_) ctx_.clock.sleep(kFirstPassWait);
    // Read again because set_up_game and the first wait can take many seconds. If the game changes
    // during them, this pass syncs the new game and the next pass sets it up, as last_game_ still
    // holds the old one.
    c = settings_copy();
    // The request is cleared before the cycle, so one made while the cycle runs starts another in
    // the next pass.
    if (ctx_.sync->pack.now.exchange(false)) next_cycle_ = ctx_.clock.now();
    if (c.libre_key != last_token_) {
      last_token_ = c.libre_key;
      // A removed token is remembered but starts no cycle.
      if (!text::trim(last_token_).empty()) next_cycle_ = ctx_.clock.now();
    }
    const auto base = layout_base(c.server_url, ctx_.site);
    if (ctx_.clock.now() >= next_cycle_) cycle(config::active_game(c), c.target_lang, base);
    ctx_.clock.sleep(kPassWait);
    first_pass_ = false;
  }

 private:
  config::Config settings_copy() const { return ctx_.settings->get(); }
  std::string install_id() const {
    return ctx_.settings->with([](const config::Config& c) { return c.install_id; });
  }
  const fs::path& data() const { return ctx_.paths.data; }

  void take_pack_lines(std::string_view game) {
    // The files are read before the memory lock is taken, so other users of the memory do not wait
    // for the disk.
    auto lines = load_pack_lines(ctx_.sync->pack, data(), game);
    if (lines.empty()) return;
    auto memory = ctx_.memory->lock();
    (void)memory::save_store(*memory, "fa", std::move(lines));
  }

  // The page script of a new layout document, then its merge.
  void apply_layout(const json::Value& doc, std::uint32_t version, std::string_view language, std::string_view game) {
    if (pagescript::install_downloaded(data(), game, doc, install_id())) ctx_.events->emit("pages", nullptr);
    merge_layout(targets_, ctx_.paths.config, doc, version, language, game);
  }

  void set_up_game() {
    // The game and language are read after this wait, so several quick switches end in one setup
    // for the last choice.
    ctx_.clock.sleep(kSettleWait);
    const config::Config c = settings_copy();
    last_game_ = config::active_game(c);
    last_language_ = c.target_lang;
    const State state = load_folder_state(data());
    // The game list goes first: it may install the profile that the game's own layout is merged
    // into below.
    if (auto games = stored_layout(state, data(), kGamesId)) {
      apply_games_layout(targets_, ctx_.paths, state, games->document, games->version, last_language_);
    }
    install_shared_pack(*ctx_.memory, data(), last_game_, last_language_);
    if (last_language_ == "fa") take_pack_lines(last_game_);
    // The lists are emptied first, because a game without a stored layout would otherwise keep the
    // previous game's words, phrases and word lists.
    ctx_.screen_words->install_words(last_game_, last_language_, {}, {}, {});
    ctx_.phrasebook->install(last_game_, last_language_, {});
    ocr::set_word_lists({});
    if (auto layout = stored_layout(state, data(), last_game_)) {
      apply_layout(layout->document, layout->version, last_language_, last_game_);
    }
    next_cycle_ = ctx_.clock.now();
  }

  // A missing file is not fresh, and neither is one dated in the future, which could otherwise
  // block downloads until that date. At 23 hours old a file is fresh; at exactly 24 hours it is
  // not.
  bool main_pack_fresh(const fs::path& file) const {
    if (ctx_.sync->pack.again.load()) return false;
    std::error_code ec;
    const auto modified = fs::last_write_time(file, ec);
    if (ec) return false;
    const auto at = std::chrono::file_clock::to_sys(modified);
    const auto wall = ctx_.clock.wall();
    return at <= wall && wall - at < kMainPackAge;
  }

  bool has_pack_service() const {
    return !placeholder_service(ctx_.sync->service.service_base ? ctx_.sync->service.service_base() : std::string());
  }

  void packs(std::string_view game, std::string_view token, State& state) {
    const std::string service = ctx_.sync->service.service_base ? ctx_.sync->service.service_base() : std::string();
    bool changed = false;
    for (const Pack p : {Pack::qv, Pack::main}) {
      const auto file = pack_file(p, data(), game);
      if (!file) continue;
      if (p == Pack::main && main_pack_fresh(*file)) continue;
      // fetch_pack stands on the right of |=, so it runs for the second pack even when the first
      // has changed. The lines are then taken into the memory once for both.
      changed |= fetch_pack(*ctx_.sync, client_, pack_url(p, service, token, game), *file, pack_version_key(p, game),
                            state.versions);
    }
    if (changed) take_pack_lines(game);
  }

  // A changed document of `id` that is JSON, stored with its tag kept (a failed write keeps the old entry).
  std::optional<StoredLayout> fetch_layout(const std::string& base, std::string_view id, State& state) {
    const auto file = layout_file(data(), id);
    const auto url = layout_url(base, id);
    if (!file || !url) return std::nullopt;
    auto got = get_if_changed(client_, *url, offered_tag(state, data(), id));
    if (!got) return std::nullopt;
    // Parsed before anything is stored, so a body that is not JSON replaces neither the file nor
    // its tag.
    auto doc = json::parse(got->body);
    if (!doc) return std::nullopt;
    // write_atomic's result is false on success. After a failed write the document is still
    // returned and merged in this cycle.
    if (!config::write_atomic(*file, got->body)) state.versions[layout_key(id)] = got->tag;
    StoredLayout out;
    out.version = layout_version(*doc, got->tag);
    out.document = std::move(*doc);
    return out;
  }

  void cycle(const std::string& game, const std::string& language, const std::optional<std::string>& base) {
    // Counted from the start of the cycle, so time spent on downloads does not push the next one
    // back. It takes effect at the end even when nothing could be fetched, so a failed download
    // waits for the next cycle.
    const Instant next = ctx_.clock.now() + kCycleEvery;
    State state = load_folder_state(data());
    std::error_code ec;
    fs::create_directories(data(), ec);
    install_shared_pack(*ctx_.memory, data(), game, language);
    const std::string token(text::trim(ctx_.settings->with([](const config::Config& c) { return c.libre_key; })));
    if (!has_pack_service()) {  // a build without the service: no sign-in can bring a pack
      ctx_.sync->pack.set_err(std::string(kNoPackService));
    } else if (token.empty()) {
      set_pack_status(ctx_.sync->pack, std::string(kSignInForPackText));
    } else if (language == "fa") {
      packs(game, token, state);
    }
    // Stored before the layout requests, which can take a while, so the pack versions are on disk
    // even if the program ends during them.
    save_folder_state(data(), state);
    if (base) {
      // The list comes before the game's layout for the same reason as in set_up_game.
      if (auto games = fetch_layout(*base, kGamesId, state)) {
        apply_games_layout(targets_, ctx_.paths, state, games->document, games->version, language);
      }
      if (auto layout = fetch_layout(*base, game, state)) {
        apply_layout(layout->document, layout->version, language, game);
      }
    }
    save_folder_state(data(), state);
    // Cleared last because main_pack_fresh reads it while the packs are fetched.
    ctx_.sync->pack.again.exchange(false);
    next_cycle_ = next;
  }

  const RunContext& ctx_;
  http::Client client_;
  MergeTargets targets_;
  Instant next_cycle_{};
  std::string last_token_;
  std::string last_game_;
  std::string last_language_;
  bool first_pass_ = true;
};

}  // namespace

void run(const RunContext& ctx) {
  // A copy of the service's options, so the user agent and time limit set here apply to this
  // thread's client alone.
  http::Options options = ctx.sync->service.client_options;
  options.user_agent = std::string(kSyncUserAgent);
  options.timeout = kSyncRequestLimit;
  auto client = http::Client::make(std::move(options));
  if (!client) return;
  Runner runner(ctx, std::move(*client));
  runner.start();
  while (ctx.clock.keep_going()) runner.pass();
}

}  // namespace content_sync
