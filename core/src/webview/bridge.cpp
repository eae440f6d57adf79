/*
 * Builds the script text that links a page to the program and handles the messages that pass
 * between them. A page's invoke posts JSON that parse_posted_call reads, and reply_text makes the
 * answer its promise unwraps. Events go the other way: event_script_text writes a call to the
 * __qvEmit function that bridge_script installs.
 */
#include "webview/bridge.h"

#include "json/reader.h"
#include "json/writer.h"

namespace shell {

std::string bridge_script(std::string_view transport, std::string_view guard) {
  std::string s = "(() => {\n  if (!(";
  s += guard;
  s += ")) return;\n  const post = ";
  s += transport;
  // The leading semicolon ends the "const post = " statement, so transport must be one complete
  // expression. emit loops over a copy of the set, so a handler may stop listening during
  // delivery.
  s += R"JS(;
  const listeners = new Map();
  const invoke = (name, args) => {
    const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const msg = JSON.stringify(bytes ? { c: String(name), b: true } : { c: String(name), a: args === undefined ? {} : args });
    return post(msg).then((r) => (r[0] === '1' ? JSON.parse(r.slice(1)) : Promise.reject(r.slice(1))));
  };
  const listen = (name, handler) => {
    let set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    set.add(handler);
    return () => set.delete(handler);
  };
  const emit = (name, payload) => {
    const set = listeners.get(name);
    if (!set) return;
    for (const h of [...set]) {
      try { h(payload); } catch (e) { console.error(e); }
    }
  };
  Object.defineProperty(window, 'invoke', { value: invoke });
  Object.defineProperty(window, 'listen', { value: listen });
  Object.defineProperty(window, '__qvEmit', { value: emit });
})();
)JS";
  return s;
}

std::string reply_text(bool ok, std::string_view text) {
  // The first character is the status: true with "5" gives "15", from which the page cuts the "1"
  // and parses 5.
  std::string r(ok ? "1" : "0");
  r += text;
  return r;
}

// Both failures return before out is written. bytes is only ever set to true here, so pass a fresh
// PostedCall.
bool parse_posted_call(std::string_view text, PostedCall& out) {
  auto v = json::parse(text);
  if (!v || !v->is_object()) return false;
  const json::Value* c = v->find("c");
  if (!c || !c->is_string()) return false;
  out.name = c->str();
  if (const json::Value* b = v->find("b"); b && b->as_bool() == true) {
    out.bytes = true;
    return true;
  }
  const json::Value* a = v->find("a");
  out.args = a ? *a : json::Value();
  return true;
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char ch : name) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                    ch == '/' || ch == ':' || ch == '_';
    if (!ok) return false;
  }
  return true;
}

std::string event_script(std::string_view name, const json::Value& payload) {
  return event_script_text(name, json::to_string(payload));
}

std::string event_script_text(std::string_view name, std::string_view payload) {
  // The allowed characters include no quote or backslash, so the name cannot end the string
  // literal it is put into.
  if (!valid_event_name(name)) return {};
  // The check of __qvEmit first makes the script do nothing on a page without the bridge.
  std::string s = "window.__qvEmit && window.__qvEmit(\"";
  s += name;
  s += "\", ";
  s += payload;
  s += ");";
  return s;
}

}  // namespace shell
