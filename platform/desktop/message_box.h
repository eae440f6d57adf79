// The program's message box: a modal GTK dialog with no owner window, the error icon and right-to-left text.
#pragma once

#include <string>

namespace desktop {

// Shows `text` under `title`; with `ask`, the buttons Yes and No and true only for Yes, else OK. Without a display
// nothing is shown and the answer is false.
bool message_box(const std::string& title, const std::string& text, bool ask);

}  // namespace desktop
