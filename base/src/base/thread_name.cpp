/*
 * Keeps one string for each thread, so neither function needs a lock.
 */
#include "base/thread_name.h"

namespace base {

namespace {
thread_local std::string t_name;
}  // namespace

void register_thread_name(std::string_view name) { t_name.assign(name); }
const std::string& registered_thread_name() { return t_name; }

}  // namespace base
