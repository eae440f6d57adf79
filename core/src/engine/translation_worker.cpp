/*
 * Runs the loop of one worker thread: jobs come off a channel into two local queues, go through
 * the box translator piece by piece, are joined again into one line and handed on. The order of
 * steps matters, because a newer job of the same area may arrive at any moment: a job is checked
 * for being current before the work and again before its line is delivered. The queues, the
 * translator and its retry state belong to the worker object and take no lock here, while the
 * memory is locked briefly for the counts and the recent lines. The free functions at the end hold
 * no state of their own, and pieces and results are matched by index.
 */
#include "engine/translation_worker.h"

#include <algorithm>
#include <exception>
#include <cstdio>
#include <iostream>
#include <utility>

#include "base/capped.h"
#include "config/access.h"
#include "engine/line_predicates.h"
#include "engine/perf.h"
#include "live/push_line.h"
#include "memory/engines.h"
#include "memory/segments.h"
#include "memory/succession.h"
#include "text/text.h"

namespace engine {

namespace {

// Reserved area names that change a job's route; they are compared with the job's area in several
// steps below.
constexpr std::string_view kMenu = "__menu";
constexpr std::string_view kScreenReason = "__screen_reason";
// How often an idle worker looks whether the chosen translation service changed, to open its connection ahead.
constexpr std::chrono::seconds kIdleServiceLook{1};

// A number of milliseconds as a whole number, as "%.0f" rounds it.
std::string whole_ms(double ms) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", ms);
  return buf;
}

double ms_between(Instant from, Instant to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// A segment coloured by a phrase or a speaker: tagged, but neither dim nor an icon.
bool is_coloured(const memory::Segment& s) { return s.tag && *s.tag != "dim" && !s.is_icon(); }

class TranslationWorker {
 public:
  TranslationWorker(EngineSetup setup, std::shared_ptr<LatestJobs> latest, Sender<CoverJob> covers)
      : setup_(std::move(setup)), latest_(std::move(latest)), covers_(std::move(covers)) {}

  // The inner loop ends with both queues empty, so when the channel reports Closed no accepted job
  // is still waiting.
  void run(Receiver<TranslateJob>& jobs) {
    make_translator();
    warm_up_service();
    for (;;) {
      std::optional<TranslateJob> job;
      const RecvStatus got = jobs.recv_for(kIdleServiceLook, job);
      if (got == RecvStatus::Closed) return;
      if (got == RecvStatus::Empty) {
        warm_up_service();
        continue;
      }
      queue(std::move(*job));
      // The channel is emptied before each pick, so a line that arrives during a run of menu items
      // goes next. With menu items A, B, C waiting and a line L just in, the order is L, C, B, A.
      while (!lines_.empty() || !menu_.empty()) {
        while (jobs.try_recv(job) == RecvStatus::Message) queue(std::move(*job));
        TranslateJob next;
        if (!lines_.empty()) {
          next = std::move(lines_.front());
          lines_.pop_front();
        } else {
          next = std::move(menu_.back());
          menu_.pop_back();
        }
        process_guarded(std::move(next));
      }
    }
  }

 private:
  const Clocks& clocks() const { return setup_.context->clocks; }

  void queue(TranslateJob job) {
    if (job.area == kMenu) {
      menu_.push_back(std::move(job));
    } else {
      lines_.push_back(std::move(job));
    }
  }

  // Makes the translator; without one the worker answers from the memory and tries again later, after a status
  // message for the first failure.
  void make_translator() {
    // Cleared first, so that success, or a setup without a factory, leaves no retry planned.
    retry_at_.reset();
    if (!setup_.translators) return;
    auto made = setup_.translators();
    if (made && *made) {
      translator_ = std::move(*made);
      return;
    }
    const std::string cause = made ? std::string("no translator") : made.error().text();
    if (!told_) {
      told_ = true;
      emit_status(setup_.sink)("Translation: the translator could not be made: " + cause);
    }
    // A zero delay marks the first failure. With the default limits the waits are 5, 10, 20, 40,
    // 80 and 160 s, then 300 s, since 320 s is over the longest.
    retry_delay_ = retry_delay_.count() == 0 ? setup_.translator_retry.first
                                              : std::min(retry_delay_ * 2, setup_.translator_retry.longest);
    retry_at_ = clocks().steady() + retry_delay_;
  }

  // Has the translator open the chosen service's connection ahead of the line that needs it; it does nothing while
  // the service is the one it opened last. A failure is one debug line, no status.
  void warm_up_service() {
    if (!translator_) return;
    // The callback runs on the warm-up's own thread, so it captures the context and not the
    // worker.
    translator_->warm_up(setup_.settings->get(), [context = setup_.context](const std::string& why) {
      if (context->debug.debug && context->debug.line) {
        context->debug.line("[engine] translation: the service connection was not opened ahead: " + why);
      }
    });
  }

  void process_guarded(TranslateJob job) {
    // A due retry waits for the next job; the idle loop does not make a translator by itself.
    if (!translator_ && retry_at_ && clocks().steady() >= *retry_at_) make_translator();
    // process takes the job by const reference, so its text and area are still intact for the
    // error event after a throw.
    const TranslateJob* failed = &job;
    std::string what;
    try {
      process(job);
      return;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "unknown failure";
    }
    std::cerr << "[engine] translation worker: a job failed: " << what << "\n";
    // A menu item has no line to show an error on, so its failure stays in the log.
    if (failed->area == kMenu) return;
    // Building or emitting the error event can throw too; that is swallowed so that the worker's
    // loop goes on with the next job.
    try {
      LineEvent event = make_line_event(clocks(), *failed, job_from_line(*failed),
                                        base::Error("the translation failed", what), false, "");
      setup_.sink->emit("translation", write_line_event(event));
    } catch (...) {
    }
  }

  std::string lines_text(const config::Config& settings) const {
    const std::uint64_t n = translator_ ? translator_->lines() : 0;
    if (memory::engine_row(settings.engine).language_model) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "%llu lines, $%.4f", static_cast<unsigned long long>(n),
                    translator_ ? translator_->cost() : 0.0);
      return buf;
    }
    return std::to_string(n) + " lines";
  }

  void process(const TranslateJob& job) {
    if (!memory_entry_is_current(*latest_, job.area, job.number)) return;
    // One copy of the settings serves the whole job, so a change made meanwhile cannot mix two
    // languages or engines within a line.
    const config::Config settings = setup_.settings->get();
    const Instant started = clocks().steady();
    const StatusCallback status = emit_status(setup_.sink);
    memory::MemoryContext& memory = *setup_.memory;

    // The check that the job is still current holds the job by reference, so this context must not
    // outlive the call. The translator pointer is null while none could be made.
    TranslateContext context{*setup_.context, {},
                             [latest = latest_, &job] { return memory_entry_is_current(*latest, job.area, job.number); },
                             translator_.get(), job.recolour};
    JobPieces pieces = translate_job_pieces(context, settings, memory, job, status);
    if (pieces.no_game_text) return;  // shapes read as marks or single letters: nothing to show or count
    base::Result<std::vector<memory::Segment>> segments = join_piece_results(job, pieces.results);

    // A recolour job redraws a line only when colour was gained and the line is still current. It
    // returns before the timings, counts and recent lines, so the same line is not counted twice.
    if (job.recolour) {
      if (segments && std::any_of(segments->begin(), segments->end(), is_coloured) &&
          memory_entry_is_current(*latest_, job.area, job.number)) {
        LineEvent event =
            make_line_event(clocks(), job, job_from_line(job), std::move(segments), true, "memory hit · coloured");
        covers_.send(CoverJob{CoverJob::Recolour{std::move(event), job.number}});
      }
      return;
    }

    const Instant done = clocks().steady();
    // The age includes the wait in the queue, the translate time does not: read at 0 ms, started
    // at 300 and done at 450 gives an age of 450 and a translate time of 150.
    const double age = ms_between(job.read_at, done);
    // A line whose translation failed is counted apart and gives no time: it was neither answered nor translated.
    const bool failed = !segments.ok();
    if (!failed) {
      perf::record(setup_.context->perf, perf::kTranslate, ms_between(started, done));
      if (job.area != kMenu) perf::record(setup_.context->perf, perf::kReady, age);
    }
    {
      auto m = memory.lock();
      // The memory may have changed language while the line was translated; its counts then belong
      // to another language and are left alone.
      if (m->language == settings.target_lang) {
        if (failed) {
          ++m->failed;
        } else if (pieces.all_cached) {
          ++m->hits;
          m->hit_ms += age;
        } else {
          ++m->misses;
          m->miss_ms += age;
        }
      }
    }
    const std::string ready = pieces.all_cached ? "memory hit · ready " + whole_ms(age) + " ms after the English"
                                                : "ready " + whole_ms(age) + " ms after the English · saved to memory";

    if (job.area == kMenu) {
      store_menu_item(job, settings, segments);
      return;
    }
    // Translating may have taken long enough for a newer job to overtake this one. The work has
    // been counted by now, but the line is neither shown nor noted as met.
    if (!memory_entry_is_current(*latest_, job.area, job.number)) return;
    if (job.area != kScreenReason) store_line_memory(memory, settings.target_lang, job.area, context.met);

    std::string stats;
    if (!segments) {
      stats = lines_text(settings);
    } else if (pieces.all_cached) {
      stats = ready;
    } else {
      stats = lines_text(settings) + " · " + ready;
    }
    LineEvent event =
        make_line_event(clocks(), job, job_from_line(job), std::move(segments), pieces.all_cached, std::move(stats));

    // The segments were moved into the event above, so from here on the saved flag tells success
    // from failure.
    if (job.area == kScreenReason && !failed) {
      setup_.shared->screen_reason.set(live::segments_json(event.segments));
      live::push_line(setup_.shared->live, kScreenReason, event.en, event.en_segments, event.segments, event.at);
    }
    if (failed || job.area == kScreenReason) {
      setup_.sink->emit("translation", write_line_event(event));
      return;
    }
    const config::AreaFx fx = config::area_effects(settings, job.area);
    // The area's own setting wins, even when it says false; without one, only subtitles stack. A
    // job of two or more pieces is sent as stacked regardless, but rides only when the area itself
    // stacks.
    const bool stacked = fx.stack_up ? *fx.stack_up : job.area == "subtitles";
    CoverJob::Line line{std::move(event), job.read_at, job.number, stacked || job.pieces.size() >= 2,
                        stacked && config::area_rides(settings, job.area)};
    covers_.send(CoverJob{std::move(line)});
  }

  void store_menu_item(const TranslateJob& job, const config::Config& settings,
                       const base::Result<std::vector<memory::Segment>>& segments) {
    // A failed translation becomes empty text and so ends up among the misses below. The trimmed
    // view points into this string, which must live until the update is done.
    const std::string menu_text = segments ? translate::segments_plain_text(*segments) : std::string();
    const std::string_view trimmed = text::trim(menu_text);
    capture::EngineShared& shared = *setup_.shared;
    shared.menu_translations.update([&](capture::MenuTranslations& menu) {
      // The table was switched to another language meanwhile: neither a translation nor a miss is
      // noted.
      if (menu.lang != settings.target_lang) return;
      if (!trimmed.empty()) {
        base::store_capped(menu.texts, capture::kMenuTranslationTexts, job.text, std::string(trimmed));
      } else {
        shared.menu_misses.update([&](std::vector<std::string>& misses) { misses.push_back(job.text); });
      }
    });
  }

  EngineSetup setup_;
  std::shared_ptr<LatestJobs> latest_;
  Sender<CoverJob> covers_;
  // Null until a factory call succeeds; once set it is kept for the worker's life.
  std::unique_ptr<LineTranslator> translator_;
  std::optional<Instant> retry_at_;
  std::chrono::milliseconds retry_delay_{0};
  bool told_ = false;
  std::deque<TranslateJob> lines_;
  std::deque<TranslateJob> menu_;
};

}  // namespace

JobPieces translate_job_pieces(TranslateContext& context, const config::Config& settings,
                               memory::MemoryContext& memory, const TranslateJob& job, const StatusCallback& status) {
  JobPieces out;
  const bool one_piece = job.pieces.size() < 2;
  // A job without pieces still counts as one, so its own text is translated and one result comes
  // out.
  const std::size_t count = std::max<std::size_t>(job.pieces.size(), 1);
  static const std::vector<std::string> kNoIcons;
  std::size_t left_out = 0;
  for (std::size_t k = 0; k < count; ++k) {
    std::string_view text;
    if (k < job.texts.size() && !job.texts[k].empty()) {
      text = job.texts[k];
    } else if (one_piece) {
      text = job.text;
    } else {
      text = job.pieces[k].first;
    }
    // Nothing that is not the game's text goes to a translation service.
    if (context.translator && !holds_game_word(text)) {
      // The mark keeps the results in step with the pieces, and leaves all_cached as it was.
      out.results.emplace_back(PieceMiss{});
      ++left_out;
      continue;
    }
    LineTranslation r =
        layout_box_text(context, settings, memory, text, one_piece ? job.icons : kNoIcons, job.phrases, status);
    out.all_cached = out.all_cached && r.cached;
    if (r.segments) {
      out.results.emplace_back(std::move(*r.segments));
    } else if (!context.translator && r.segments.error().text() == kNotInMemory) {
      out.results.emplace_back(PieceMiss{});
    } else {
      out.results.emplace_back(std::move(r.segments).error());
    }
  }
  out.no_game_text = left_out == count;
  return out;
}

base::Result<std::vector<memory::Segment>> join_piece_results(const TranslateJob& job,
                                                              const std::vector<PieceResult>& results) {
  const base::Error miss{std::string(kNotInMemory)};
  if (job.pieces.size() < 2) {
    if (results.empty()) return miss;
    if (const auto* s = std::get_if<std::vector<memory::Segment>>(&results.front())) return *s;
    if (const auto* e = std::get_if<base::Error>(&results.front())) return *e;
    return miss;
  }
  std::vector<memory::Segment> out;
  std::optional<base::Error> error;
  for (std::size_t i = 0; i < job.pieces.size(); ++i) {
    // The break is added before the result is looked at, so a missed piece keeps its row: A, a
    // miss and C give A, two line breaks, C.
    if (i > 0) out.push_back({"\n", std::nullopt});
    if (i >= results.size()) continue;
    if (const auto* e = std::get_if<base::Error>(&results[i])) {
      error = *e;
    } else if (const auto* s = std::get_if<std::vector<memory::Segment>>(&results[i])) {
      // A score of exactly 0.95 is not dim, 0.94 is. Segments that already carry a tag keep it, so
      // coloured phrases stay coloured in a dim piece.
      const bool dim = job.pieces[i].second < 0.95;
      for (memory::Segment seg : *s) {
        if (dim && !seg.tag) seg.tag = "dim";
        out.push_back(std::move(seg));
      }
    }
  }
  // One failed piece fails the whole line, whatever the others gave.
  if (error) return *error;
  return out;
}

void store_line_memory(memory::MemoryContext& memory, std::string_view lang, std::string_view area,
                       const std::vector<std::string>& met) {
  auto m = memory.lock();
  if (m->language != lang) return;
  auto it = m->last_met.find(area);
  // A copy, because the calls below get the memory to change and must not depend on an entry
  // inside it.
  const std::string previous = it == m->last_met.end() ? std::string() : it->second;
  if (met.empty()) {
    if (!previous.empty()) memory::remove_entry(*m, previous);
    return;
  }
  std::string last = previous;
  // Builds a chain: with A met last and B, C met now, it notes B after A, then C after B, and C
  // becomes the last met line. In an area's first job the chain starts from an empty text.
  for (const std::string& line : met) {
    memory::note_recent(*m, last, line);
    last = line;
  }
  m->last_met.insert_or_assign(std::string(area), std::move(last));
}

void run_translation_worker(EngineSetup setup, std::shared_ptr<LatestJobs> latest, Sender<CoverJob> covers,
                            Receiver<TranslateJob> jobs) {
  TranslationWorker worker(std::move(setup), std::move(latest), std::move(covers));
  worker.run(jobs);
}

}  // namespace engine
