#include "platform/linux/message_window.h"

#include <gtk/gtk.h>

#include <fstream>

namespace quillory {

namespace {

struct Recording {
  std::string text;
  std::string file;
};

// Records the text once the window is mapped, so what a test reads was on the screen.
gboolean record_and_close(GtkWidget* dialog, GdkEvent*, gpointer data) {
  const auto* recording = static_cast<const Recording*>(data);
  std::ofstream(recording->file, std::ios::app) << recording->text << "\n";
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  return FALSE;
}

}  // namespace

bool show_failure_message(const std::string& text, const std::string& recordTo) {
  if (!gdk_display_get_default()) return false;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                             "Quillory cannot go on");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Quillory");
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  // The text names folders and files: it can be selected and copied.
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* labels = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* item = labels; item; item = item->next)
    if (GTK_IS_LABEL(item->data)) gtk_label_set_selectable(GTK_LABEL(item->data), TRUE);
  g_list_free(labels);
  Recording recording{text, recordTo};
  if (!recordTo.empty()) g_signal_connect(dialog, "map-event", G_CALLBACK(record_and_close), &recording);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

}  // namespace quillory
