// Encoders of the four content codings over zlib, libbrotlienc and libzstd.
#include "content_coding.h"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <stdexcept>

namespace pixharbor::test {

struct DeflateWriter::Stream {
  z_stream zlib{};
};

DeflateWriter::DeflateWriter(int level, int windowBits) : stream_(std::make_unique<Stream>()) {
  if (deflateInit2(&stream_->zlib, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
}

DeflateWriter::~DeflateWriter() { deflateEnd(&stream_->zlib); }

void DeflateWriter::Pump(int flush) {
  z_stream& zlib = stream_->zlib;
  char out[1 << 16];
  int status = Z_OK;
  do {
    zlib.next_out = reinterpret_cast<Bytef*>(out);
    zlib.avail_out = sizeof out;
    status = deflate(&zlib, flush);
    if (status == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
    packed_.append(out, sizeof out - zlib.avail_out);
  } while (zlib.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
}

void DeflateWriter::Add(std::string_view plain) {
  stream_->zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream_->zlib.avail_in = static_cast<uInt>(plain.size());
  Pump(Z_NO_FLUSH);
}

std::string DeflateWriter::Finish() {
  stream_->zlib.next_in = nullptr;
  stream_->zlib.avail_in = 0;
  Pump(Z_FINISH);
  return std::move(packed_);
}

namespace {

// One piece of plain bytes at the best compression, as a server that packs
// its files ahead would send them.
std::string Zlib(std::string_view plain, int windowBits) {
  DeflateWriter writer(Z_BEST_COMPRESSION, windowBits);
  writer.Add(plain);
  return writer.Finish();
}

}  // namespace

const char* CodingName(Coding coding) {
  switch (coding) {
    case Coding::Gzip:
      return "gzip";
    case Coding::Deflate:
      return "deflate";
    case Coding::Brotli:
      return "br";
    case Coding::Zstd:
      return "zstd";
  }
  return "?";
}

std::vector<Coding> AllCodings() { return {Coding::Gzip, Coding::Deflate, Coding::Brotli, Coding::Zstd}; }

std::string Encode(Coding coding, std::string_view plain) {
  switch (coding) {
    case Coding::Gzip:
      return Zlib(plain, 16 + 15);
    case Coding::Deflate:
      return Zlib(plain, 15);
    case Coding::Brotli: {
      // Goes in as the room available and comes back as the bytes written, hence the resize after
      // the call.
      std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
      std::string packed(size, '\0');
      if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                 reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                 reinterpret_cast<std::uint8_t*>(packed.data())))
        throw std::runtime_error("BrotliEncoderCompress failed");
      packed.resize(size);
      return packed;
    }
    case Coding::Zstd: {
      std::string packed(ZSTD_compressBound(plain.size()), '\0');
      const std::size_t size = ZSTD_compress(packed.data(), packed.size(), plain.data(), plain.size(), 3);
      // The return value is either a length or an error code in the same type, so it must be
      // checked before it is used as a size.
      if (ZSTD_isError(size)) throw std::runtime_error("ZSTD_compress failed");
      packed.resize(size);
      return packed;
    }
  }
  throw std::runtime_error("unknown coding");
}

std::string ZstdOfHeadAndZeros(std::string_view head, std::uint64_t zeros) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  if (context == nullptr) throw std::runtime_error("ZSTD_createCCtx failed");
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
  // The whole plain size in the frame header, as a server would send it.
  ZSTD_CCtx_setPledgedSrcSize(context, head.size() + zeros);
  // One block of 1 MiB is fed again and again, so memory use does not grow with the number of
  // zeros.
  const std::string chunkOfZeros(1 << 20, '\0');
  std::string packed;
  std::string out(ZSTD_CStreamOutSize(), '\0');
  // Feeds one piece through the encoder and appends what comes out. One call may fill the output
  // buffer before it is done, so it loops: while continuing, until the input is used up; at the
  // end, until the encoder reports nothing left to flush.
  auto feed = [&](std::string_view piece, ZSTD_EndDirective mode) {
    ZSTD_inBuffer in{piece.data(), piece.size(), 0};
    for (;;) {
      ZSTD_outBuffer o{out.data(), out.size(), 0};
      const std::size_t left = ZSTD_compressStream2(context, &o, &in, mode);
      if (ZSTD_isError(left)) throw std::runtime_error("ZSTD_compressStream2 failed");
      // Only the first o.pos bytes were written by this call; the rest of the buffer is left from
      // earlier rounds.
      packed.append(out.data(), o.pos);
      if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) break;
    }
  };
  feed(head, ZSTD_e_continue);
  // For (64 << 20) - 5 zeros this makes 63 full blocks and a last one of 1,048,571 bytes.
  for (std::uint64_t left = zeros; left > 0;) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunkOfZeros.size()));
    feed(std::string_view(chunkOfZeros.data(), piece), ZSTD_e_continue);
    left -= piece;
  }
  // Ending with no input flushes what the encoder still holds and closes the frame. The bytes fed
  // by then must equal the pledged size, or zstd reports an error here.
  feed({}, ZSTD_e_end);
  ZSTD_freeCCtx(context);
  return packed;
}

}  // namespace pixharbor::test
