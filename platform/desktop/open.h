// The desktop's "open": programs started with an argument vector (never through a shell) and not waited for, and
// addresses and folders handed to the user's browser and file manager ("xdg-open").
//
//   if (auto st = desktop::shell_open("https://example.org/help"); !st) log(st.error().text());
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace desktop {

// Starts a program with an argument vector (never through a shell), without waiting. Tests replace it.
using Launcher = std::function<bool(const std::string& program, const std::vector<std::string>& args)>;
bool spawn_detached(const std::string& program, const std::vector<std::string>& args);

// Opens an http or https address with the user's browser ("xdg-open"); any other text is refused with
// "could not open {text}", as is a browser that cannot be started.
base::Status shell_open(const std::string& address, const Launcher& launch = spawn_detached);

// Creates `dir` with its parents and opens it in the file manager ("xdg-open" with the folder as its one argument).
// Gives the folder's path as text, or the error's text.
base::Result<std::string> open_folder(const std::filesystem::path& dir, const Launcher& launch = spawn_detached);

}  // namespace desktop
