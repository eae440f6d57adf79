/*
 * Answers menu texts from what is known at the moment of the call and leaves the rest to a queued
 * job. Readings made only of icon-led lines go through the icon line helper, which calls back into
 * menu_translation; other readings are tried whole and then with their blanks collapsed. The
 * caller repeats the call until an answer has arrived.
 */
#include "engine/menu_text.h"

#include "helpbox/view.h"
#include "memory/segments.h"
#include "text/text.h"

namespace engine {

std::optional<std::string> menu_translation(MenuContext& ctx, const std::string& text, std::size_t n) {
  std::vector<std::string> names;
  // The list has at least the name "1", even for n = 0; n = 3 gives "1", "2" and "3".
  for (std::size_t i = 1; i <= std::max<std::size_t>(n, 1); ++i) names.push_back(std::to_string(i));
  std::optional<std::string> r;
  if (auto hit = memory::lookup(ctx.memory, text, names, {})) {
    r = std::string(text::trim(memory::segments_key_text(hit->segments)));
  }
  // A text with icons stops here: without a memory hit it is answered with nothing and no job is
  // sent.
  if (n > 0 || r) return r;
  if (auto it = ctx.translations.texts.find(text); it != ctx.translations.texts.end()) return it->second;
  if (ctx.queued.insert(text).second) {
    TranslateJob job;
    job.area = "__menu";
    job.text = text;
    job.number = ++ctx.job_counter;
    job.read_at = ctx.now;
    // A failed send drops the job; the text stays queued.
    (void)ctx.channel.send(std::move(job));
  }
  return std::nullopt;
}

std::optional<std::string> translate_menu_text(MenuContext& ctx, const MenuReading& reading) {
  const bool icon_led = reading.lines.size() >= 2 &&
                        std::all_of(reading.lines.begin(), reading.lines.end(),
                                    [](const std::string& l) { return l.starts_with("\u27E6"); });
  if (icon_led) {
    const helpbox::MenuTranslation translate = [&ctx](const std::string& key, std::size_t m) {
      return menu_translation(ctx, key, m);
    };
    std::string out;
    for (std::size_t i = 0; i < reading.lines.size(); ++i) {
      auto t = helpbox::translate_icon_line(reading.lines[i], translate);
      // One line without a translation holds back the whole reading, and the lines after it are
      // not asked for until a later call gets past it.
      if (!t) return std::nullopt;
      if (i != 0) out.push_back('\n');
      out += *t;
    }
    return out;
  }

  const std::vector<std::string_view> words = text::split_whitespace(reading.text);
  const auto marks = static_cast<std::size_t>(
      std::count_if(words.begin(), words.end(), [](std::string_view w) { return w.starts_with("\u27E6"); }));
  if (marks > 0) {
    auto r = menu_translation(ctx, reading.text, marks);
    // A hit without a brace has lost the places of its icons, so the single-spaced text is tried
    // next.
    if (r && r->find('{') != std::string::npos) return r;
  }
  std::string single;
  for (std::string_view w : words) {
    if (!single.empty()) single.push_back(' ');
    single.append(w);
  }
  auto r2 = menu_translation(ctx, single, 0);
  if (!r2) return std::nullopt;
  if (marks == 0 || r2->find('{') != std::string::npos) return r2;
  // Without places of their own the icons go to the end: with two marks, "Jump" becomes "Jump {1}
  // {2}".
  for (std::size_t i = 1; i <= marks; ++i) *r2 += " {" + std::to_string(i) + "}";
  return r2;
}

}  // namespace engine
