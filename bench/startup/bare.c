/* The floor to measure against: a bare WebKitGTK 4.1 window with an empty
 * page whose background is the colour given as argv[1] (rrggbb); with
 * "sandbox" as argv[2] its web process runs confined as Quillory's does. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc > 2 && g_strcmp0(argv[2], "sandbox") == 0)
    webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gchar *page = g_strdup_printf("<!doctype html><html><body style=\"margin:0;background:#%s\"></body></html>",
                                argc > 1 ? argv[1] : "ffffff");
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, NULL);
  g_free(page);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
