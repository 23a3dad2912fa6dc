// The text of a self-drawn widget as assistive technology reads it (ATK's
// text interface, which AT-SPI carries to screen readers).  The widget
// answers in characters through AccessibleText; nothing is copied until an
// assistive client asks for a piece, so a page of many megabytes costs
// nothing while no one reads it.
//
// A widget class takes the accessible object that reads it through one of
// the class initialisers below, given to its gtkmm class as a base before
// the gtkmm widget (with a Glib::ObjectBase name of its own):
//
//   class PageArea : public PageTextAccessibleInit, public Gtk::DrawingArea {
//    public:
//     PageArea() : Glib::ObjectBase("PixharborPageArea") {}
//   };
//
// and each widget tells its accessible object where its text is with
// SetAccessibleText.
#pragma once

#include <glibmm/extraclassinit.h>
#include <gtkmm/widget.h>

#include <cstdint>
#include <optional>
#include <string>

namespace pixharbor {

class AccessibleText {
 public:
  // Characters [start, end).
  struct Span {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
  };

  virtual ~AccessibleText() = default;

  virtual std::uint64_t CharacterCount() const = 0;
  // Characters [start, end) as valid UTF-8; both are clamped to the count.
  virtual std::string TextBetween(std::uint64_t start, std::uint64_t end) const = 0;
  // The line as shown (a wrapped row) that holds character `offset` (at
  // most the count), with the line break that ends it.
  virtual Span LineAt(std::uint64_t offset) const = 0;
  // The line as stored (between two line breaks) with its break.
  virtual Span ParagraphAt(std::uint64_t offset) const { return LineAt(offset); }

  // The caret; none when the text has no caret.
  virtual std::optional<std::uint64_t> Caret() const { return std::nullopt; }
  virtual bool MoveCaret(std::uint64_t) { return false; }
  // The one selection, if any text is selected.
  virtual std::optional<Span> SelectedSpan() const { return std::nullopt; }
  virtual bool SelectSpan(Span) { return false; }

  // The box of character `offset` in the widget's coordinates, while it
  // is shown; and the character at a point of the widget.
  virtual std::optional<Gdk::Rectangle> CharacterBox(std::uint64_t) const { return std::nullopt; }
  virtual std::optional<std::uint64_t> OffsetAt(int, int) { return std::nullopt; }
};

// Tells the accessible object of `widget` to read `text` (nullptr: none,
// before the text goes).
void SetAccessibleText(Gtk::Widget& widget, AccessibleText* text);

// Reports changes to assistive clients.  A change of more than
// kAnnouncedCharacters is reported as a change of what is shown, without
// its text: the accessibility bridge would otherwise copy every character
// of it into the report at once, whether anyone listens or not.
inline constexpr std::uint64_t kAnnouncedCharacters = 65536;
void AnnounceInserted(Gtk::Widget& widget, std::uint64_t offset, std::uint64_t length);
void AnnounceRemoved(Gtk::Widget& widget, std::uint64_t offset, std::uint64_t length);
void AnnounceCaret(Gtk::Widget& widget, std::uint64_t offset);
void AnnounceSelection(Gtk::Widget& widget);

// A plain widget read as text (the page view).
class PageTextAccessibleInit : public Glib::ExtraClassInit {
 public:
  PageTextAccessibleInit();
};

// A progress bar read as its value (its position, 0 to 100, with the text
// it shows) and as its text.
class ProgressAccessibleInit : public Glib::ExtraClassInit {
 public:
  ProgressAccessibleInit();
};

}  // namespace pixharbor
