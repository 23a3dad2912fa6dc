// The inside of the page view, shared by the files that hold its parts:
//   page_view.cpp             the facade, and the widgets put together
//   page_view_layout.cpp      the font, the cell grid, wrapping at the width
//   page_view_drawing.cpp     drawing the rows on screen and the selection
//   page_view_scrolling.cpp   the scroll bar, the wheel and the keys
//   page_view_selection.cpp   the mouse, the selection and the clipboards
//   page_view_accessible.cpp  the page as text for assistive technology
// The lines and all arithmetic on them are GUI-free (text/row_index.h).
#pragma once

#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/accessible_text.h"
#include "platform/ui/page_note.h"
#include "platform/ui/page_view.h"
#include "text/row_index.h"

namespace pixharbor {

namespace page_view {

constexpr int kPadX = 3;
constexpr int kPadY = 2;
constexpr double kWheelRows = 3.0;
constexpr unsigned kAutoScrollMs = 50;
// The view's own style class, which gives it a memo's thin frame.
constexpr char kFrameClass[] = "pixharbor-page-view";

// The part of the view that draws the text, read by assistive technology
// as text.
class PageArea : public PageTextAccessibleInit, public Gtk::DrawingArea {
 public:
  PageArea() : Glib::ObjectBase("PixharborPageArea") {}
};

}  // namespace page_view

struct PageView::Impl : public sigc::trackable, public AccessibleText {
  explicit Impl(PageView& view);
  ~Impl() override;

  // Layout (page_view_layout.cpp).
  void SetFont(int pixels);
  // Cell width (Pango units) and row height (pixels) as the widget's Pango
  // context renders the font (hinting may round advances, so they are
  // measured, not assumed).  They are measured when first asked for after
  // a change of the font or of the way it is rendered: a page that stays
  // empty, as it is at the window's start, never loads its font.
  double CellWidth() const;
  int RowHeight() const;
  void MeasureCells() const;
  void OnFontChanged();
  void OnSizeAllocate(Gtk::Allocation&);
  int ComputeColumnsPerRow() const;
  // Recounts the rows of every line when the row width changes, keeping the
  // text at the top of the view in place.  An empty page has no rows to
  // count: it is laid out when text comes (EnsureLayout).
  void Relayout();
  void EnsureLayout();
  // Rows that fit the view's height completely (at least 1).
  int PageRows() const;
  // The row's text shaped on the cell grid.
  Glib::RefPtr<Pango::Layout> MakeLayout(const PageRow& row, Pango::AttrList attributes = Pango::AttrList());
  // The text position under a point of the view.
  TextPos PositionAt(double x, double y);

  // Drawing (page_view_drawing.cpp).
  bool OnDraw(const Cairo::RefPtr<Cairo::Context>& cr);
  // Text and background colours of selected text in the current theme.
  std::pair<Gdk::RGBA, Gdk::RGBA> SelectedColors();

  // Scrolling (page_view_scrolling.cpp).
  std::uint64_t MaxTopRow() const;
  void UpdateAdjustment();
  void ScrollTo(std::uint64_t row);
  void ScrollBy(double rows);
  void OnAdjustmentChanged();
  bool OnScroll(GdkEventScroll* event);
  bool OnKeyPress(GdkEventKey* event);

  // Selection and the mouse (page_view_selection.cpp).
  std::pair<TextPos, TextPos> Selection() const { return std::minmax(anchor, cursor); }
  std::string SelectedText() const;
  void Select(TextPos from, TextPos to);
  void SelectAll();
  void SelectWord(TextPos at);
  void CopyToClipboard();
  void ClaimPrimary();
  void ReleasePrimary();
  bool OnButtonPress(GdkEventButton* event);
  bool OnMotion(GdkEventMotion* event);
  bool OnAutoScroll();
  bool OnButtonRelease(GdkEventButton* event);

  // Assistive technology (page_view_accessible.cpp).
  void OnRealize();
  void PassOnName();
  std::uint64_t CharacterCount() const override { return index.CharacterCount(); }
  std::string TextBetween(std::uint64_t start, std::uint64_t end) const override;
  Span LineAt(std::uint64_t offset) const override;
  Span ParagraphAt(std::uint64_t offset) const override;
  std::optional<std::uint64_t> Caret() const override;
  bool MoveCaret(std::uint64_t offset) override;
  std::optional<Span> SelectedSpan() const override;
  bool SelectSpan(Span span) override;
  // Scrolls the row of character `offset` into view, if it is not shown.
  void ShowRowOf(std::uint64_t offset);
  std::optional<Gdk::Rectangle> CharacterBox(std::uint64_t offset) const override;
  std::optional<std::uint64_t> OffsetAt(int x, int y) override;

  // Content (page_view.cpp).
  void Clear();

  PageView& owner;
  bool updatingAdjustment = false;

  RowIndex index;
  std::uint64_t topRow = 0;

  int fontPixels = 11;
  Pango::FontDescription font;
  // Measured by CellWidth() and RowHeight(); read them through those.
  mutable double cellWidth = PANGO_SCALE;
  mutable int rowHeight = 1;
  // The font or its rendering may have changed since the cells were
  // measured.
  mutable bool cellsStale = true;
  // The page was left without its rows counted for the current cells and
  // width (Relayout of an empty page).
  bool layoutStale = false;
  // What the cells were measured for: the widget's Pango context, its
  // serial then, and the font.
  struct MeasuredFont {
    Glib::RefPtr<Pango::Context> context;
    guint serial = 0;
    Glib::ustring font;
    bool operator==(const MeasuredFont&) const = default;
  };
  mutable MeasuredFont measured;

  TextPos anchor;
  TextPos cursor;
  bool dragging = false;
  double pointerX = 0;
  double pointerY = 0;
  sigc::connection autoScroll;
  double wheelRest = 0;
  bool ownsPrimary = false;

  std::uint64_t frames = 0;
  std::vector<std::string> drawnRows;

  // Last, so that the widgets go first: taking them out of the grid emits
  // signals whose handlers read the page.
  Glib::RefPtr<Gtk::Adjustment> adjustment;
  page_view::PageArea area;
  Gtk::Scrollbar scrollbar;
  // Over the rows of the first line and of the line after it.
  PageNote note{area, [this](int y) {
                  const std::uint64_t end = index.FirstRowOf(std::min<std::size_t>(index.LineCount(), 2));
                  const double row = std::floor(static_cast<double>(y - page_view::kPadY) / RowHeight()) + topRow;
                  return y >= page_view::kPadY && row < static_cast<double>(end);
                }};
};

}  // namespace pixharbor
