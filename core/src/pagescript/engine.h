// The script engine's life in the process. One ScriptEngine is made in the process's main (and in the main of each
// test program that runs page scripts) before any page script is loaded, and lives until the end of main.
//
// Each thread that loads or calls page scripts gets its own engine context on first use; it ends with the thread. The
// destructor ends the script-service thread (script.h's cached_options and page_options_json load there) and the
// calling thread's context, then shuts the engine down: every PageScripts must be gone by then, and every other thread
// that ran scripts must have ended.
#pragma once

namespace pagescript {

class ScriptEngine {
 public:
  ScriptEngine();
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

 private:
  bool owner_ = false;  // this one started the engine (a second one while it lives does nothing)
};

// Whether a ScriptEngine is alive.
bool engine_started();

}  // namespace pagescript
