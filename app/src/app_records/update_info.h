// The update found by the update check, and its JSON form for the pages (update_status).
#pragma once

#include <string>

#include "json/writer.h"

// In namespace updater: the update notice, named as its owner app/src/updater names it.
namespace updater {

struct UpdateInfo {
  std::string version;
  std::string notes;  // cut to 2000 characters by the check
  std::string page;   // the version's download page
  std::string url;
  std::string mirror;
  std::string sig;
  bool app_bundle = false;  // the update is a page to open rather than a file to install
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// {"version", "notes", "page", "app_bundle"}; the address, mirror and signature never reach a page.
void write_update_info(json::Writer& w, const UpdateInfo& u);
std::string update_info_json(const UpdateInfo& u);

}  // namespace updater
