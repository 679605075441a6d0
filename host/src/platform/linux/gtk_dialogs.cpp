/*
 * Implements GtkDialogs: open and save each heap-allocate a Pending with the options, chooser
 * action, parent getter and callback, and hand it to the main loop. show_chooser builds and shows
 * a native chooser, and on_response takes the Pending back, collects the chosen local paths and
 * answers. Save reuses the same path, reducing the list to its first entry.
 */
#include "platform/linux/gtk_dialogs.h"

#include <cctype>
#include <memory>

namespace quillory {

namespace {

using Answer = std::function<void(std::optional<std::vector<std::string>>)>;

// Owned by no one between start and the "response" signal; on_response deletes it.
struct Pending {
  DialogOptions options;
  GtkFileChooserAction action;
  std::function<GtkWindow*()> parent;
  Answer done;
};

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtkFilter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtkFilter, filter.name.c_str());
    for (const auto& extension : filter.extensions)
      gtk_file_filter_add_pattern(gtkFilter, GtkDialogs::extension_pattern(extension).c_str());
    gtk_file_chooser_add_filter(chooser, gtkFilter);  // takes the floating reference
  }
}

// A default path may be a bare file name, a folder or a full file path.
void apply_default_path(GtkFileChooser* chooser, GtkFileChooserAction action, const std::string& path) {
  if (path.empty()) return;
  gchar* folder = g_path_get_dirname(path.c_str());
  gchar* base = g_path_get_basename(path.c_str());
  const bool isFolder = g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
  // A folder becomes the starting folder. Otherwise "/tmp/notes.txt" on save starts in "/tmp"
  // named "notes.txt", and on open is selected only if it exists; a bare "notes.txt" only sets the
  // name when saving and is ignored when opening.
  if (isFolder) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
  } else {
    if (g_path_is_absolute(path.c_str())) gtk_file_chooser_set_current_folder(chooser, folder);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE)
      gtk_file_chooser_set_current_name(chooser, base);
    else if (g_path_is_absolute(path.c_str()) && g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
      gtk_file_chooser_set_filename(chooser, path.c_str());
  }
  g_free(folder);
  g_free(base);
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* item = files; item; item = item->next) {
    GFile* file = G_FILE(item->data);
    if (gchar* path = g_file_get_path(file)) {  // nullptr for non-local files
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_slist_free_full(files, g_object_unref);
  return paths;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::optional<std::vector<std::string>> answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    auto paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
    // Accepting with no local path answers as a cancel.
    if (!paths.empty()) answer = std::move(paths);
  }
  // Drops the reference gtk_file_chooser_native_new gave; the chooser is not used after this.
  g_object_unref(dialog);
  pending->done(std::move(answer));
}

gboolean show_chooser(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  const DialogOptions& options = pending->options;
  const bool saving = pending->action == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title ? options.title->c_str() : nullptr,
                                  pending->parent ? pending->parent() : nullptr, pending->action,
                                  saving ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Several selections only when opening; a save chooser names one file.
  gtk_file_chooser_set_select_multiple(chooser, options.multiple && !saving);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options.filters);
  if (options.defaultPath) apply_default_path(chooser, pending->action, *options.defaultPath);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  // Returning G_SOURCE_REMOVE keeps a queued call from running again.
  return G_SOURCE_REMOVE;
}

void start(Pending* pending) {
  // Runs at once when called on the main loop's thread, else is queued onto it.
  g_main_context_invoke(nullptr, show_chooser, pending);
}

}  // namespace

GtkDialogs::GtkDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

std::string GtkDialogs::extension_pattern(const std::string& extension) {
  // Each letter becomes a bracket pair and other characters stay literal: "mp3" becomes
  // "*.[mM][pP]3", "tar.gz" becomes "*.[tT][aA][rR].[gG][zZ]".
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

void GtkDialogs::open(const DialogOptions& options, Answer done) {
  // directory picks folders instead of files; multiple still applies to it.
  auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  start(new Pending{options, action, parent_, std::move(done)});
}

void GtkDialogs::save(const DialogOptions& options, std::function<void(std::optional<std::string>)> done) {
  start(new Pending{options, GTK_FILE_CHOOSER_ACTION_SAVE, parent_,
                    [done = std::move(done)](std::optional<std::vector<std::string>> paths) {
                      // paths is never an empty list here, since on_response answers a cancel
                      // instead.
                      done(paths ? std::optional<std::string>(paths->front()) : std::nullopt);
                    }});
}

}  // namespace quillory
