// The announcement as assistive technology gets it: a notification that is
// shown with its text as its name (again for the same text said twice),
// nothing while there is nothing to say; and nothing drawn, no room taken,
// no focus.
#include "platform/ui/announcement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtk_fixture.h"

namespace pixharbor::test {
namespace {

const ::testing::Environment* const kGtk = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

bool HasState(AtkObject* object, AtkStateType state) {
  AtkStateSet* states = atk_object_ref_state_set(object);
  const bool has = atk_state_set_contains_state(states, state);
  g_object_unref(states);
  return has;
}

// What the window's pixels are, drawn afresh.
std::vector<unsigned char> Pixels(Gtk::Widget& widget) {
  auto surface =
      Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, widget.get_allocated_width(), widget.get_allocated_height());
  auto cr = Cairo::Context::create(surface);
  gtk_widget_draw(widget.gobj(), cr->cobj());
  surface->flush();
  const unsigned char* data = surface->get_data();
  return {data, data + surface->get_stride() * surface->get_height()};
}

class AnnouncementWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    label_.set_text("a label where the announcement sits");
    fixed_.put(label_, 0, 0);
    fixed_.put(announcement_, 0, 0);
    window_.add(fixed_);
    window_.show_all();
    ASSERT_TRUE(PumpUntil([&] { return fixed_.get_mapped() && label_.get_allocated_width() > 1; }));
    accessible_ = announcement_.get_accessible()->gobj();
    g_signal_connect(accessible_, "state-change::showing", G_CALLBACK(&AnnouncementWindow::Showing), this);
  }

  // The name the object has when it is reported shown: what a screen
  // reader speaks.
  static void Showing(AtkObject* object, gchar*, gboolean shown, gpointer self) {
    if (shown) static_cast<AnnouncementWindow*>(self)->heard_.push_back(atk_object_get_name(object));
  }

  Gtk::Window window_;
  Gtk::Fixed fixed_;
  Gtk::Label label_;
  Announcement announcement_;
  AtkObject* accessible_ = nullptr;
  std::vector<std::string> heard_;
};

TEST_F(AnnouncementWindow, IsANotificationShownWithItsTextEachTimeItIsSaid) {
  EXPECT_EQ(atk_object_get_role(accessible_), ATK_ROLE_NOTIFICATION);
  EXPECT_FALSE(HasState(accessible_, ATK_STATE_SHOWING)) << "nothing to say at start";
  EXPECT_FALSE(HasState(accessible_, ATK_STATE_FOCUSABLE));

  for (const char* text : {"12 addresses found", "10 saved, 2 failed", "10 saved, 2 failed"}) {
    announcement_.Say(text);
    EXPECT_STREQ(atk_object_get_name(accessible_), text);
    EXPECT_TRUE(HasState(accessible_, ATK_STATE_SHOWING));
  }
  const std::vector<std::string> said{"12 addresses found", "10 saved, 2 failed", "10 saved, 2 failed"};
  EXPECT_EQ(heard_, said);

  announcement_.Withdraw();
  EXPECT_FALSE(HasState(accessible_, ATK_STATE_SHOWING));
  EXPECT_STREQ(atk_object_get_name(accessible_), "");
  EXPECT_EQ(announcement_.Text(), "");
}

TEST_F(AnnouncementWindow, DrawsNothingAndTakesNoRoom) {
  const std::vector<unsigned char> before = Pixels(window_);
  announcement_.Say("3 addresses found");
  ASSERT_TRUE(PumpUntil([&] { return announcement_.get_mapped(); }));
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(Pixels(window_), before);
  EXPECT_LE(announcement_.get_allocated_width() * announcement_.get_allocated_height(), 1);
  EXPECT_FALSE(announcement_.get_can_focus());
}

}  // namespace
}  // namespace pixharbor::test
