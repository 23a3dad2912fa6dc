// Opening a folder or file with the desktop's default application, via GIO.
#include "platform/ui/open_document.h"

#include <gio/gio.h>

#include <memory>

namespace pixharbor {
namespace {

std::function<void(const std::string&)>& Handler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}

void LaunchDone(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<OpenDocumentDone> done(static_cast<OpenDocumentDone*>(data));
  GError* error = nullptr;
  g_app_info_launch_default_for_uri_finish(result, &error);
  std::string failure;
  if (error != nullptr) {
    // GLib's messages are UTF-8; what the toolkit shows must be, whatever
    // bytes the path held.
    std::unique_ptr<char, decltype(&g_free)> valid(g_utf8_make_valid(error->message, -1), &g_free);
    failure = valid.get();
    g_error_free(error);
  }
  if (*done) (*done)(failure);
}

}  // namespace

void SetOpenDocumentHandler(std::function<void(const std::string&)> handler) { Handler() = std::move(handler); }

void OpenDocument(const std::string& path, OpenDocumentDone done) {
  if (Handler()) {
    Handler()(path);
    if (done) done(std::string());
    return;
  }
  // A path turned into a file URI keeps every byte (escaped as needed), so
  // nothing in it can be read as an option or a second argument.
  std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), &g_object_unref);
  std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(file.get()), &g_free);
  // The callback owns `done` from here on.
  g_app_info_launch_default_for_uri_async(uri.get(), nullptr, nullptr, &LaunchDone,
                                          std::make_unique<OpenDocumentDone>(std::move(done)).release());
}

}  // namespace pixharbor
