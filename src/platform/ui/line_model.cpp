// The line model: a flat GtkTreeModel whose iterators are line indices.
#include "platform/ui/line_model.h"

#include "text/display_text.h"

namespace {

// Serves the rows of a borrowed LineList through GTK's tree model interface without keeping any
// row data. An iterator holds just a line index in user_data and the model's stamp, and SetIter is
// where the callbacks obtain a filled one. Appending a line is announced with a signal, whereas a
// reset changes the stamp silently, so views have to be given the model again.
struct PixharborLineModel {
  GObject parent;
  // Borrowed, not owned; null before LineModelNew sets it and after LineModelForget, which Count
  // reports as zero lines.
  const pixharbor::LineList* lines;
  // Changed on every reset, so that an iterator from before is refused.
  gint stamp;
};

struct PixharborLineModelClass {
  GObjectClass parent;
};

// Declared ahead because the type definition below names it as the interface's initialiser.
void pixharbor_line_model_tree_model_init(GtkTreeModelIface* iface);

G_DEFINE_TYPE_WITH_CODE(PixharborLineModel, pixharbor_line_model, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, pixharbor_line_model_tree_model_init))

PixharborLineModel* Self(GtkTreeModel* model) {
  return G_TYPE_CHECK_INSTANCE_CAST(model, pixharbor_line_model_get_type(), PixharborLineModel);
}

std::size_t Count(GtkTreeModel* model) {
  const auto* lines = Self(model)->lines;
  return lines == nullptr ? 0 : lines->Count();
}

std::size_t IndexOf(GtkTreeIter* iter) { return GPOINTER_TO_SIZE(iter->user_data); }

// Bounds check shared by the navigation callbacks: with 3 lines, index 2 fills the iterator, while
// index 3 sets its stamp to 0 and returns FALSE.
gboolean SetIter(GtkTreeModel* model, GtkTreeIter* iter, std::size_t index) {
  if (index >= Count(model)) {
    iter->stamp = 0;
    return FALSE;
  }
  iter->stamp = Self(model)->stamp;
  iter->user_data = GSIZE_TO_POINTER(index);
  iter->user_data2 = nullptr;
  iter->user_data3 = nullptr;
  return TRUE;
}

// Iterators can persist across appends because an added line leaves the indices of earlier lines
// unchanged.
GtkTreeModelFlags GetFlags(GtkTreeModel*) {
  return static_cast<GtkTreeModelFlags>(GTK_TREE_MODEL_LIST_ONLY | GTK_TREE_MODEL_ITERS_PERSIST);
}

gint GetNColumns(GtkTreeModel*) { return 1; }

GType GetColumnType(GtkTreeModel*, gint) { return G_TYPE_STRING; }

gboolean GetIter(GtkTreeModel* model, GtkTreeIter* iter, GtkTreePath* path) {
  if (gtk_tree_path_get_depth(path) != 1) return FALSE;
  const gint index = gtk_tree_path_get_indices(path)[0];
  return index >= 0 && SetIter(model, iter, static_cast<std::size_t>(index));
}

GtkTreePath* GetPath(GtkTreeModel*, GtkTreeIter* iter) {
  return gtk_tree_path_new_from_indices(static_cast<gint>(IndexOf(iter)), -1);
}

void GetValue(GtkTreeModel* model, GtkTreeIter* iter, gint, GValue* value) {
  // Initialised before the range check, so an index past the end still yields a string value,
  // holding null.
  g_value_init(value, G_TYPE_STRING);
  const std::size_t index = IndexOf(iter);
  if (index >= Count(model)) return;
  const std::string shown = pixharbor::ShownText(Self(model)->lines->At(index));
  // The GValue takes over the g_strndup copy and frees it later with g_free.
  g_value_take_string(value, g_strndup(shown.data(), shown.size()));
}

gboolean IterNext(GtkTreeModel* model, GtkTreeIter* iter) { return SetIter(model, iter, IndexOf(iter) + 1); }

gboolean IterPrevious(GtkTreeModel* model, GtkTreeIter* iter) {
  const std::size_t index = IndexOf(iter);
  // Handled apart because index - 1 on an unsigned 0 would wrap round.
  if (index == 0) {
    iter->stamp = 0;
    return FALSE;
  }
  return SetIter(model, iter, index - 1);
}

gboolean IterChildren(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent) {
  if (parent != nullptr) return FALSE;
  return SetIter(model, iter, 0);
}

gboolean IterHasChild(GtkTreeModel*, GtkTreeIter*) { return FALSE; }

// A null iterator asks for the number of top-level rows; a line itself has no children.
gint IterNChildren(GtkTreeModel* model, GtkTreeIter* iter) {
  return iter == nullptr ? static_cast<gint>(Count(model)) : 0;
}

gboolean IterNthChild(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent, gint n) {
  if (parent != nullptr || n < 0) return FALSE;
  return SetIter(model, iter, static_cast<std::size_t>(n));
}

gboolean IterParent(GtkTreeModel*, GtkTreeIter* iter, GtkTreeIter*) {
  iter->stamp = 0;
  return FALSE;
}

void pixharbor_line_model_tree_model_init(GtkTreeModelIface* iface) {
  iface->get_flags = GetFlags;
  iface->get_n_columns = GetNColumns;
  iface->get_column_type = GetColumnType;
  iface->get_iter = GetIter;
  iface->get_path = GetPath;
  iface->get_value = GetValue;
  iface->iter_next = IterNext;
  iface->iter_previous = IterPrevious;
  iface->iter_children = IterChildren;
  iface->iter_has_child = IterHasChild;
  iface->iter_n_children = IterNChildren;
  iface->iter_nth_child = IterNthChild;
  iface->iter_parent = IterParent;
}

void pixharbor_line_model_class_init(PixharborLineModelClass*) {}

void pixharbor_line_model_init(PixharborLineModel* self) {
  self->lines = nullptr;
  self->stamp = g_random_int();
}

}  // namespace

namespace pixharbor {

GtkTreeModel* LineModelNew(const LineList* lines) {
  auto* self = static_cast<PixharborLineModel*>(g_object_new(pixharbor_line_model_get_type(), nullptr));
  self->lines = lines;
  return GTK_TREE_MODEL(self);
}

// Call this after the line is in the list: SetIter checks against the current count, and an index
// not yet there emits nothing.
void LineModelAppended(GtkTreeModel* model, std::size_t index) {
  GtkTreeIter iter;
  if (!SetIter(model, &iter, index)) return;
  GtkTreePath* path = GetPath(model, &iter);
  gtk_tree_model_row_inserted(model, path, &iter);
  gtk_tree_path_free(path);
}

void LineModelReset(GtkTreeModel* model) {
  PixharborLineModel* self = Self(model);
  do {
    // Zero is skipped because SetIter marks invalid iterators with it: a stamp of -1 becomes 0,
    // then 1.
    ++self->stamp;
  } while (self->stamp == 0);
}

// Emits no signal, so ListBox detaches its view before calling this.
void LineModelForget(GtkTreeModel* model) {
  LineModelReset(model);
  Self(model)->lines = nullptr;
}

}  // namespace pixharbor
