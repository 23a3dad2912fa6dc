// The page view draws its text itself because a general text widget lays
// out whole paragraphs: a result page that is one line of megabytes takes a
// minute to show there.  Here wrapping is arithmetic on character cells of
// a monospace font, counted once per line when it is appended, and only the
// rows on screen are decoded, shaped and drawn.
#include "platform/ui/page_view.h"

#include "platform/ui/page_note.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/ui/accessible_text.h"

namespace pixharbor {
namespace {

// A line whose characters are not one byte each keeps a mark every this
// many cells, so the byte at a cell is found by walking at most one stretch.
constexpr std::uint64_t kMarkCells = 1024;
constexpr int kPadX = 3;
constexpr int kPadY = 2;
constexpr double kWheelRows = 3.0;
constexpr unsigned kAutoScrollMs = 50;

constexpr char kReplacement[] = "\xEF\xBF\xBD";
// The view's own style class, which gives it a memo's thin frame.
constexpr char kFrameClass[] = "pixharbor-page-view";

// One decoding step: a valid UTF-8 character, or one byte that is not part
// of one (shown as U+FFFD).
struct Unit {
  char32_t code;
  int bytes;
  int cells;
  bool valid;
};

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
// so that what is shown as valid is what a UTF-8 consumer accepts.
Unit DecodeAt(std::string_view s, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const std::size_t left = s.size() - i;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1, 1, true};
  int length = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  char32_t code = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    code = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    code = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    code = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0xFFFD, 1, 1, false};
  }
  if (left < static_cast<std::size_t>(length) || p[1] < lo || p[1] > hi) return {0xFFFD, 1, 1, false};
  code = (code << 6) | (p[1] & 0x3F);
  for (int k = 2; k < length; ++k) {
    if (!IsContinuation(p[k])) return {0xFFFD, 1, 1, false};
    code = (code << 6) | (p[k] & 0x3F);
  }
  return {code, length, g_unichar_iswide(code) ? 2 : 1, true};
}

// Start of the unit that ends at `end` (a unit boundary, above 0).  Every
// byte that is not a continuation byte starts a unit, so the answer is
// found within the last four bytes.
std::size_t PrevUnitStart(std::string_view s, std::size_t end) {
  const std::size_t limit = end >= 4 ? end - 4 : 0;
  for (std::size_t q = end; q-- > limit;) {
    if (!IsContinuation(static_cast<unsigned char>(s[q]))) {
      const Unit u = DecodeAt(s, q);
      return q + u.bytes >= end ? q : end - 1;
    }
  }
  return end - 1;
}

// End of the run of ASCII bytes that starts at `p` (at most `stop`).
const unsigned char* AsciiRunEnd(const unsigned char* p, const unsigned char* stop) {
  while (stop - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & 0x8080808080808080ULL) break;
    p += 8;
  }
  while (p < stop && *p < 0x80) ++p;
  return p;
}

// Valid UTF-8 for the clipboard: each byte outside a valid sequence
// becomes U+FFFD.
std::string ValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* begin = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = begin + s.size();
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t run = AsciiRunEnd(begin + i, end) - begin;
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    const Unit u = DecodeAt(s, i);
    if (u.valid) {
      out.append(s.data() + i, u.bytes);
    } else {
      out.append(kReplacement);
    }
    i += u.bytes;
  }
  return out;
}

// The cell and character counts of a line, and marks for finding the byte
// at a cell or at a character.
struct Mark {
  std::size_t byte;
  std::uint64_t cell;  // start cell of the unit at `byte`
  std::uint64_t unit;  // units (characters) before `byte`
};

struct LineLayout {
  std::uint64_t cells = 0;
  std::uint64_t units = 0;
  // Empty when every byte is one cell; otherwise mark j is the first unit
  // whose start cell is at least j * kMarkCells.
  std::vector<Mark> marks;
};

LineLayout MeasureLine(std::string_view s) {
  LineLayout layout;
  const auto* begin = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = begin + s.size();
  const auto* p = AsciiRunEnd(begin, end);
  if (p == end) {
    layout.cells = s.size();
    layout.units = s.size();
    return layout;
  }
  std::uint64_t cells = p - begin;
  std::uint64_t units = cells;
  for (std::uint64_t c = 0; c <= cells; c += kMarkCells) layout.marks.push_back({c, c, c});
  std::uint64_t nextMark = layout.marks.size() * kMarkCells;
  while (p < end) {
    if (*p < 0x80) {
      const std::uint64_t room = nextMark - cells;
      const auto* stop = static_cast<std::uint64_t>(end - p) > room ? p + room : end;
      const auto* q = AsciiRunEnd(p, stop);
      cells += q - p;
      units += q - p;
      p = q;
    } else {
      const Unit u = DecodeAt(s, p - begin);
      p += u.bytes;
      cells += u.cells;
      ++units;
    }
    if (cells >= nextMark && p < end) {
      layout.marks.push_back({static_cast<std::size_t>(p - begin), cells, units});
      nextMark += kMarkCells;
    }
  }
  layout.cells = cells;
  layout.units = units;
  return layout;
}

// The first byte of the first unit that ends at or after cell `cell`
// (start + cells > cell): the start of the row that begins at `cell`.
std::size_t ByteOfCell(std::string_view s, const LineLayout& layout, std::uint64_t cell) {
  if (layout.marks.empty()) return static_cast<std::size_t>(std::min<std::uint64_t>(cell, s.size()));
  // Units before mark j start below j * kMarkCells and are at most two
  // cells wide, so they all end before `cell` when j * kMarkCells < cell.
  std::size_t j = cell == 0 ? 0 : static_cast<std::size_t>((cell - 1) / kMarkCells);
  j = std::min(j, layout.marks.size() - 1);
  std::size_t byte = layout.marks[j].byte;
  std::uint64_t at = layout.marks[j].cell;
  while (byte < s.size()) {
    const Unit u = DecodeAt(s, byte);
    if (at + u.cells > cell) break;
    at += u.cells;
    byte += u.bytes;
  }
  return byte;
}

// Start cell of the unit at `byte` (a unit boundary).
std::uint64_t CellOfByte(std::string_view s, const LineLayout& layout, std::size_t byte) {
  if (layout.marks.empty()) return byte;
  auto it = std::upper_bound(layout.marks.begin(), layout.marks.end(), byte,
                             [](std::size_t b, const Mark& m) { return b < m.byte; });
  --it;
  std::size_t at = it->byte;
  std::uint64_t cell = it->cell;
  while (at < byte) {
    const Unit u = DecodeAt(s, at);
    at += u.bytes;
    cell += u.cells;
  }
  return cell;
}

// The first byte of unit (character) `unit` of the line; the line's size
// for its end.
std::size_t ByteOfUnit(std::string_view s, const LineLayout& layout, std::uint64_t unit) {
  if (layout.marks.empty()) return static_cast<std::size_t>(std::min<std::uint64_t>(unit, s.size()));
  auto it = std::upper_bound(layout.marks.begin(), layout.marks.end(), unit,
                             [](std::uint64_t u, const Mark& m) { return u < m.unit; });
  --it;
  std::size_t byte = it->byte;
  for (std::uint64_t at = it->unit; at < unit && byte < s.size(); ++at) byte += DecodeAt(s, byte).bytes;
  return byte;
}

// Units before `byte` (a unit boundary).
std::uint64_t UnitOfByte(std::string_view s, const LineLayout& layout, std::size_t byte) {
  if (layout.marks.empty()) return byte;
  auto it = std::upper_bound(layout.marks.begin(), layout.marks.end(), byte,
                             [](std::size_t b, const Mark& m) { return b < m.byte; });
  --it;
  std::size_t at = it->byte;
  std::uint64_t unit = it->unit;
  for (; at < byte; ++unit) at += DecodeAt(s, at).bytes;
  return unit;
}

// What is drawn for a valid character that a font would not draw as one
// cell: a tab as a blank; other control codes (which fonts draw as wide
// hex boxes) and the line and paragraph separators (which would break the
// row) as U+FFFD.
void AppendShown(std::string& out, const Unit& u, const char* bytes) {
  const char32_t c = u.code;
  if (!u.valid) {
    out.append(kReplacement);
  } else if (c == '\t') {
    out.push_back(' ');
  } else if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029) {
    out.append(kReplacement);
  } else {
    out.append(bytes, u.bytes);
  }
}

// Puts every character of a shaped row on the grid of cells the wrapping
// counts with.  Glyphs from fallback fonts (CJK, U+FFFD, symbols) have
// advances of their own, which would push the rest of the row off the grid
// and past the view's edge; each cluster is given the width of its cells
// and its glyphs are centred in it.
void SnapToCells(PangoLayout* layout, double cellWidth) {
  PangoLayoutLine* line = pango_layout_get_line(layout, 0);
  if (line == nullptr) return;
  const char* text = pango_layout_get_text(layout);
  std::uint64_t cell = 0;
  std::vector<int> starts;
  for (GSList* l = line->runs; l != nullptr; l = l->next) {
    auto* run = static_cast<PangoGlyphItem*>(l->data);
    PangoGlyphString* glyphs = run->glyphs;
    const int count = glyphs->num_glyphs;
    starts.assign(glyphs->log_clusters, glyphs->log_clusters + count);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (int i = 0; i < count;) {
      const int start = glyphs->log_clusters[i];
      int j = i;
      int oldWidth = 0;
      while (j < count && glyphs->log_clusters[j] == start) oldWidth += glyphs->glyphs[j++].geometry.width;
      const auto next = std::upper_bound(starts.begin(), starts.end(), start);
      const int end = next == starts.end() ? run->item->length : *next;
      int cells = 0;
      const char* stop = text + run->item->offset + end;
      for (const char* p = text + run->item->offset + start; p < stop; p = g_utf8_next_char(p)) {
        cells += g_unichar_iswide(g_utf8_get_char(p)) ? 2 : 1;
      }
      const int width = static_cast<int>(std::lround((cell + cells) * cellWidth) - std::lround(cell * cellWidth));
      const int delta = width - oldWidth;
      for (int k = i; k < j; ++k) glyphs->glyphs[k].geometry.x_offset += delta / 2;
      glyphs->glyphs[j - 1].geometry.width += delta;
      cell += cells;
      i = j;
    }
  }
}

// Bytes [from, to) of a line as shown, for assistive technology: the same
// characters as drawn, so that offsets in characters agree with the rows.
void AppendShownBytes(std::string& out, std::string_view s, std::size_t from, std::size_t to) {
  const auto* begin = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = from;
  while (i < to) {
    std::size_t run = i;
    while (run < to && begin[run] >= 0x20 && begin[run] < 0x7F) ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= to) break;
    const Unit u = DecodeAt(s, i);
    AppendShown(out, u, s.data() + i);
    i += u.bytes;
  }
}

struct Pos {
  std::size_t line = 0;
  std::size_t byte = 0;
  auto operator<=>(const Pos&) const = default;
};

// The part of the view that draws the text, read by assistive technology
// as text.
class PageArea : public PageTextAccessibleInit, public Gtk::DrawingArea {
 public:
  PageArea() : Glib::ObjectBase("PixharborPageArea") {}
};

}  // namespace

struct PageView::Impl : public sigc::trackable, public AccessibleText {
  // One row as drawn: its bytes in its line, the UTF-8 text shown, and the
  // text index of each unit's start (plus the end) for hit testing.
  struct Row {
    std::size_t line = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool lastOfLine = false;
    std::uint64_t cells = 0;
    std::string shown;
    std::vector<std::pair<int, std::size_t>> starts;  // (shown index, byte)
  };

  explicit Impl(PageView& view) : owner(view), adjustment(Gtk::Adjustment::create(0, 0, 0, 1, 1, 0)) {
    scrollbar.set_orientation(Gtk::ORIENTATION_VERTICAL);
    scrollbar.set_adjustment(adjustment);
    scrollbar.set_vexpand(true);
    area.set_hexpand(true);
    area.set_vexpand(true);
    area.set_can_focus(true);
    area.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK | Gdk::SCROLL_MASK |
                    Gdk::SMOOTH_SCROLL_MASK | Gdk::KEY_PRESS_MASK);
    auto style = area.get_style_context();
    style->add_class(GTK_STYLE_CLASS_VIEW);
    style->add_class(kFrameClass);
    auto css = Gtk::CssProvider::create();
    css->load_from_data(std::string(".") + kFrameClass + " { border: 1px solid @borders; }");
    style->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    area.get_accessible()->set_role(Atk::ROLE_TEXT);
    owner.attach(area, 0, 0);
    owner.attach(scrollbar, 1, 0);

    adjustment->signal_value_changed().connect(sigc::mem_fun(*this, &Impl::OnAdjustmentChanged));
    area.signal_draw().connect(sigc::mem_fun(*this, &Impl::OnDraw));
    area.signal_size_allocate().connect(sigc::mem_fun(*this, &Impl::OnSizeAllocate));
    area.signal_style_updated().connect(sigc::mem_fun(*this, &Impl::OnFontChanged));
    area.signal_screen_changed().connect([this](const Glib::RefPtr<Gdk::Screen>&) { OnFontChanged(); });
    area.signal_realize().connect(sigc::mem_fun(*this, &Impl::OnRealize));
    area.signal_button_press_event().connect(sigc::mem_fun(*this, &Impl::OnButtonPress));
    area.signal_button_release_event().connect(sigc::mem_fun(*this, &Impl::OnButtonRelease));
    area.signal_motion_notify_event().connect(sigc::mem_fun(*this, &Impl::OnMotion));
    area.signal_scroll_event().connect(sigc::mem_fun(*this, &Impl::OnScroll));
    area.signal_key_press_event().connect(sigc::mem_fun(*this, &Impl::OnKeyPress));

    // The window names the page view as a whole, but assistive technology
    // meets the part that takes the focus, so the name is passed on to it:
    // when it is shown, and on each later change (ATK announces only
    // changes, not the first name).
    if (auto outer = owner.get_accessible()) {
      outer->property_accessible_name().signal_changed().connect(sigc::mem_fun(*this, &Impl::PassOnName));
    }

    rowStarts.push_back(0);
    charStarts.push_back(0);
    SetAccessibleText(area, this);
    SetFont(11);
  }

  ~Impl() {
    SetAccessibleText(area, nullptr);
    autoScroll.disconnect();
    ReleasePrimary();
    owner.remove(scrollbar);
    owner.remove(area);
  }

  // --- layout -------------------------------------------------------------

  std::uint64_t TotalRows() const { return rowStarts.back(); }

  std::uint64_t RowsOf(std::size_t line) const { return RowsForColumns(layouts[line].cells, columnsPerRow); }

  void SetFont(int pixels) {
    fontPixels = std::max(1, pixels);
    font = Pango::FontDescription("Monospace");
    font.set_absolute_size(fontPixels * PANGO_SCALE);
    OnFontChanged();
  }

  // Cell width and row height as the widget's Pango context renders the
  // font (hinting may round advances, so they are measured, not assumed).
  void OnFontChanged() {
    auto layout = area.create_pango_layout(std::string(100, '0'));
    layout->set_font_description(font);
    int width = 0;
    int height = 0;
    layout->get_size(width, height);
    cellWidth = std::max(1.0, width / 100.0);
    rowHeight = std::max(1, static_cast<int>(std::ceil(static_cast<double>(height) / PANGO_SCALE)));
    Relayout();
  }

  void OnSizeAllocate(Gtk::Allocation&) { Relayout(); }

  int ComputeColumnsPerRow() const {
    const int usable = area.get_allocated_width() - 2 * kPadX;
    return std::max(2, static_cast<int>(std::floor(usable * PANGO_SCALE / cellWidth)));
  }

  // Recounts the rows of every line when the row width changes, keeping the
  // text at the top of the view in place.
  void Relayout() {
    const int newColumns = ComputeColumnsPerRow();
    if (newColumns != columnsPerRow) {
      Pos top;
      if (!lines.empty()) {
        const Row row = RowAt(topRow);
        top = {row.line, row.begin};
      }
      columnsPerRow = newColumns;
      rowStarts.resize(1);
      rowStarts.reserve(lines.size() + 1);
      for (std::size_t i = 0; i < lines.size(); ++i) rowStarts.push_back(rowStarts.back() + RowsOf(i));
      topRow = lines.empty() ? 0 : rowStarts[top.line] + RowOfByte(top.line, top.byte);
    }
    UpdateAdjustment();
    area.queue_draw();
  }

  int PageRows() const { return std::max(1, (area.get_allocated_height() - 2 * kPadY) / rowHeight); }

  std::uint64_t MaxTopRow() const {
    const std::uint64_t page = PageRows();
    return TotalRows() > page ? TotalRows() - page : 0;
  }

  void UpdateAdjustment() {
    topRow = std::min(topRow, MaxTopRow());
    const double page = PageRows();
    updatingAdjustment = true;
    adjustment->configure(static_cast<double>(topRow), 0, static_cast<double>(TotalRows()), 1, std::max(1.0, page - 1),
                          page);
    updatingAdjustment = false;
  }

  void ScrollTo(std::uint64_t row) {
    row = std::min(row, MaxTopRow());
    if (row == topRow) return;
    topRow = row;
    UpdateAdjustment();
    area.queue_draw();
  }

  void ScrollBy(double rows) {
    const double target = std::clamp(static_cast<double>(topRow) + rows, 0.0, static_cast<double>(MaxTopRow()));
    ScrollTo(static_cast<std::uint64_t>(target));
  }

  void OnAdjustmentChanged() {
    if (updatingAdjustment) return;
    const double value = std::max(0.0, std::round(adjustment->get_value()));
    topRow = std::min(static_cast<std::uint64_t>(value), MaxTopRow());
    area.queue_draw();
  }

  std::uint64_t RowOfByte(std::size_t line, std::size_t byte) const {
    const std::string& s = lines[line];
    if (byte >= s.size()) return RowsOf(line) - 1;
    const Unit u = DecodeAt(s, byte);
    return (CellOfByte(s, layouts[line], byte) + u.cells - 1) / columnsPerRow;
  }

  // The page row `row` (below TotalRows()) with its text.  A row that
  // starts with a wide character begun in the row before holds one cell
  // more than the row width; the view's margin takes most of it.
  Row RowAt(std::uint64_t row) const {
    Row r;
    r.line = std::upper_bound(rowStarts.begin(), rowStarts.end(), row) - rowStarts.begin() - 1;
    const std::string& s = lines[r.line];
    const LineLayout& layout = layouts[r.line];
    const std::uint64_t inLine = row - rowStarts[r.line];
    r.lastOfLine = inLine + 1 == RowsOf(r.line);
    r.begin = inLine == 0 ? 0 : ByteOfCell(s, layout, inLine * columnsPerRow);
    r.end = r.lastOfLine ? s.size() : ByteOfCell(s, layout, (inLine + 1) * columnsPerRow);
    r.shown.reserve(r.end - r.begin + 8);
    for (std::size_t i = r.begin; i < r.end;) {
      const Unit u = DecodeAt(s, i);
      r.starts.emplace_back(static_cast<int>(r.shown.size()), i);
      AppendShown(r.shown, u, s.data() + i);
      r.cells += u.cells;
      i += u.bytes;
    }
    r.starts.emplace_back(static_cast<int>(r.shown.size()), r.end);
    return r;
  }

  static int ShownIndex(const Row& row, std::size_t byte) {
    auto it = std::lower_bound(row.starts.begin(), row.starts.end(), byte,
                               [](const std::pair<int, std::size_t>& s, std::size_t b) { return s.second < b; });
    return it == row.starts.end() ? row.starts.back().first : it->first;
  }

  // The row's text shaped on the cell grid.  The attributes go in first:
  // setting them later would shape the row again, off the grid.
  Glib::RefPtr<Pango::Layout> MakeLayout(const Row& row, Pango::AttrList attributes = Pango::AttrList()) {
    auto layout = area.create_pango_layout(row.shown);
    layout->set_font_description(font);
    layout->set_auto_dir(false);
    layout->set_attributes(attributes);
    SnapToCells(layout->gobj(), cellWidth);
    return layout;
  }

  // The text position under a point of the view.
  Pos PositionAt(double x, double y) {
    if (lines.empty()) return {};
    const double rel = std::floor((y - kPadY) / rowHeight);
    const double row = static_cast<double>(topRow) + rel;
    if (row < 0) return {0, 0};
    if (row >= static_cast<double>(TotalRows())) return {lines.size() - 1, lines.back().size()};
    const Row r = RowAt(static_cast<std::uint64_t>(row));
    auto layout = MakeLayout(r);
    int index = 0;
    int trailing = 0;
    layout->xy_to_index(static_cast<int>((x - kPadX) * PANGO_SCALE), 0, index, trailing);
    const char* text = r.shown.c_str();
    index = static_cast<int>(g_utf8_offset_to_pointer(text + index, trailing) - text);
    auto it = std::lower_bound(r.starts.begin(), r.starts.end(), index,
                               [](const std::pair<int, std::size_t>& s, int i) { return s.first < i; });
    return {r.line, it == r.starts.end() ? r.end : it->second};
  }

  // --- drawing ------------------------------------------------------------

  bool OnDraw(const Cairo::RefPtr<Cairo::Context>& cr) {
    auto style = area.get_style_context();
    const int width = area.get_allocated_width();
    const int height = area.get_allocated_height();
    style->render_background(cr, 0, 0, width, height);

    const Gdk::RGBA color = style->get_color(style->get_state());
    const auto [selectedColor, selectedBackground] = SelectedColors();
    const auto [selBegin, selEnd] = Selection();
    const bool anySelection = selBegin != selEnd;

    drawnRows.clear();
    cr->save();
    cr->rectangle(kPadX - 1, kPadY, width - 2 * kPadX + 2, height - 2 * kPadY);
    cr->clip();
    int y = kPadY;
    for (std::uint64_t row = topRow; row < TotalRows() && y < height - kPadY; ++row, y += rowHeight) {
      Row r = RowAt(row);
      // The selected bytes of this row, in shown text.
      int from = 0;
      int to = 0;
      if (anySelection) {
        const std::size_t none = static_cast<std::size_t>(-1);
        const std::size_t lo = selBegin.line < r.line    ? r.begin
                               : selBegin.line == r.line ? std::max(r.begin, selBegin.byte)
                                                         : none;
        const std::size_t hi = selEnd.line > r.line ? r.end : selEnd.line == r.line ? std::min(r.end, selEnd.byte) : 0;
        if (lo != none && lo < hi) {
          from = ShownIndex(r, lo);
          to = ShownIndex(r, hi);
        }
      }
      Pango::AttrList attributes;
      if (from < to) {
        auto fg = Pango::Attribute::create_attr_foreground(selectedColor.get_red_u(), selectedColor.get_green_u(),
                                                           selectedColor.get_blue_u());
        fg.set_start_index(from);
        fg.set_end_index(to);
        attributes.insert(fg);
      }
      auto layout = MakeLayout(r, attributes);

      // The band behind the selection, in Pango units: one band per row,
      // as the ranges of runs in different fonts would leave seams.
      int x0 = std::numeric_limits<int>::max();
      int x1 = std::numeric_limits<int>::min();
      if (from < to) {
        for (const auto& [left, right] : layout->get_line(0)->get_x_ranges(from, to)) {
          x0 = std::min(x0, left);
          x1 = std::max(x1, right);
        }
      }
      // A selected line end shows as one selected cell after the text.
      if (anySelection && r.lastOfLine && selBegin.line <= r.line && selEnd.line > r.line) {
        const int textEnd = static_cast<int>(std::lround(r.cells * cellWidth));
        x0 = std::min(x0, textEnd);
        x1 = std::max(x1, static_cast<int>(std::lround((r.cells + 1) * cellWidth)));
      }
      if (x0 < x1) {
        Gdk::Cairo::set_source_rgba(cr, selectedBackground);
        const int left = kPadX + PANGO_PIXELS_FLOOR(x0);
        cr->rectangle(left, y, kPadX + PANGO_PIXELS_CEIL(x1) - left, rowHeight);
        cr->fill();
      }
      Gdk::Cairo::set_source_rgba(cr, color);
      cr->move_to(kPadX, y);
      layout->show_in_cairo_context(cr);
      drawnRows.push_back(std::move(r.shown));
    }
    cr->restore();
    // On the empty line below the address, so that no text is covered.
    if (const std::uint64_t row = lines.size() > 1 ? rowStarts[1] : 0; row >= topRow && row < topRow + PageRows())
      note.Draw(cr, kPadX, kPadY + static_cast<int>(row - topRow) * rowHeight, rowHeight);
    style->render_frame(cr, 0, 0, width, height);
    if (area.has_focus()) style->render_focus(cr, 0, 0, width, height);
    ++frames;
    return true;
  }

  // Text and background colours of selected text in the current theme.
  std::pair<Gdk::RGBA, Gdk::RGBA> SelectedColors() {
    auto style = area.get_style_context();
    style->context_save();
    style->remove_class(kFrameClass);
    const auto state = style->get_state() | Gtk::STATE_FLAG_SELECTED;
    style->set_state(state);
    const Gdk::RGBA foreground = style->get_color(state);
    GdkRGBA* background = nullptr;
    gtk_style_context_get(style->gobj(), static_cast<GtkStateFlags>(state), GTK_STYLE_PROPERTY_BACKGROUND_COLOR,
                          &background, nullptr);
    style->context_restore();
    Gdk::RGBA result = foreground;
    if (background != nullptr) {
      result = Gdk::RGBA(background, true);
      gdk_rgba_free(background);
    }
    return {foreground, result};
  }

  // --- selection ----------------------------------------------------------

  std::pair<Pos, Pos> Selection() const { return std::minmax(anchor, cursor); }

  std::string SelectedText() const {
    const auto [begin, end] = Selection();
    if (begin == end) return {};
    if (begin.line == end.line) return lines[begin.line].substr(begin.byte, end.byte - begin.byte);
    std::size_t size = lines[begin.line].size() - begin.byte + end.byte;
    for (std::size_t i = begin.line + 1; i < end.line; ++i) size += lines[i].size() + 1;
    std::string text;
    text.reserve(size + 1);
    text.append(lines[begin.line], begin.byte);
    for (std::size_t i = begin.line + 1; i < end.line; ++i) {
      text.push_back('\n');
      text.append(lines[i]);
    }
    text.push_back('\n');
    text.append(lines[end.line], 0, end.byte);
    return text;
  }

  void Select(Pos from, Pos to) {
    anchor = from;
    cursor = to;
    area.queue_draw();
    if (anchor == cursor) {
      ReleasePrimary();
    } else {
      ClaimPrimary();
    }
    AnnounceSelection(area);
    AnnounceCaret(area, CharOf(cursor));
  }

  void SelectAll() {
    if (lines.empty()) return;
    Select({0, 0}, {lines.size() - 1, lines.back().size()});
  }

  // Word class of a unit: blanks, word characters, and the rest, so that a
  // double click takes a run of one kind.
  static int ClassOf(const Unit& u) {
    if (!u.valid) return 3;
    if (g_unichar_isspace(u.code) || u.code < 0x20) return 0;
    if (u.code == '_' || g_unichar_isalnum(u.code)) return 1;
    return 2;
  }

  void SelectWord(Pos at) {
    const std::string& s = lines[at.line];
    if (s.empty()) return;
    std::size_t begin = at.byte;
    if (begin == s.size()) begin = PrevUnitStart(s, begin);
    const int kind = ClassOf(DecodeAt(s, begin));
    std::size_t end = begin;
    while (end < s.size()) {
      const Unit u = DecodeAt(s, end);
      if (ClassOf(u) != kind) break;
      end += u.bytes;
    }
    while (begin > 0) {
      const std::size_t prev = PrevUnitStart(s, begin);
      if (ClassOf(DecodeAt(s, prev)) != kind) break;
      begin = prev;
    }
    Select({at.line, begin}, {at.line, end});
  }

  void CopyToClipboard() {
    if (anchor == cursor) return;
    Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->set_text(ValidUtf8(SelectedText()));
  }

  // The PRIMARY selection is offered, not copied: its text is made only
  // when another program asks, so selecting a whole large page costs
  // nothing until it is pasted.
  void ClaimPrimary() {
    if (ownsPrimary) return;
    auto primary = Gtk::Clipboard::get(GDK_SELECTION_PRIMARY);
    const std::vector<Gtk::TargetEntry> targets = {
        Gtk::TargetEntry("UTF8_STRING"), Gtk::TargetEntry("text/plain;charset=utf-8"), Gtk::TargetEntry("STRING"),
        Gtk::TargetEntry("TEXT"), Gtk::TargetEntry("text/plain")};
    ownsPrimary = primary->set(
        targets, [this](Gtk::SelectionData& data, guint) { data.set_text(ValidUtf8(SelectedText())); },
        [this]() { ownsPrimary = false; });
  }

  void ReleasePrimary() {
    if (ownsPrimary) Gtk::Clipboard::get(GDK_SELECTION_PRIMARY)->clear();
    ownsPrimary = false;
  }

  // --- input --------------------------------------------------------------

  void OnRealize() {
    area.get_window()->set_cursor(Gdk::Cursor::create(area.get_display(), "text"));
    PassOnName();
  }

  void PassOnName() {
    auto outer = owner.get_accessible();
    auto inner = area.get_accessible();
    if (outer && inner && !outer->get_name().empty()) inner->set_name(outer->get_name());
  }

  bool OnButtonPress(GdkEventButton* event) {
    if (event->button != 1) return false;
    area.grab_focus();
    if (lines.empty()) return true;
    const Pos at = PositionAt(event->x, event->y);
    if (event->type == GDK_2BUTTON_PRESS) {
      dragging = false;
      SelectWord(at);
    } else if (event->type == GDK_3BUTTON_PRESS) {
      dragging = false;
      Select({at.line, 0}, {at.line, lines[at.line].size()});
    } else if (event->type == GDK_BUTTON_PRESS) {
      dragging = true;
      pointerX = event->x;
      pointerY = event->y;
      if (event->state & GDK_SHIFT_MASK) {
        cursor = at;
      } else {
        anchor = cursor = at;
      }
      area.queue_draw();
    }
    return true;
  }

  bool OnMotion(GdkEventMotion* event) {
    if (!dragging) return false;
    pointerX = event->x;
    pointerY = event->y;
    cursor = PositionAt(pointerX, pointerY);
    area.queue_draw();
    const bool outside = pointerY < 0 || pointerY >= area.get_allocated_height();
    if (outside && !autoScroll.connected()) {
      autoScroll = Glib::signal_timeout().connect(sigc::mem_fun(*this, &Impl::OnAutoScroll), kAutoScrollMs);
    }
    return true;
  }

  // While a drag is held above or below the view, the page scrolls and the
  // selection follows, faster the farther the pointer is.
  bool OnAutoScroll() {
    if (!dragging) return false;
    const int height = area.get_allocated_height();
    double rows = 0;
    if (pointerY < 0) rows = std::floor(pointerY / rowHeight);
    if (pointerY >= height) rows = std::ceil((pointerY - height + 1) / rowHeight);
    if (rows == 0) return false;
    ScrollBy(rows);
    cursor = PositionAt(pointerX, pointerY);
    area.queue_draw();
    return true;
  }

  bool OnButtonRelease(GdkEventButton* event) {
    if (event->button != 1 || !dragging) return false;
    dragging = false;
    autoScroll.disconnect();
    Select(anchor, PositionAt(event->x, event->y));
    return true;
  }

  bool OnScroll(GdkEventScroll* event) {
    switch (event->direction) {
      case GDK_SCROLL_UP:
        ScrollBy(-kWheelRows);
        return true;
      case GDK_SCROLL_DOWN:
        ScrollBy(kWheelRows);
        return true;
      case GDK_SCROLL_SMOOTH: {
        wheelRest += event->delta_y * kWheelRows;
        const double whole = std::trunc(wheelRest);
        wheelRest -= whole;
        if (whole != 0) ScrollBy(whole);
        return true;
      }
      default:
        return false;
    }
  }

  bool OnKeyPress(GdkEventKey* event) {
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const guint key = gdk_keyval_to_lower(event->keyval);
    const bool control = modifiers == GDK_CONTROL_MASK;
    if (control && (key == GDK_KEY_c || key == GDK_KEY_Insert)) {
      CopyToClipboard();
      return true;
    }
    if (control && key == GDK_KEY_a) {
      SelectAll();
      return true;
    }
    if (modifiers != 0 && !control) return false;
    const double page = std::max(1, PageRows() - 1);
    switch (key) {
      case GDK_KEY_Up:
      case GDK_KEY_KP_Up:
        ScrollBy(-1);
        return true;
      case GDK_KEY_Down:
      case GDK_KEY_KP_Down:
        ScrollBy(1);
        return true;
      case GDK_KEY_Page_Up:
      case GDK_KEY_KP_Page_Up:
        ScrollBy(-page);
        return true;
      case GDK_KEY_Page_Down:
      case GDK_KEY_KP_Page_Down:
        ScrollBy(page);
        return true;
      case GDK_KEY_Home:
      case GDK_KEY_KP_Home:
        ScrollTo(0);
        return true;
      case GDK_KEY_End:
      case GDK_KEY_KP_End:
        ScrollTo(MaxTopRow());
        return true;
      default:
        return false;
    }
  }

  // --- text for assistive technology -------------------------------------
  //
  // Offsets count characters of the page as shown (each byte that is not
  // valid UTF-8 is one U+FFFD), with one line break between two lines.
  // The characters before each line are counted as the line is appended;
  // everything else is found from there when asked.

  std::uint64_t CharacterCount() const override { return lines.empty() ? 0 : charStarts.back() - 1; }

  Pos PosOfChar(std::uint64_t offset) const {
    if (lines.empty()) return {};
    offset = std::min(offset, CharacterCount());
    std::size_t line = std::upper_bound(charStarts.begin(), charStarts.end(), offset) - charStarts.begin() - 1;
    line = std::min(line, lines.size() - 1);
    return {line, ByteOfUnit(lines[line], layouts[line], offset - charStarts[line])};
  }

  std::uint64_t CharOf(Pos p) const {
    if (lines.empty()) return 0;
    return charStarts[p.line] + UnitOfByte(lines[p.line], layouts[p.line], p.byte);
  }

  std::string TextBetween(std::uint64_t start, std::uint64_t end) const override {
    end = std::min(end, CharacterCount());
    if (start >= end) return {};
    const Pos a = PosOfChar(start);
    const Pos b = PosOfChar(end);
    std::string out;
    out.reserve(static_cast<std::size_t>(end - start));
    for (std::size_t line = a.line;; ++line) {
      const std::size_t from = line == a.line ? a.byte : 0;
      const std::size_t to = line == b.line ? b.byte : lines[line].size();
      AppendShownBytes(out, lines[line], from, to);
      if (line == b.line) break;
      out.push_back('\n');
    }
    return out;
  }

  // Row `row` in characters, with the line break after a line's last row.
  Span RowSpan(std::uint64_t row) const {
    const std::size_t line = std::upper_bound(rowStarts.begin(), rowStarts.end(), row) - rowStarts.begin() - 1;
    const std::string& s = lines[line];
    const std::uint64_t inLine = row - rowStarts[line];
    const bool last = inLine + 1 == RowsOf(line);
    const std::size_t begin = inLine == 0 ? 0 : ByteOfCell(s, layouts[line], inLine * columnsPerRow);
    const std::size_t end = last ? s.size() : ByteOfCell(s, layouts[line], (inLine + 1) * columnsPerRow);
    return {CharOf({line, begin}), CharOf({line, end}) + (last && line + 1 < lines.size() ? 1 : 0)};
  }

  std::uint64_t RowOfChar(std::uint64_t offset) const {
    const Pos p = PosOfChar(offset);
    return rowStarts[p.line] + RowOfByte(p.line, p.byte);
  }

  Span LineAt(std::uint64_t offset) const override {
    if (lines.empty()) return {};
    return RowSpan(RowOfChar(offset));
  }

  Span ParagraphAt(std::uint64_t offset) const override {
    if (lines.empty()) return {};
    const std::size_t line = PosOfChar(offset).line;
    return {charStarts[line], line + 1 < lines.size() ? charStarts[line + 1] : CharacterCount()};
  }

  std::optional<std::uint64_t> Caret() const override { return CharOf(cursor); }

  bool MoveCaret(std::uint64_t offset) override {
    const Pos p = PosOfChar(offset);
    Select(p, p);
    ShowRowOf(offset);
    return true;
  }

  std::optional<Span> SelectedSpan() const override {
    const auto [begin, end] = Selection();
    if (begin == end) return std::nullopt;
    return Span{CharOf(begin), CharOf(end)};
  }

  bool SelectSpan(Span span) override {
    Select(PosOfChar(span.start), PosOfChar(span.end));
    ShowRowOf(span.end);
    return true;
  }

  // Scrolls the row of character `offset` into view, if it is not shown.
  void ShowRowOf(std::uint64_t offset) {
    if (lines.empty()) return;
    const std::uint64_t row = RowOfChar(offset);
    if (row < topRow) {
      ScrollTo(row);
    } else if (row >= topRow + PageRows()) {
      ScrollTo(row + 1 - PageRows());
    }
  }

  std::optional<Gdk::Rectangle> CharacterBox(std::uint64_t offset) const override {
    if (lines.empty() || offset >= CharacterCount()) return std::nullopt;
    const Pos p = PosOfChar(offset);
    const std::uint64_t row = rowStarts[p.line] + RowOfByte(p.line, p.byte);
    if (row < topRow || row >= topRow + static_cast<std::uint64_t>(PageRows())) return std::nullopt;
    const std::string& s = lines[p.line];
    const LineLayout& layout = layouts[p.line];
    const std::uint64_t inLine = row - rowStarts[p.line];
    const std::size_t rowBegin = inLine == 0 ? 0 : ByteOfCell(s, layout, inLine * columnsPerRow);
    const std::uint64_t cell = CellOfByte(s, layout, p.byte) - CellOfByte(s, layout, rowBegin);
    const int cells = p.byte < s.size() ? DecodeAt(s, p.byte).cells : 1;
    const auto x0 = std::lround(cell * cellWidth / PANGO_SCALE);
    const auto x1 = std::lround((cell + cells) * cellWidth / PANGO_SCALE);
    return Gdk::Rectangle(kPadX + static_cast<int>(x0), kPadY + static_cast<int>(row - topRow) * rowHeight,
                          static_cast<int>(x1 - x0), rowHeight);
  }

  std::optional<std::uint64_t> OffsetAt(int x, int y) override {
    if (lines.empty()) return std::nullopt;
    return CharOf(PositionAt(x, y));
  }

  // --- content ------------------------------------------------------------

  void Append(std::string line) {
    layouts.push_back(MeasureLine(line));
    lines.push_back(std::move(line));
    rowStarts.push_back(rowStarts.back() + RowsOf(lines.size() - 1));
    charStarts.push_back(charStarts.back() + layouts.back().units + 1);
  }

  void Clear() {
    note.Set({});
    dragging = false;
    autoScroll.disconnect();
    Select({}, {});
    AnnounceRemoved(area, 0, CharacterCount());
    lines.clear();
    layouts.clear();
    rowStarts.assign(1, 0);
    charStarts.assign(1, 0);
    topRow = 0;
    UpdateAdjustment();
    area.queue_draw();
  }

  PageView& owner;
  bool updatingAdjustment = false;

  std::vector<std::string> lines;
  std::vector<LineLayout> layouts;
  // rowStarts[i] is the first page row of line i; the last entry is the
  // page's row count.
  std::vector<std::uint64_t> rowStarts;
  // charStarts[i] is the first character of line i; the last entry is one
  // more than the page's character count.
  std::vector<std::uint64_t> charStarts;
  int columnsPerRow = 0;
  std::uint64_t topRow = 0;

  int fontPixels = 11;
  Pango::FontDescription font;
  double cellWidth = PANGO_SCALE;  // Pango units
  int rowHeight = 1;               // pixels

  Pos anchor;
  Pos cursor;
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
  PageArea area;
  Gtk::Scrollbar scrollbar;
  // Over the rows of the first line and of the line after it.
  PageNote note{area, [this](int y) {
                  const std::uint64_t end = rowStarts[std::min<std::size_t>(lines.size(), 2)];
                  const double row = std::floor(static_cast<double>(y - kPadY) / rowHeight) + topRow;
                  return y >= kPadY && row < static_cast<double>(end);
                }};
};

PageView::PageView() : impl_(std::make_unique<Impl>(*this)) {}

PageView::~PageView() = default;

void PageView::Clear() { impl_->Clear(); }

void PageView::AppendLine(std::string line) {
  const std::uint64_t before = impl_->CharacterCount();
  impl_->Append(std::move(line));
  impl_->UpdateAdjustment();
  impl_->area.queue_draw();
  AnnounceInserted(impl_->area, before, impl_->CharacterCount() - before);
}

void PageView::AppendLines(std::vector<std::string> lines) {
  const std::uint64_t before = impl_->CharacterCount();
  impl_->lines.reserve(impl_->lines.size() + lines.size());
  impl_->layouts.reserve(impl_->layouts.size() + lines.size());
  impl_->rowStarts.reserve(impl_->rowStarts.size() + lines.size());
  impl_->charStarts.reserve(impl_->charStarts.size() + lines.size());
  for (std::string& line : lines) impl_->Append(std::move(line));
  impl_->UpdateAdjustment();
  impl_->area.queue_draw();
  AnnounceInserted(impl_->area, before, impl_->CharacterCount() - before);
}

void PageView::SetFirstLineNote(std::string note) { impl_->note.Set(std::move(note)); }

const std::string& PageView::FirstLineNote() const { return impl_->note.Text(); }

std::size_t PageView::LineCount() const { return impl_->lines.size(); }

const std::string& PageView::Line(std::size_t index) const { return impl_->lines.at(index); }

std::string PageView::Text() const {
  std::size_t size = 0;
  for (const std::string& line : impl_->lines) size += line.size() + 1;
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < impl_->lines.size(); ++i) {
    if (i > 0) text.push_back('\n');
    text.append(impl_->lines[i]);
  }
  return text;
}

void PageView::SetFontPixelHeight(int pixels) { impl_->SetFont(pixels); }

std::string PageView::SelectedText() const { return impl_->SelectedText(); }

void PageView::SelectAll() { impl_->SelectAll(); }

void PageView::ScrollToLine(std::size_t index) {
  if (impl_->lines.empty()) return;
  impl_->ScrollTo(impl_->rowStarts[std::min(index, impl_->lines.size() - 1)]);
}

void PageView::ScrollToEnd() { impl_->ScrollTo(impl_->MaxTopRow()); }

int PageView::ColumnsPerRow() const { return impl_->columnsPerRow; }

std::uint64_t PageView::RowCount() const { return impl_->TotalRows(); }

std::uint64_t PageView::TopRow() const { return impl_->topRow; }

int PageView::VisibleRowCount() const { return impl_->PageRows(); }

std::uint64_t PageView::FramesDrawn() const { return impl_->frames; }

std::vector<std::string> PageView::DrawnRows() const { return impl_->drawnRows; }

std::string PageView::RowText(std::uint64_t row) const {
  if (row >= impl_->TotalRows()) throw std::out_of_range("page row");
  return impl_->RowAt(row).shown;
}

Gtk::Widget& PageView::TextArea() { return impl_->area; }

std::uint64_t PageView::DisplayColumns(std::string_view bytes) { return MeasureLine(bytes).cells; }

std::uint64_t PageView::RowsForColumns(std::uint64_t columns, int columnsPerRow) {
  const std::uint64_t perRow = std::max(1, columnsPerRow);
  return columns == 0 ? 1 : (columns + perRow - 1) / perRow;
}

}  // namespace pixharbor
