/*
 * Looks up a command by name and runs it at once or hands it to the runtime, with the argument
 * error texts beside it. The constructor builds an index by name length over the command table,
 * and handle uses it through find. The message is moved into a Call only after a match, so an
 * unknown name leaves the caller able to answer.
 */
#include "shell/dispatcher.h"

#include <memory>
#include <stdexcept>

namespace shell {

std::string bytes_payload_error(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string missing_key_error(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string framed_arg_error(std::string_view command, std::string_view key, std::string_view inner) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(inner);
}

bool Call::main_only() {
  if (m_.label == "main") return true;
  reject("not allowed in this window");
  return false;
}

Dispatcher::Dispatcher(std::vector<Command> table, Runtime& runtime) : table_(std::move(table)), runtime_(runtime) {
  for (std::size_t i = 0; i < table_.size(); ++i) {
    const std::string& n = table_[i].name;
    if (n.size() < kMinName || n.size() > kMaxName) throw std::invalid_argument("command name length: " + n);
    // The keys are views into the strings held by table_, so the table must not change once it is
    // indexed. The length check above also keeps this array index in range.
    if (!by_length_[n.size()].emplace(n, i).second) throw std::invalid_argument("command twice: " + n);
  }
}

std::string Dispatcher::not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

const Command* Dispatcher::find(std::string_view name) const {
  // by_length_ ends at slot 22, so a 30-byte name has to be turned away before the lookup.
  if (name.size() < kMinName || name.size() > kMaxName) return nullptr;
  const auto& names = by_length_[name.size()];
  auto it = names.find(name);
  return it == names.end() ? nullptr : &table_[it->second];
}

bool Dispatcher::handle(InvokeMessage& m) {
  const Command* c = find(m.name);
  if (!c) return false;
  if (c->kind == Kind::Sync) {
    // No runtime is passed here, so a synchronous body must not call runtime().
    Call call(std::move(m));
    c->run(call);
    return true;
  }
  if (c->task) {
    c->task(Call(std::move(m), &runtime_)).start(runtime_);
    return true;
  }
  // The task owns the call; its responder replies once from the worker (or rejects when the body forgot to).
  auto call = std::make_shared<Call>(std::move(m), &runtime_);
  // The body is copied into the job, which therefore needs nothing from the table when it runs.
  runtime_.spawn([run = c->run, call] { run(*call); });
  return true;
}

}  // namespace shell
