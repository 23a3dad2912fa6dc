// Glyph positions snapped to character cells.
#include "platform/ui/glyph_cells.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "text/character_cells.h"

namespace pixharbor {

void SnapToCells(PangoLayout* layout, double cellWidth) {
  PangoLayoutLine* line = pango_layout_get_line(layout, 0);
  if (line == nullptr) return;
  const char* text = pango_layout_get_text(layout);
  // Counted on across runs, so a run in a fallback font starts on the grid where the one before it
  // ended.
  std::uint64_t cell = 0;
  std::vector<int> starts;
  for (GSList* l = line->runs; l != nullptr; l = l->next) {
    auto* run = static_cast<PangoGlyphItem*>(l->data);
    PangoGlyphString* glyphs = run->glyphs;
    const int count = glyphs->num_glyphs;
    starts.assign(glyphs->log_clusters, glyphs->log_clusters + count);
    // Clusters of a right-to-left run come with falling byte offsets; sorted, the next larger
    // start is where a cluster's text ends, whatever the direction.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (int i = 0; i < count;) {
      const int start = glyphs->log_clusters[i];
      int j = i;
      int oldWidth = 0;
      while (j < count && glyphs->log_clusters[j] == start) oldWidth += glyphs->glyphs[j++].geometry.width;
      const auto next = std::upper_bound(starts.begin(), starts.end(), start);
      const int end = next == starts.end() ? run->item->length : *next;
      // The layout's text is the shown row: valid UTF-8 throughout.
      int cells = 0;
      const char* stop = text + run->item->offset + end;
      for (const char* p = text + run->item->offset + start; p < stop; p = g_utf8_next_char(p)) {
        cells += CharacterCells(g_utf8_get_char(p));
      }
      // The difference of two rounded edges, not a rounded width, so errors do not add up along
      // the row: at 10.4 units a cell, the first three cells get 10, 11 and 10, ending at 31.
      const int width = static_cast<int>(std::lround((cell + cells) * cellWidth) - std::lround(cell * cellWidth));
      const int delta = width - oldWidth;
      // One shift for the whole cluster keeps accents in place over their base.
      for (int k = i; k < j; ++k) glyphs->glyphs[k].geometry.x_offset += delta / 2;
      // The last glyph takes the entire difference, so the cluster's advances sum to width.
      glyphs->glyphs[j - 1].geometry.width += delta;
      cell += cells;
      i = j;
    }
  }
}

}  // namespace pixharbor
