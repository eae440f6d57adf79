#pragma once
// The missing translations of a screen layout's texts, filled before the layout is shown.

#include <functional>
#include <optional>
#include <string>

#include "screens/layout.h"

namespace engine {

// Translates one layout text; none when no translation was found.
using LayoutTextTranslator = std::function<std::optional<std::string>(const std::string&)>;

// Asks a translation for every English text of the layout whose translation is empty or still the English text: the
// title, the cards (a fixed card title is copied, a row value only with two letters or more), the labels, the
// buttons and the player lines. True when some ask found nothing. A failed ask leaves the title's and the cards'
// translations empty and puts the English text in the others.
bool translate_layout_texts(screens::ScreenLayout& layout, const LayoutTextTranslator& translate);

}  // namespace engine
