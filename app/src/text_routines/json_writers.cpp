#include "text_routines/json_writers.h"

namespace app {

void write_lang_info(json::Writer& w, const translate::LangInfo& l) {
  w.begin_object();
  w.key("code");
  w.string(l.code);
  w.key("name");
  w.string(l.english_name);
  w.key("native");
  w.string(l.native_name);
  w.key("rtl");
  w.boolean(l.rtl);
  w.key("google");
  w.string(l.google);
  w.key("azure");
  w.string(l.azure);
  w.key("deepl");
  w.string(l.deepl);
  w.key("libre");
  w.string(l.libre);
  w.key("local");
  if (l.model) {
    w.string(*l.model);
  } else {
    w.null();
  }
  w.key("fonts");
  w.string(l.font_stack);
  w.end_object();
}

}  // namespace app
