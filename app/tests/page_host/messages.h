// One sample of each message the native side sends to a page, made by the program's own serialisers: the page tests
// read them (ui/tests/messages.mjs) instead of writing event objects by hand, so a page and the program can never
// disagree on a field's name or form without a page test seeing it.
#pragma once

#include <filesystem>

#include "json/value.h"

namespace page_host {

// {"<message>": value, ...}. A message whose form changes with the state (a translation and a failed one, a signed-out
// and a signed-in console) has one sample for each form, named "<event>:<form>" (the part before ":" is the event's
// name); the values are those a page meets in a run.
json::Value native_messages();

// The engine's phone views ("phone", "phone:<chat>:<reading>", the phone pass's "phone:read…", the chat panel's
// "phone:chat") and the map scheme's answers ("tsmap:<route>…"), made in `folder` (view_messages.cpp).
void add_phone_views(json::Object& out, const std::filesystem::path& folder);
void add_map_answers(json::Object& out, const std::filesystem::path& folder);

}  // namespace page_host
