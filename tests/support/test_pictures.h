// Pictures made for the download tests: real files of the common formats,
// PNG files whose size depends only on their dimensions, and PNG files of
// any announced size.
#pragma once

#include <cstdint>
#include <string>

namespace pixharbor::test {

// A picture of `width` x `height` encoded by gdk-pixbuf in `format` ("png",
// "jpeg", "bmp"); `seed` varies the pixels.
std::string EncodedPicture(const char* format, int width, int height, int seed = 0);

// An 8-bit grey PNG, its pixels (seed + x + y) modulo 256 and its data
// stored without compression: two such pictures of one size have the same
// length but other bytes when their seeds differ.
std::string StoredPng(int width, int height, int seed);

// A valid 8-bit grey PNG of any size with every row of one shade, small
// enough to hold in memory even for hundreds of megapixels.
std::string FlatPng(std::uint32_t width, std::uint32_t height);

// A 16-bit RGBA PNG stored without compression: about 8 bytes per pixel,
// the largest body a picture of a given size comes in.
std::string DeepColourPng(std::uint32_t width, std::uint32_t height);

// An interlaced 16-bit RGBA PNG of one colour: a few MB even for hundreds
// of megapixels, but decoding it works through 8 bytes a pixel in seven
// passes, which takes seconds at 256 MP.
std::string SlowPng(std::uint32_t width, std::uint32_t height);

// A PNG whose header claims `width` x `height` grey pixels, followed by the
// data of a single row: a decoder that believed the header would ask for the
// whole picture's memory first.
std::string PngClaiming(std::uint32_t width, std::uint32_t height);

// A progressive 8-bit grey JPEG written by libjpeg, its pixels varying
// with x and y.  With `scans` 0 it has libjpeg's own progression (6 scans);
// otherwise exactly `scans` scans (at most 704), sending the coefficients
// one by one and bit by bit.
std::string ProgressiveJpeg(int width, int height, int scans = 0);

// A GIF of one pixel.
std::string TinyGif();

}  // namespace pixharbor::test
