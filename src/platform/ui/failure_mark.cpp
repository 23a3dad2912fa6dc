// The mark renderer and the accessible object of its cells.
#include "platform/ui/failure_mark.h"

#include <gtk/gtk-a11y.h>

namespace {

const char* const kReasonKey = "pixharbor-failure-reason";

// --- the accessible object of a mark cell --------------------------------

struct PixharborMarkCellAccessible {
  GtkRendererCellAccessible parent;
  // Whether the row it stands for has a mark.
  gboolean marked;
};

struct PixharborMarkCellAccessibleClass {
  GtkRendererCellAccessibleClass parent;
};

G_DEFINE_TYPE(PixharborMarkCellAccessible, pixharbor_mark_cell_accessible, GTK_TYPE_RENDERER_CELL_ACCESSIBLE)

// The tree view's accessible object calls this once it has set the cell
// data of the row the cell stands for (when it makes the cell, and when the
// row changes), so the renderer holds that row's reason.
void UpdateCache(GtkCellAccessible* cell, gboolean emitSignal) {
  auto* parentClass = GTK_CELL_ACCESSIBLE_CLASS(pixharbor_mark_cell_accessible_parent_class);
  if (parentClass->update_cache != nullptr) parentClass->update_cache(cell, emitSignal);
  GtkCellRenderer* renderer = nullptr;
  g_object_get(cell, "renderer", &renderer, nullptr);
  if (renderer == nullptr) return;
  const auto* reason = static_cast<const char*>(g_object_get_data(G_OBJECT(renderer), kReasonKey));
  g_object_unref(renderer);
  const bool marked = reason != nullptr && *reason != '\0';
  reinterpret_cast<PixharborMarkCellAccessible*>(cell)->marked = marked;
  atk_object_set_name(ATK_OBJECT(cell), marked ? "failed" : "");
  atk_object_set_description(ATK_OBJECT(cell), marked ? reason : "");
}

// The cell of a row without a mark shows nothing and says nothing: it is
// not offered as a place for the focus, which would land on silence.
AtkStateSet* RefStateSet(AtkObject* cell) {
  AtkStateSet* states = ATK_OBJECT_CLASS(pixharbor_mark_cell_accessible_parent_class)->ref_state_set(cell);
  if (!reinterpret_cast<PixharborMarkCellAccessible*>(cell)->marked) {
    const AtkStateType focus[] = {ATK_STATE_FOCUSABLE, ATK_STATE_FOCUSED, ATK_STATE_ACTIVE};
    for (AtkStateType state : focus) atk_state_set_remove_state(states, state);
  }
  return states;
}

void pixharbor_mark_cell_accessible_class_init(PixharborMarkCellAccessibleClass* klass) {
  GTK_CELL_ACCESSIBLE_CLASS(klass)->update_cache = UpdateCache;
  ATK_OBJECT_CLASS(klass)->ref_state_set = RefStateSet;
}

void pixharbor_mark_cell_accessible_init(PixharborMarkCellAccessible* cell) { cell->marked = FALSE; }

// --- the renderer ----------------------------------------------------------

struct PixharborMarkRenderer {
  GtkCellRendererPixbuf parent;
};

struct PixharborMarkRendererClass {
  GtkCellRendererPixbufClass parent;
};

G_DEFINE_TYPE(PixharborMarkRenderer, pixharbor_mark_renderer, GTK_TYPE_CELL_RENDERER_PIXBUF)

void pixharbor_mark_renderer_class_init(PixharborMarkRendererClass* klass) {
  gtk_cell_renderer_class_set_accessible_type(GTK_CELL_RENDERER_CLASS(klass),
                                              pixharbor_mark_cell_accessible_get_type());
}

void pixharbor_mark_renderer_init(PixharborMarkRenderer*) {}

}  // namespace

namespace pixharbor {

GtkCellRenderer* FailureMarkRendererNew() {
  return GTK_CELL_RENDERER(g_object_new(pixharbor_mark_renderer_get_type(), nullptr));
}

void SetFailureCellReason(GtkCellRenderer* renderer, const char* reason) {
  // The text is the list's own and outlives the drawing and describing of
  // the row; it is not copied for every row drawn.
  g_object_set_data(G_OBJECT(renderer), kReasonKey, const_cast<char*>(reason));
}

void SetEntryFailureMark(GtkEntry* entry, const char* reason) {
  const bool marked = reason != nullptr && *reason != '\0';
  gtk_entry_set_icon_from_icon_name(entry, GTK_ENTRY_ICON_SECONDARY, marked ? kFailureIconName : nullptr);
  // Plain text, not markup: the reason names what the user typed.
  gtk_entry_set_icon_tooltip_text(entry, GTK_ENTRY_ICON_SECONDARY, marked ? reason : nullptr);
  if (AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(entry)))
    atk_object_set_description(accessible, marked ? reason : "");
}

}  // namespace pixharbor
