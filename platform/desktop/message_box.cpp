#include "desktop/message_box.h"

#include <gtk/gtk.h>

namespace desktop {

bool message_box(const std::string& title, const std::string& text, bool ask) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             ask ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  const gint answer = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return ask && answer == GTK_RESPONSE_YES;
}

}  // namespace desktop
