// The stream-recording program's messages as the client reads them, over any text: the message's operation and
// "d", then that "d" read as each answer the client waits for (a request's answer, the Hello's password challenge,
// the input list, the canvas, a screenshot and its picture). No crash; an answer for another request is never taken;
// every input read has a name; the identification never carries the password itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/value.h"
#include "obs/client.h"
#include "obs/sources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::uint64_t op : {obs::kOpHello, obs::kOpIdentified, obs::kOpRequestResponse}) {
    auto message = obs::read_message(text, op);
    if (!message || !*message) continue;
    const json::Value& d = **message;
    if (op == obs::kOpHello) {
      const std::string password = "pw-\x01-fuzz";
      auto identify = obs::identify_for(d, password);
      if (identify) {
        const json::Value* auth = identify->find("authentication");
        if (auth != nullptr && (auth->as_string() == nullptr || *auth->as_string() == password)) std::abort();
      }
      continue;
    }
    if (op != obs::kOpRequestResponse) continue;
    auto answer = obs::read_request_answer(d, "1");
    if (answer && *answer) {
      const json::Value* id = d.find("requestId");
      if (id == nullptr || id->as_string() == nullptr || *id->as_string() != "1") std::abort();
      const json::Value& response = **answer;
      for (const auto& input : obs::read_input_list(response))
        if (input.name.empty()) std::abort();
      (void)obs::read_canvas(response);
      if (auto bytes = obs::read_screenshot(response)) {
        if (auto frame = obs::decode_screenshot(*bytes, "source")) {
          if (frame->width < 16 || frame->height < 16 ||
              frame->rgba.size() != std::size_t{frame->width} * frame->height * 4)
            std::abort();
        }
      }
    }
  }
  return 0;
}
