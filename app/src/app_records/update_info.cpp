#include "app_records/update_info.h"

namespace updater {

void write_update_info(json::Writer& w, const UpdateInfo& u) {
  w.begin_object();
  w.key("version");
  w.string(u.version);
  w.key("notes");
  w.string(u.notes);
  w.key("page");
  w.string(u.page);
  w.key("app_bundle");
  w.boolean(u.app_bundle);
  w.end_object();
}

std::string update_info_json(const UpdateInfo& u) {
  std::string out;
  json::Writer w(out);
  write_update_info(w, u);
  return out;
}

}  // namespace updater
