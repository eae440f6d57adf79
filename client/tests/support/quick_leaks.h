// The leak check's suppressions for a Qt Quick Test program whose pages use Qt Quick Controls: the controls' button
// icons hold their pictures (and the pictures their paint engines) in Qt Quick's picture cache, which the test's engine
// leaves behind when it ends; the fast unwinder cannot follow the stacks past Qt. Include it in the program's one
// source with its main.
#pragma once

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6QuickTemplates2.so\n"
         "leak:libQt6Quick.so\n"
         "leak:libQt6Gui.so\n";
}
