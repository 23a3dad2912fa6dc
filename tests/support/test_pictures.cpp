/*
 * Builds picture files in memory, with pixels computed from the arguments alone. The PNG makers
 * write the chunks themselves: PngOfRows frames and compresses whatever rows it is handed, Png
 * adds a plain top-to-bottom loop over them, and SlowPng supplies interlaced rows instead.
 * PngClaiming assembles its chunks directly, because its data deliberately falls short of its
 * header. EncodedPicture and ProgressiveJpeg leave the encoding to gdk-pixbuf and libjpeg.
 */
#include "test_pictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "content_coding.h"

namespace pixharbor::test {

namespace {

// Most significant byte first, as PNG stores its numbers: 300 becomes 00 00 01 2C.
void AppendBigEndian(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value >> 24);
  out += static_cast<char>(value >> 16);
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value);
}

// The length counts the data alone, while the checksum covers the type and the data. The type must
// have four characters; empty data still gives a whole chunk of 12 bytes.
void AppendChunk(std::string& png, const char* type, const std::string& data) {
  AppendBigEndian(png, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  png += typed;
  AppendBigEndian(png, static_cast<std::uint32_t>(
                           crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// A PNG whose deflated data is what rows(emit) hands to emit, one filtered
// row (filter byte first) at a time, so that the raw picture never exists
// in memory.
template <typename Rows>
std::string PngOfRows(std::uint32_t width, std::uint32_t height, unsigned char bitDepth, unsigned char colourType,
                      bool interlaced, int level, Rows rows) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  AppendBigEndian(header, width);
  AppendBigEndian(header, height);
  header += static_cast<char>(bitDepth);
  header += static_cast<char>(colourType);
  header += std::string(2, '\0');  // deflate, no filter
  header += static_cast<char>(interlaced ? 1 : 0);
  AppendChunk(png, "IHDR", header);

  DeflateWriter writer(level, 15);
  rows([&](unsigned char* row, std::size_t size) { writer.Add({reinterpret_cast<const char*>(row), size}); });
  // Finished before the chunk is begun, since a chunk's length stands ahead of its data.
  const std::string compressed = writer.Finish();

  AppendChunk(png, "IDAT", compressed);
  AppendChunk(png, "IEND", {});
  return png;
}

// A PNG whose row y holds fill(y, row) (`rowBytes` bytes of samples).
template <typename RowFill>
std::string Png(std::uint32_t width, std::uint32_t height, unsigned char bitDepth, unsigned char colourType,
                std::size_t rowBytes, int level, RowFill fill) {
  return PngOfRows(width, height, bitDepth, colourType, false, level, [&](auto emit) {
    // One buffer serves all rows, with one byte more for the filter type. A fill that skips a byte
    // leaves the value of the row before in it.
    std::vector<unsigned char> row(rowBytes + 1);
    for (std::uint32_t y = 0; y < height; ++y) {
      row[0] = 0;  // filter type: none
      fill(y, row.data() + 1);
      emit(row.data(), row.size());
    }
  });
}

// Colour types of the PNG header: one grey sample a pixel, or four samples with alpha.
constexpr unsigned char kGrey = 0;
constexpr unsigned char kRgba = 6;

}  // namespace

std::string EncodedPicture(const char* format, int width, int height, int seed) {
  std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf(
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height), &g_object_unref);
  if (!pixbuf) throw std::runtime_error("gdk_pixbuf_new failed");
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  // Rows may be padded, so the step from one to the next can be more than width * 3.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + y * stride + x * 3;
      // The casts keep the low 8 bits: x = 60 with seed 0 gives 300, stored as 44. Seeds that
      // differ by 256 therefore give the same picture.
      p[0] = static_cast<guchar>(x * 5 + seed);
      p[1] = static_cast<guchar>(y * 3 + seed * 7);
      p[2] = static_cast<guchar>((x ^ y) + seed * 13);
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, format, &error, nullptr)) {
    // The message is copied before the error that owns it is freed.
    std::string message = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    throw std::runtime_error("cannot encode " + std::string(format) + ": " + message);
  }
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

// One byte a pixel, so 16 x 16 pixels make 16 * (16 + 1) = 272 bytes of rows, whatever the seed.
std::string StoredPng(int width, int height, int seed) {
  return Png(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 8, kGrey,
             static_cast<std::size_t>(width), Z_NO_COMPRESSION, [&](std::uint32_t y, unsigned char* row) {
               for (int x = 0; x < width; ++x) row[x] = static_cast<unsigned char>(seed + x + static_cast<int>(y));
             });
}

std::string FlatPng(std::uint32_t width, std::uint32_t height) {
  // The shade is y modulo 256, so row 256 is black again like row 0.
  return Png(width, height, 8, kGrey, width, Z_BEST_SPEED,
             [&](std::uint32_t y, unsigned char* row) { std::fill(row, row + width, static_cast<unsigned char>(y)); });
}

std::string DeepColourPng(std::uint32_t width, std::uint32_t height) {
  // Four samples of two bytes each: a row 100 pixels wide takes 800 bytes, and Png adds the filter
  // byte.
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 8;
  return Png(width, height, 16, kRgba, rowBytes, Z_NO_COMPRESSION, [&](std::uint32_t y, unsigned char* row) {
    for (std::size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<unsigned char>(i * 7 + y);
  });
}

std::string SlowPng(std::uint32_t width, std::uint32_t height) {
  constexpr std::size_t kBytesPerPixel = 8;
  // Adam7: the seven passes, each a sub-picture of every dx-th pixel from
  // x0 of every dy-th row from y0.
  struct Pass {
    std::uint32_t x0, y0, dx, dy;
  };
  constexpr Pass kPasses[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  return PngOfRows(width, height, 16, kRgba, true, Z_BEST_SPEED, [&](auto emit) {
    // Wide enough for the last pass, which takes every column; the other passes emit a shorter
    // front part of the same row. One value in all sample bytes makes every pixel alike.
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * kBytesPerPixel + 1, 0x5A);
    row[0] = 0;  // filter type: none
    for (const Pass& pass : kPasses) {
      // Rounds up, to count a step begun but not completed: with width 10, the pass from x0 = 4 in
      // steps of 8 has (10 - 4 + 7) / 8 = 1 column. The comparison keeps the unsigned subtraction
      // from wrapping when the picture is narrower than x0.
      const std::uint32_t columns = width > pass.x0 ? (width - pass.x0 + pass.dx - 1) / pass.dx : 0;
      const std::uint32_t rows = height > pass.y0 ? (height - pass.y0 + pass.dy - 1) / pass.dy : 0;
      // A pass without columns has no rows in the data, not even filter bytes; emitting them would
      // shift all that follows.
      if (columns == 0) continue;
      for (std::uint32_t y = 0; y < rows; ++y) emit(row.data(), columns * kBytesPerPixel + 1);
    }
  });
}

std::string PngClaiming(std::uint32_t width, std::uint32_t height) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  AppendBigEndian(header, width);
  AppendBigEndian(header, height);
  // The length is given because the string holds zero bytes, which would otherwise end it.
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, deflate, no filter, no interlace
  AppendChunk(png, "IHDR", header);
  // One row with its filter byte. The checksums are right, so only the amount of data contradicts
  // a height above 1.
  const std::string row(width + 1, '\0');
  DeflateWriter writer(Z_DEFAULT_COMPRESSION, 15);
  writer.Add(row);
  AppendChunk(png, "IDAT", writer.Finish());
  AppendChunk(png, "IEND", {});
  return png;
}

namespace {

// One grey component: the DC coefficient first at 1/1024 of its precision,
// then bit by bit, then each AC coefficient the same way.
std::vector<jpeg_scan_info> BitByBitScans(int count) {
  std::vector<jpeg_scan_info> scans;
  for (int coefficient = 0; coefficient < 64; ++coefficient) {
    // Eleven scans for each of 64 coefficients make the 704 that count may reach. Coefficient 0,
    // the DC one, comes first, so even the shortest list begins with it.
    for (int bit = 10; bit >= 0; --bit) {
      jpeg_scan_info scan{};
      scan.comps_in_scan = 1;
      scan.component_index[0] = 0;
      scan.Ss = coefficient;
      scan.Se = coefficient;
      // Ah names the bit position reached by the scan before, and 0 marks a coefficient's first
      // scan: bit 10 has Ah 0 and Al 10, bit 9 has Ah 10 and Al 9.
      scan.Ah = bit == 10 ? 0 : bit + 1;
      scan.Al = bit;
      scans.push_back(scan);
    }
  }
  if (count < 1 || count > static_cast<int>(scans.size())) throw std::invalid_argument("scan count");
  // Keeps the front of the list: a count of 12 sends the DC coefficient in full and the first AC
  // coefficient at its coarsest.
  scans.resize(static_cast<std::size_t>(count));
  return scans;
}

}  // namespace

std::string ProgressiveJpeg(int width, int height, int scans) {
  jpeg_compress_struct encoder{};
  jpeg_error_mgr errors{};
  // libjpeg's standard handler ends the process on a fatal error, so the calls below have no
  // result to check.
  encoder.err = jpeg_std_error(&errors);
  jpeg_create_compress(&encoder);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&encoder, &buffer, &size);
  encoder.image_width = static_cast<JDIMENSION>(width);
  encoder.image_height = static_cast<JDIMENSION>(height);
  encoder.input_components = 1;
  encoder.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, 90, TRUE);
  // Declared outside the branch because the encoder keeps only a pointer to the scans and reads
  // them until it finishes.
  std::vector<jpeg_scan_info> script;
  if (scans == 0) {
    jpeg_simple_progression(&encoder);
  } else {
    script = BitByBitScans(scans);
    encoder.scan_info = script.data();
    encoder.num_scans = scans;
  }
  jpeg_start_compress(&encoder, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width));
  // jpeg_write_scanlines moves next_scanline on, which ends the loop.
  while (encoder.next_scanline < encoder.image_height) {
    const auto y = static_cast<int>(encoder.next_scanline);
    for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] = static_cast<JSAMPLE>((x * 3 + y * 5) ^ (x * y));
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&encoder, rows, 1);
  }
  jpeg_finish_compress(&encoder);
  jpeg_destroy_compress(&encoder);
  // The buffer and size are final only after jpeg_finish_compress. libjpeg allocated the buffer
  // with malloc and leaves it to the caller, hence the free.
  std::string bytes(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

std::string TinyGif() {
  static const unsigned char gif[] = {'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01, 0x00, 0x80,
                                      0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04,
                                      0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                                      0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  // The size comes from the array, since the zero bytes in it would cut a C string short.
  return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
}

}  // namespace pixharbor::test
