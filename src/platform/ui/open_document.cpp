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

void LaunchDone(GObject* /*source*/, GAsyncResult* result, gpointer /*data*/) {
  // The outcome is not looked at: a missing folder or no handler is silent.
  GError* error = nullptr;
  g_app_info_launch_default_for_uri_finish(result, &error);
  if (error != nullptr) g_error_free(error);
}

}  // namespace

void SetOpenDocumentHandler(std::function<void(const std::string&)> handler) { Handler() = std::move(handler); }

void OpenDocument(const std::string& path) {
  if (Handler()) {
    Handler()(path);
    return;
  }
  // A path turned into a file URI keeps every byte (escaped as needed), so
  // nothing in it can be read as an option or a second argument.
  std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), &g_object_unref);
  std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(file.get()), &g_free);
  g_app_info_launch_default_for_uri_async(uri.get(), nullptr, nullptr, &LaunchDone, nullptr);
}

}  // namespace pixharbor
