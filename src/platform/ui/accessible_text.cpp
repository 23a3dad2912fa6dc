// ATK's text interface over AccessibleText, and the two accessible classes
// that carry it: one for a plain widget, one for a progress bar, which also
// gives its value on the bar's own scale.
#include "platform/ui/accessible_text.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace pixharbor {
namespace {

// Answers ATK's text and value queries from an AccessibleText whose pointer is attached to the
// widget as object data under this quark. A query arrives at one of the interface functions, which
// looks up that pointer, turns ATK's gint offsets into clamped character offsets, and returns a
// newly allocated piece of text. The class initialisers at the end make a widget class create one
// of the two accessible types defined here, and the Announce functions send changes the other way,
// as ATK signals. The accessible objects hold no text state of their own, so SetAccessibleText
// must withdraw the pointer before the text is destroyed.
GQuark TextQuark() {
  static const GQuark quark = g_quark_from_static_string("pixharbor-accessible-text");
  return quark;
}

// Null when the accessible object has outlived its widget, or when no text is registered. Callers
// must check for it and give a neutral answer, because a client may still hold the accessible
// object then.
AccessibleText* TextOf(AtkText* text) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(text));
  if (widget == nullptr) return nullptr;
  return static_cast<AccessibleText*>(g_object_get_qdata(G_OBJECT(widget), TextQuark()));
}

// ATK counts in gint.
gint ToInt(std::uint64_t value) { return static_cast<gint>(std::min<std::uint64_t>(value, INT_MAX)); }

// Offsets from a client: -1 (or any end past the text) means the end.
std::uint64_t Clamp(gint offset, std::uint64_t count) {
  if (offset < 0) return count;
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(offset), count);
}

// Words are looked for this far around an offset, so that a page that is
// one line of megabytes without a blank is never read whole for one word.
constexpr std::uint64_t kWordWindow = 256;

// The underscore joins, so "max_size" is one word, while the apostrophe in "don't" splits it in
// two.
bool IsWordCharacter(gunichar c) { return c == '_' || g_unichar_isalnum(c); }

// The characters of [start, end) decoded.
std::u32string Characters(const AccessibleText& text, std::uint64_t start, std::uint64_t end) {
  // One element per character, so index i of the result is character start + i of the text. The
  // word search relies on this to turn indexes back into offsets. Decoding ends at a NUL.
  const std::string bytes = text.TextBetween(start, end);
  std::u32string out;
  for (const char* p = bytes.c_str(); *p != '\0'; p = g_utf8_next_char(p)) out.push_back(g_utf8_get_char(p));
  return out;
}

// The common form of ATK's older boundaries and newer granularities, so that both kinds of query
// go through Around.
enum class Unit { kCharacter, kWordStart, kWordEnd, kLine, kParagraph };

// The unit of text that holds character `offset`.  A word taken from its
// start runs to the start of the next word; from its end, it runs from the
// end of the word before.
AccessibleText::Span Around(const AccessibleText& text, std::uint64_t offset, Unit unit) {
  const std::uint64_t count = text.CharacterCount();
  // An offset equal to the count is allowed and stands for the position after the last character;
  // kCharacter then gives an empty span.
  offset = std::min(offset, count);
  switch (unit) {
    case Unit::kCharacter:
      return {offset, std::min(offset + 1, count)};
    case Unit::kLine:
      return text.LineAt(offset);
    case Unit::kParagraph:
      return text.ParagraphAt(offset);
    case Unit::kWordStart:
    case Unit::kWordEnd:
      break;
  }
  // Reads at most 512 characters: offset 1000 in a long text reads [744, 1256), and offset 100
  // reads [0, 356). A word that runs past the window is cut at its edge.
  const std::uint64_t from = offset > kWordWindow ? offset - kWordWindow : 0;
  const std::uint64_t to = std::min(count, offset + kWordWindow);
  const std::u32string chars = Characters(text, from, to);
  // The offset's index within the window: 1000 - 744 = 256 in the example above.
  const std::size_t at = static_cast<std::size_t>(offset - from);
  const std::size_t size = chars.size();
  // An index past the window counts as a gap, which lets the loops below test the position after
  // the last character without reading outside chars.
  auto word = [&](std::size_t i) { return i < size && IsWordCharacter(chars[i]); };
  std::size_t begin = at;
  std::size_t end = at;
  // In "one two", offset 1 and offset 3 (the blank) both give [0, 4), the word "one" with the gap
  // after it; offset 5 gives [4, 7).
  if (unit == Unit::kWordStart) {
    // Back to the start of the word that holds the offset, or of the word
    // before the gap it is in; on to the start of the next word.
    while (begin > 0 && !word(begin)) --begin;
    while (begin > 0 && word(begin - 1)) --begin;
    if (!word(begin)) begin = 0;
    end = std::max(end, begin);
    while (end < size && word(end)) ++end;
    while (end < size && !word(end)) ++end;
  } else {
    // From the end of the word before to the end of the word that holds
    // the offset, or of the next word.
    while (begin > 0 && word(begin - 1)) --begin;
    while (begin > 0 && !word(begin - 1)) --begin;
    while (end < size && !word(end)) ++end;
    while (end < size && word(end)) ++end;
  }
  // Window indexes become text offsets again by adding the window's start.
  return {from + begin, from + end};
}

Unit UnitOfBoundary(AtkTextBoundary boundary) {
  switch (boundary) {
    case ATK_TEXT_BOUNDARY_CHAR:
      return Unit::kCharacter;
    case ATK_TEXT_BOUNDARY_WORD_START:
      return Unit::kWordStart;
    case ATK_TEXT_BOUNDARY_WORD_END:
      return Unit::kWordEnd;
    // Sentences are not told apart from the lines they are shown in.
    default:
      return Unit::kLine;
  }
}

// Either offset pointer may be null. The returned string is a copy that the caller releases with
// g_free, as ATK expects of its text getters.
gchar* Piece(const AccessibleText& text, AccessibleText::Span span, gint* start, gint* end) {
  if (start != nullptr) *start = ToInt(span.start);
  if (end != nullptr) *end = ToInt(span.end);
  return g_strdup(text.TextBetween(span.start, span.end).c_str());
}

// The answer when there is no text or no such unit: an empty string rather than null, with both
// offsets set to 0.
gchar* Nothing(gint* start, gint* end) {
  if (start != nullptr) *start = 0;
  if (end != nullptr) *end = 0;
  return g_strdup("");
}

// --- AtkText ---------------------------------------------------------------

gchar* GetText(AtkText* atk, gint start, gint end) {
  AccessibleText* text = TextOf(atk);
  if (text == nullptr) return g_strdup("");
  const std::uint64_t count = text->CharacterCount();
  // With 10 characters, (2, -1) becomes [2, 10) and (4, 50) becomes [4, 10). A range that ends up
  // empty or reversed gives an empty string below.
  const std::uint64_t from = Clamp(start, count);
  const std::uint64_t to = Clamp(end, count);
  // The temporary string from TextBetween lives until the end of this full expression, so g_strdup
  // copies it before it is destroyed.
  return g_strdup(from < to ? text->TextBetween(from, to).c_str() : "");
}

gint GetCharacterCount(AtkText* atk) {
  AccessibleText* text = TextOf(atk);
  return text == nullptr ? 0 : ToInt(text->CharacterCount());
}

gunichar GetCharacterAtOffset(AtkText* atk, gint offset) {
  AccessibleText* text = TextOf(atk);
  // 0 is the answer for an offset outside the text. The sign is tested before the cast, which
  // would turn a negative offset into a huge one.
  if (text == nullptr || offset < 0 || static_cast<std::uint64_t>(offset) >= text->CharacterCount()) return 0;
  const std::string piece = text->TextBetween(offset, offset + 1);
  return piece.empty() ? 0 : g_utf8_get_char(piece.c_str());
}

gchar* GetTextAtOffset(AtkText* atk, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  AccessibleText* text = TextOf(atk);
  if (text == nullptr || offset < 0) return Nothing(start, end);
  return Piece(*text, Around(*text, offset, UnitOfBoundary(boundary)), start, end);
}

gchar* GetTextBeforeOffset(AtkText* atk, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  AccessibleText* text = TextOf(atk);
  if (text == nullptr || offset < 0) return Nothing(start, end);
  const Unit unit = UnitOfBoundary(boundary);
  const AccessibleText::Span at = Around(*text, offset, unit);
  // The unit before is the one that holds the character just in front of this unit. With lines [0,
  // 10) and [10, 20), offset 12 finds start 10, then asks for the line at 9. A unit that starts at
  // 0 has none before it, and the subtraction below would wrap around.
  if (at.start == 0) return Nothing(start, end);
  return Piece(*text, Around(*text, at.start - 1, unit), start, end);
}

gchar* GetTextAfterOffset(AtkText* atk, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  AccessibleText* text = TextOf(atk);
  if (text == nullptr || offset < 0) return Nothing(start, end);
  const Unit unit = UnitOfBoundary(boundary);
  const AccessibleText::Span at = Around(*text, offset, unit);
  const std::uint64_t count = text->CharacterCount();
  // A unit's end is also the first character of the next, so the next is looked up at at.end. When
  // nothing follows, both offsets report the end of the text, not 0 as Nothing would.
  if (at.end >= count) {
    if (start != nullptr) *start = ToInt(count);
    if (end != nullptr) *end = ToInt(count);
    return g_strdup("");
  }
  return Piece(*text, Around(*text, at.end, unit), start, end);
}

gchar* GetStringAtOffset(AtkText* atk, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
  AccessibleText* text = TextOf(atk);
  if (text == nullptr || offset < 0) return Nothing(start, end);
  // Granularities not named below, sentences among them, are answered with the line.
  Unit unit = Unit::kLine;
  if (granularity == ATK_TEXT_GRANULARITY_CHAR) unit = Unit::kCharacter;
  if (granularity == ATK_TEXT_GRANULARITY_WORD) unit = Unit::kWordStart;
  if (granularity == ATK_TEXT_GRANULARITY_PARAGRAPH) unit = Unit::kParagraph;
  AccessibleText::Span span = Around(*text, offset, unit);
  if (unit == Unit::kWordStart) {
    // The word alone, without the gap after it.
    const std::u32string chars = Characters(*text, span.start, span.end);
    // For "one two" at offset 1, Around gives [0, 4) and three word characters are counted, so the
    // span becomes [0, 3). A span that begins with a gap, as before the first word of a text,
    // shrinks to an empty one.
    std::size_t length = 0;
    while (length < chars.size() && IsWordCharacter(chars[length])) ++length;
    span.end = span.start + length;
  }
  return Piece(*text, span, start, end);
}

gint GetCaretOffset(AtkText* atk) {
  AccessibleText* text = TextOf(atk);
  if (text == nullptr) return -1;
  const std::optional<std::uint64_t> caret = text->Caret();
  // -1 tells the client that there is no caret, which differs from a caret at offset 0.
  return caret ? ToInt(*caret) : -1;
}

gboolean SetCaretOffset(AtkText* atk, gint offset) {
  AccessibleText* text = TextOf(atk);
  // A negative offset puts the caret at the end of the text. The null test must come first, as the
  // clamp reads the count through the pointer.
  return text != nullptr && text->MoveCaret(Clamp(offset, text->CharacterCount()));
}

gint GetNSelections(AtkText* atk) {
  AccessibleText* text = TextOf(atk);
  return text != nullptr && text->SelectedSpan() ? 1 : 0;
}

gchar* GetSelection(AtkText* atk, gint index, gint* start, gint* end) {
  AccessibleText* text = TextOf(atk);
  const std::optional<AccessibleText::Span> selection = text != nullptr ? text->SelectedSpan() : std::nullopt;
  // Index 0 is the one valid index, matching GetNSelections, which answers 0 or 1. Without a
  // selection the result is null rather than an empty string.
  if (index != 0 || !selection) {
    if (start != nullptr) *start = 0;
    if (end != nullptr) *end = 0;
    return nullptr;
  }
  // text cannot be null here: selection holds a value only when it came from text.
  return Piece(*text, *selection, start, end);
}

gboolean SetSelection(AtkText* atk, gint index, gint start, gint end) {
  AccessibleText* text = TextOf(atk);
  if (text == nullptr || index != 0) return FALSE;
  const std::uint64_t count = text->CharacterCount();
  const std::uint64_t from = Clamp(start, count);
  const std::uint64_t to = Clamp(end, count);
  // A client may give the two ends in either order: (8, 3) selects [3, 8).
  return text->SelectSpan({std::min(from, to), std::max(from, to)});
}

gboolean AddSelection(AtkText* atk, gint start, gint end) {
  // One selection at most: a new one replaces the old.
  return SetSelection(atk, 0, start, end);
}

gboolean RemoveSelection(AtkText* atk, gint index) {
  AccessibleText* text = TextOf(atk);
  if (text == nullptr || index != 0 || !text->SelectedSpan()) return FALSE;
  // AccessibleText has no call that clears a selection, so the caret is set again where it stands,
  // or at 0 when there is none. The result is whatever MoveCaret answers.
  const std::optional<std::uint64_t> caret = text->Caret();
  return text->MoveCaret(caret.value_or(0));
}

// Where the widget's point (x, y) lies in the coordinates asked for.
bool Translate(GtkWidget* widget, AtkCoordType coords, int& x, int& y) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int tx = 0;
  int ty = 0;
  // x and y are both input and output. They may already be changed when a later step returns
  // false, so callers must discard them on failure.
  if (top == nullptr || !gtk_widget_translate_coordinates(widget, top, x, y, &tx, &ty)) return false;
  x = tx;
  y = ty;
  // The point is relative to the toplevel so far; for screen coordinates the window's origin is
  // added. Point (5, 5) of a widget at (20, 40) in a window at (300, 100) becomes (25, 45), then
  // (325, 145).
  if (coords == ATK_XY_SCREEN) {
    GdkWindow* window = gtk_widget_get_window(top);
    if (window == nullptr) return false;
    int ox = 0;
    int oy = 0;
    gdk_window_get_origin(window, &ox, &oy);
    x += ox;
    y += oy;
  }
  return true;
}

void GetCharacterExtents(AtkText* atk, gint offset, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  // Set before any early return, so a character that is not shown, or has no box, reports -1 in
  // all four values.
  gint none = -1;
  for (gint* out : {x, y, width, height}) {
    if (out != nullptr) *out = none;
  }
  AccessibleText* text = TextOf(atk);
  if (text == nullptr || offset < 0) return;
  const std::optional<Gdk::Rectangle> box = text->CharacterBox(offset);
  if (!box) return;
  int left = box->get_x();
  int top = box->get_y();
  if (!Translate(gtk_accessible_get_widget(GTK_ACCESSIBLE(atk)), coords, left, top)) return;
  if (x != nullptr) *x = left;
  if (y != nullptr) *y = top;
  if (width != nullptr) *width = box->get_width();
  if (height != nullptr) *height = box->get_height();
}

gint GetOffsetAtPoint(AtkText* atk, gint x, gint y, AtkCoordType coords) {
  AccessibleText* text = TextOf(atk);
  if (text == nullptr) return -1;
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(atk));
  int originX = 0;
  int originY = 0;
  // Translates the widget's own corner (0, 0), then subtracts it from the point asked about, which
  // is the inverse of what GetCharacterExtents does. With the corner at (320, 140), the point
  // (325, 145) becomes (5, 5) in the widget.
  if (!Translate(widget, coords, originX, originY)) return -1;
  const std::optional<std::uint64_t> offset = text->OffsetAt(x - originX, y - originY);
  return offset ? ToInt(*offset) : -1;
}

void InitText(gpointer iface, gpointer) {
  // Both accessible types run this when their class is set up, so a change to a function here
  // affects the page view and the progress bar alike.
  auto* text = static_cast<AtkTextIface*>(iface);
  text->get_text = GetText;
  text->get_character_count = GetCharacterCount;
  text->get_character_at_offset = GetCharacterAtOffset;
  text->get_text_at_offset = GetTextAtOffset;
  text->get_text_before_offset = GetTextBeforeOffset;
  text->get_text_after_offset = GetTextAfterOffset;
  text->get_string_at_offset = GetStringAtOffset;
  text->get_caret_offset = GetCaretOffset;
  text->set_caret_offset = SetCaretOffset;
  text->get_n_selections = GetNSelections;
  text->get_selection = GetSelection;
  text->set_selection = SetSelection;
  text->add_selection = AddSelection;
  text->remove_selection = RemoveSelection;
  text->get_character_extents = GetCharacterExtents;
  text->get_offset_at_point = GetOffsetAtPoint;
}

// --- AtkValue of the progress bar --------------------------------------------

// The bar's position on the scale its text counts in.
constexpr double kProgressMaximum = 100.0;

double ProgressPosition(AtkValue* value) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(value));
  // GTK keeps the fraction between 0 and 1, so 0.25 is reported as 25. A bar whose widget is gone
  // reports 0.
  if (widget == nullptr || !GTK_IS_PROGRESS_BAR(widget)) return 0.0;
  return gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(widget)) * kProgressMaximum;
}

void SetDouble(GValue* out, double value) {
  // g_value_init requires a zeroed GValue, and the caller's memory may hold anything. The caller's
  // structure is overwritten without being unset first.
  memset(out, 0, sizeof(GValue));
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, value);
}

void GetCurrentValue(AtkValue* value, GValue* out) { SetDouble(out, ProgressPosition(value)); }
void GetMaximumValue(AtkValue*, GValue* out) { SetDouble(out, kProgressMaximum); }
void GetMinimumValue(AtkValue*, GValue* out) { SetDouble(out, 0.0); }
void GetMinimumIncrement(AtkValue*, GValue* out) { SetDouble(out, 0.0); }

void GetValueAndText(AtkValue* value, gdouble* current, gchar** description) {
  if (current != nullptr) *current = ProgressPosition(value);
  if (description != nullptr) {
    // The cast to AtkText holds because the progress type implements both interfaces. The
    // description is a copy for the caller to free, or null when no text is registered.
    AccessibleText* text = TextOf(ATK_TEXT(value));
    *description = text != nullptr ? g_strdup(text->TextBetween(0, text->CharacterCount()).c_str()) : nullptr;
  }
}

// Allocates a new range at each call; the caller frees it.
AtkRange* GetRange(AtkValue*) { return atk_range_new(0.0, kProgressMaximum, nullptr); }

void InitValue(gpointer iface, gpointer) {
  // The parent type implements AtkValue too, and GObject starts this table as a copy of the
  // parent's. Slots not set here therefore keep the parent's functions.
  auto* value = static_cast<AtkValueIface*>(iface);
  value->get_current_value = GetCurrentValue;
  value->get_maximum_value = GetMaximumValue;
  value->get_minimum_value = GetMinimumValue;
  value->get_minimum_increment = GetMinimumIncrement;
  value->get_value_and_text = GetValueAndText;
  value->get_range = GetRange;
}

}  // namespace

// --- the two accessible classes ------------------------------------------------

extern "C" {
// GObject inheritance needs the parent structure as the first member, so that a pointer to this
// type is also a valid pointer to its parent. No field is added, because the text is found through
// the widget.
struct PixharborTextAccessible {
  GtkWidgetAccessible parent;
};
struct PixharborTextAccessibleClass {
  GtkWidgetAccessibleClass parent;
};
struct PixharborProgressAccessible {
  GtkProgressBarAccessible parent;
};
struct PixharborProgressAccessibleClass {
  GtkProgressBarAccessibleClass parent;
};
}

// The macro also defines pixharbor_text_accessible_get_type and
// pixharbor_text_accessible_parent_class, both used further down. The init and class_init
// functions must keep the names it derives from its second argument.
G_DEFINE_TYPE_WITH_CODE(PixharborTextAccessible, pixharbor_text_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, InitText))
static void pixharbor_text_accessible_init(PixharborTextAccessible*) {}

// A page of many lines that can be read and selected but not edited: what a
// screen reader looks at to offer reading it line by line.
static AtkStateSet* pixharbor_text_accessible_ref_state_set(AtkObject* object) {
  // Calls the parent first so that the widget's general states stay in the set. The caller owns
  // the returned reference.
  AtkStateSet* states = ATK_OBJECT_CLASS(pixharbor_text_accessible_parent_class)->ref_state_set(object);
  if (gtk_accessible_get_widget(GTK_ACCESSIBLE(object)) != nullptr) {
    atk_state_set_add_state(states, ATK_STATE_MULTI_LINE);
    atk_state_set_add_state(states, ATK_STATE_READ_ONLY);
    atk_state_set_add_state(states, ATK_STATE_SELECTABLE_TEXT);
  }
  return states;
}

static void pixharbor_text_accessible_class_init(PixharborTextAccessibleClass* klass) {
  ATK_OBJECT_CLASS(klass)->ref_state_set = pixharbor_text_accessible_ref_state_set;
}

// The progress bar's own accessible class tells changes of the fraction;
// its value is given here on the bar's scale instead.
G_DEFINE_TYPE_WITH_CODE(PixharborProgressAccessible, pixharbor_progress_accessible, GTK_TYPE_PROGRESS_BAR_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, InitText) G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, InitValue))
static void pixharbor_progress_accessible_init(PixharborProgressAccessible*) {}
static void pixharbor_progress_accessible_class_init(PixharborProgressAccessibleClass*) {}

namespace {

// Runs as a class initialiser, so it changes the whole widget class rather than one object. It has
// to take effect before a widget creates its accessible object, whose type is read from the class
// at that moment.
void UseTextAccessible(void* klass, void*) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), pixharbor_text_accessible_get_type());
}

void UseProgressAccessible(void* klass, void*) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), pixharbor_progress_accessible_get_type());
}

// The accessible object of `widget` when it reads an AccessibleText.
AtkObject* Reader(Gtk::Widget& widget) {
  // Tested first because gtk_widget_get_accessible creates the object on demand, which would be
  // wasted on a widget without text. The ATK_IS_TEXT test below matters because the signals sent
  // to the result exist on AtkText objects only.
  if (g_object_get_qdata(G_OBJECT(widget.gobj()), TextQuark()) == nullptr) return nullptr;
  AtkObject* accessible = gtk_widget_get_accessible(widget.gobj());
  return accessible != nullptr && ATK_IS_TEXT(accessible) ? accessible : nullptr;
}

}  // namespace

PageTextAccessibleInit::PageTextAccessibleInit() : Glib::ExtraClassInit(&UseTextAccessible) {}

ProgressAccessibleInit::ProgressAccessibleInit() : Glib::ExtraClassInit(&UseProgressAccessible) {}

void SetAccessibleText(Gtk::Widget& widget, AccessibleText* text) {
  // Stores a bare pointer without a destroy function, so the text stays the caller's. It must go
  // in as an AccessibleText*, since TextOf casts it back to exactly that type; a pointer to a
  // class with several bases could have another address.
  g_object_set_qdata(G_OBJECT(widget.gobj()), TextQuark(), text);
}

// Call this after the text holds the new characters, as a listener may read them while the signal
// runs.
void AnnounceInserted(Gtk::Widget& widget, std::uint64_t offset, std::uint64_t length) {
  AtkObject* reader = Reader(widget);
  if (reader == nullptr || length == 0) return;
  // Exactly 65536 characters are still announced as an insertion; 65537 are announced as a change
  // of what is shown.
  if (length > kAnnouncedCharacters) {
    g_signal_emit_by_name(reader, "visible-data-changed");
    return;
  }
  // The signal takes its arguments as C varargs and reads each as a gint, so the 64-bit values
  // must be converted first.
  g_signal_emit_by_name(reader, "text-changed::insert", ToInt(offset), ToInt(length));
}

// Call this before the characters leave the text, so that a listener can still read what is being
// removed.
void AnnounceRemoved(Gtk::Widget& widget, std::uint64_t offset, std::uint64_t length) {
  AtkObject* reader = Reader(widget);
  if (reader == nullptr || length == 0) return;
  if (length > kAnnouncedCharacters) {
    g_signal_emit_by_name(reader, "visible-data-changed");
    return;
  }
  g_signal_emit_by_name(reader, "text-changed::delete", ToInt(offset), ToInt(length));
}

void AnnounceCaret(Gtk::Widget& widget, std::uint64_t offset) {
  if (AtkObject* reader = Reader(widget)) g_signal_emit_by_name(reader, "text-caret-moved", ToInt(offset));
}

// The signal carries no offsets; a client that wants them asks back through GetSelection, so the
// widget's selection must already be updated.
void AnnounceSelection(Gtk::Widget& widget) {
  if (AtkObject* reader = Reader(widget)) g_signal_emit_by_name(reader, "text-selection-changed");
}

}  // namespace pixharbor
