// The libjpeg decoder with its warnings watched.
#include "platform/pictures/jpeg_decode.h"

#include <jerror.h>
#include <jpeglib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared before it
#include <vector>

#include "platform/files/retrying_io.h"

namespace pixharbor {

namespace {

// The decoder's error handler: errors jump back to the decoding call;
// warnings that show the data ended before the last row do so too.
struct WatchedErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  j_decompress_ptr decoder = nullptr;
};

[[noreturn]] void OnError(j_common_ptr common) {
  auto* watched = reinterpret_cast<WatchedErrors*>(common->err);
  std::longjmp(watched->jump, 1);
}

void OnMessage(j_common_ptr common, int level) {
  auto* watched = reinterpret_cast<WatchedErrors*>(common->err);
  if (level >= 0) return;  // trace messages
  // The entropy decoder ran into a marker (or the end the source put in
  // place of the missing data) while it still needed bits: the rest of the
  // picture would be made up.  Once every row has been read, a missing end
  // marker does no harm.
  if (watched->manager.msg_code == JWRN_HIT_MARKER && watched->decoder != nullptr &&
      watched->decoder->output_scanline < watched->decoder->output_height) {
    std::longjmp(watched->jump, 1);
  }
}

// Reads the file into the decoder through plain reads.
struct FileSource {
  jpeg_source_mgr manager;
  int fd;
  std::vector<JOCTET> buffer;
};

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr decoder) {
  auto* source = reinterpret_cast<FileSource*>(decoder->src);
  ssize_t got = ReadSome(source->fd, source->buffer.data(), source->buffer.size());
  if (got <= 0) {
    // As libjpeg's own sources do: an end marker in place of the missing
    // data, and a warning.
    WARNMS(decoder, JWRN_JPEG_EOF);
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    got = 2;
  }
  source->manager.next_input_byte = source->buffer.data();
  source->manager.bytes_in_buffer = static_cast<std::size_t>(got);
  return TRUE;
}

void SkipInput(j_decompress_ptr decoder, long count) {
  auto* source = reinterpret_cast<FileSource*>(decoder->src);
  while (count > 0) {
    if (source->manager.bytes_in_buffer == 0) FillInput(decoder);
    const long step = std::min<long>(count, static_cast<long>(source->manager.bytes_in_buffer));
    source->manager.next_input_byte += step;
    source->manager.bytes_in_buffer -= static_cast<std::size_t>(step);
    count -= step;
  }
}

void TermSource(j_decompress_ptr) {}

struct DecoderGuard {
  jpeg_decompress_struct* decoder;
  ~DecoderGuard() { jpeg_destroy_decompress(decoder); }
};

// CMYK samples to RGB, as gdk-pixbuf converts them: Adobe's files store
// them inverted.
void CmykToRgb(const JSAMPLE* cmyk, guchar* rgb, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (inverted) {
      rgb[0] = static_cast<guchar>(k * c / 255);
      rgb[1] = static_cast<guchar>(k * m / 255);
      rgb[2] = static_cast<guchar>(k * y / 255);
    } else {
      rgb[0] = static_cast<guchar>((255 - k) * (255 - c) / 255);
      rgb[1] = static_cast<guchar>((255 - k) * (255 - m) / 255);
      rgb[2] = static_cast<guchar>((255 - k) * (255 - y) / 255);
    }
  }
}

// The decoding proper; kept free of objects with destructors, since an
// error jumps out of it.
bool Decode(jpeg_decompress_struct& decoder, WatchedErrors& errors, std::uint64_t keepPixels,
            const std::function<bool(std::uint64_t)>& beforeDecoding, PixbufPtr& picture, std::vector<JSAMPLE>& row) {
  if (setjmp(errors.jump) != 0) return false;
  if (jpeg_read_header(&decoder, TRUE) != JPEG_HEADER_OK) return false;
  const std::uint64_t pixels = static_cast<std::uint64_t>(decoder.image_width) * decoder.image_height;
  if (pixels == 0 || !beforeDecoding(pixels)) return false;

  const bool cmyk = decoder.jpeg_color_space == JCS_CMYK || decoder.jpeg_color_space == JCS_YCCK;
  decoder.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  // The least of libjpeg's scales in eighths that keeps that many pixels.
  decoder.scale_num = 8;
  decoder.scale_denom = 8;
  if (keepPixels > 0) {
    for (unsigned eighths = 7; eighths >= 1; --eighths) {
      if (pixels * eighths * eighths / 64 < keepPixels) break;
      decoder.scale_num = eighths;
    }
  }
  errors.decoder = &decoder;
  if (!jpeg_start_decompress(&decoder)) return false;

  picture.reset(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(decoder.output_width),
                               static_cast<int>(decoder.output_height)));
  if (!picture) return false;
  const int stride = gdk_pixbuf_get_rowstride(picture.get());
  guchar* pixels_out = gdk_pixbuf_get_pixels(picture.get());
  if (cmyk) row.resize(static_cast<std::size_t>(decoder.output_width) * 4);
  while (decoder.output_scanline < decoder.output_height) {
    guchar* target = pixels_out + static_cast<std::size_t>(decoder.output_scanline) * stride;
    JSAMPROW rows[1] = {cmyk ? row.data() : target};
    if (jpeg_read_scanlines(&decoder, rows, 1) != 1) return false;
    if (cmyk) CmykToRgb(row.data(), target, decoder.output_width, decoder.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&decoder);
  return true;
}

}  // namespace

bool DecodeJpeg(int fd, std::uint64_t keepPixels, const std::function<bool(std::uint64_t)>& beforeDecoding,
                PixbufPtr* picture) {
  jpeg_decompress_struct decoder{};
  WatchedErrors errors{};
  decoder.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnError;
  errors.manager.emit_message = OnMessage;
  jpeg_create_decompress(&decoder);
  DecoderGuard guard{&decoder};

  FileSource source{};
  source.fd = fd;
  source.buffer.resize(64 * 1024);
  source.manager.init_source = InitSource;
  source.manager.fill_input_buffer = FillInput;
  source.manager.skip_input_data = SkipInput;
  source.manager.resync_to_restart = jpeg_resync_to_restart;
  source.manager.term_source = TermSource;
  decoder.src = &source.manager;

  PixbufPtr decoded;
  std::vector<JSAMPLE> row;
  if (!Decode(decoder, errors, keepPixels, beforeDecoding, decoded, row)) return false;
  if (picture != nullptr) *picture = std::move(decoded);
  return true;
}

}  // namespace pixharbor
