// One loaded page script: a global of its own in the thread's script engine (a zone with its own memory budget), the
// program's prelude and the script evaluated in it, and the pages and switches the script declared.
//
// A PageScripts is pinned to the thread that made it: it is used and dropped there only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "pagescript/records.h"

namespace screens {
class ScreenWords;
}

namespace pagescript {

class PageScripts {
 public:
  struct Impl;

  explicit PageScripts(std::unique_ptr<Impl> impl);
  PageScripts(PageScripts&&) noexcept;
  PageScripts& operator=(PageScripts&&) noexcept;
  ~PageScripts();

  std::vector<PageInfo> pages;      // in declaration order
  std::vector<OptionInfo> options;  // in declaration order
  std::string source;               // "built in, version 42", "downloaded, version 43", or empty
  // The program's screen words, which the word host functions and `__lang` read during page calls (none: no words,
  // no language).
  std::shared_ptr<const screens::ScreenWords> words;

  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Loads a script: a new global with the host functions, the prelude and the script evaluated in strict mode, then its
// page and switch lists read. Loading has 2 s of script time and 5 s of wall-clock time (current_limits()).
base::Result<PageScripts> new_runtime(std::string_view source);

// The program's own JavaScript evaluated before every page script.
std::string_view prelude_source();

}  // namespace pagescript
