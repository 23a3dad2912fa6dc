// The open-folder button when the desktop cannot open the folder: the mark
// beside the button says why in GIO's own words, as `gio open` says them
// for the same folder, as its tooltip and as the accessible description of
// the mark and of the button; a later click that opens the folder takes the
// mark away.  The process has desktop folders of its own, whose data names
// no application for folders until the test puts one there.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/Unit1.h"
#include "app/form_layout.h"
#include "gtk_fixture.h"
#include "temp_dir.h"

namespace pixharbor {
namespace {

namespace fs = std::filesystem;

// The desktop's folders of this process.  GLib reads them once, at their
// first use, so they are set before the program starts: data that holds
// what the window draws with (icons, themes, MIME types, settings schemas)
// but no application, and empty configuration.  The locale is one whose
// character set carries GIO's quotation marks, for `gio open` to print them.
struct DesktopFolders {
  DesktopFolders() {
    fs::create_directories(Applications());
    for (const char* name : {"icons", "themes", "mime", "glib-2.0"}) {
      const fs::path system = fs::path("/usr/share") / name;
      if (fs::exists(system)) fs::create_directory_symlink(system, root.Path() / "share" / name);
    }
    fs::create_directories(root.Path() / "data-home");
    fs::create_directories(root.Path() / "config");
    fs::create_directories(root.Path() / "config-dirs");
    ::setenv("XDG_DATA_DIRS", (root.Path() / "share").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root.Path() / "data-home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root.Path() / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root.Path() / "config-dirs").c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::setenv("LC_ALL", "C.UTF-8", 1);
  }
  // Made before GIO first looks, so that GIO watches it from the start.
  fs::path Applications() const { return root.Path() / "share" / "applications"; }

  test::TempDir root;
};

const DesktopFolders& Folders() {
  static const DesktopFolders folders;
  return folders;
}
// Before main, and so before the toolkit.
[[maybe_unused]] const bool kFoldersSet = (Folders(), true);

// What `gio open` says about `path` on its error output, without its
// "gio: URI: " in front and its line break; empty when it opened it.
std::string GioOpenSays(const std::string& path) {
  const char* argv[] = {PIXHARBOR_GIO, "open", path.c_str(), nullptr};
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status,
                    &error)) {
    std::string why = error->message;
    g_error_free(error);
    return "(gio did not run: " + why + ")";
  }
  std::string said = err != nullptr ? err : "";
  g_free(out);
  g_free(err);
  const std::string prefix = "gio: ";
  if (said.rfind(prefix, 0) == 0) said.erase(0, prefix.size());
  if (const std::size_t uriEnd = said.find(": "); uriEnd != std::string::npos) said.erase(0, uriEnd + 2);
  while (!said.empty() && said.back() == '\n') said.pop_back();
  return said;
}

bool AppForFolders() {
  GAppInfo* app = g_app_info_get_default_for_type("inode/directory", FALSE);
  if (app == nullptr) return false;
  g_object_unref(app);
  return true;
}

std::string Description(Gtk::Widget& widget) { return widget.get_accessible()->get_description(); }

class FolderOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureGtk();
    form_ = std::make_unique<TForm1>();
    form_->show();
    ASSERT_TRUE(test::PumpUntil([&] { return form_->get_mapped(); }));
  }

  std::unique_ptr<TForm1> form_;
  test::TempDir dir_;
};

TEST_F(FolderOpenerTest, WithoutAnApplicationTheMarkSaysWhyAsGioOpenDoesUntilAClickOpensTheFolder) {
  TForm1& f = *form_;
  ASSERT_FALSE(AppForFolders()) << "the test's desktop data names no application for folders";
  EXPECT_FALSE(f.Image7.get_visible()) << "no mark before a folder failed to open";
  const struct {
    const char* label;
    std::string folder;
  } cases[] = {
      {"a folder", dir_.Path().string()},
      {"a folder that does not exist", (dir_.Path() / "missing").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string expected = GioOpenSays(c.folder);
    ASSERT_FALSE(expected.empty()) << "gio open opened " << c.folder;
    f.Edit4.set_text(c.folder);
    f.Image6Click();
    EXPECT_TRUE(test::PumpUntil([&] { return f.Image7.Text() == expected; }))
        << "mark: \"" << f.Image7.Text() << "\", gio open: \"" << expected << "\"";
    EXPECT_TRUE(f.Image7.get_visible());
    EXPECT_EQ(f.Image7.get_tooltip_text(), expected);
    EXPECT_EQ(Description(f.Image7), expected);
    EXPECT_EQ(Description(f.Image6), expected) << "the button, which takes the focus, tells it too";
  }
  EXPECT_EQ(GioOpenSays(dir_.Path().string()),
            "Failed to find default application for content type \u2018inode/directory\u2019");
  // Beside the button, where the layout puts it.
  ASSERT_TRUE(test::PumpUntil([&] { return f.Image7.get_allocated_width() > 1; }));
  int x = 0, y = 0;
  f.Image7.translate_coordinates(f, 0, 0, x, y);
  const ControlPlace place = InWindow(PlaceOf("Image7"));
  EXPECT_EQ(x, place.left);
  EXPECT_EQ(y, place.top);

  // An application for folders appears (it exits at once), with the index
  // of types that GIO reads: the next click opens the folder, and the mark
  // goes.
  test::WriteFile(Folders().Applications() / "pixharbor-test-opener.desktop",
                  "[Desktop Entry]\nType=Application\nName=Opener\nExec=true %U\nMimeType=inode/directory;\n");
  test::WriteFile(Folders().Applications() / "mimeinfo.cache",
                  "[MIME Cache]\ninode/directory=pixharbor-test-opener.desktop;\n");
  ASSERT_TRUE(test::PumpUntil(AppForFolders)) << "GIO did not notice the new application";
  ASSERT_EQ(GioOpenSays(dir_.Path().string()), "");
  f.Edit4.set_text(dir_.Path().string());
  f.Image6Click();
  EXPECT_TRUE(test::PumpUntil([&] { return f.Image7.Text().empty(); }));
  EXPECT_FALSE(f.Image7.get_visible());
  EXPECT_FALSE(f.Image7.get_has_tooltip());
  EXPECT_EQ(Description(f.Image7), "");
  EXPECT_EQ(Description(f.Image6), "");
}

}  // namespace
}  // namespace pixharbor
