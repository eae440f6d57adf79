#pragma once
// The lines seen on screen that wait for their upload. In the module's namespace: a namespace named sync would
// clash with the POSIX function sync().

#include <string>
#include <vector>

namespace content_sync {

// The seen lines without those the service accepted (every copy of each sent line), the others in their order.
std::vector<std::string> retain_seen(std::vector<std::string> seen, const std::vector<std::string>& sent);

}  // namespace content_sync
