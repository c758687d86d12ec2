// WebP reading through libwebp: lossy and lossless pictures with or without alpha, and the first
// frame of an animation (as shown on its canvas). An ICCP chunk converts the pixels to sRGB.
// libwebp reports failures by status codes and never prints.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <vector>

#include "colour.h"
#include "image/image.h"
#include "image_internal.h"

namespace kestrum {
namespace {

using image_detail::setError;
using image_detail::startsAs;

// Maps a libwebp status to the message shown to the user. Every code not named below, a bitstream
// error among them, reads as a corrupt file.
std::string statusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory while decoding WebP";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "truncated WebP data";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported WebP feature";
    default:
      return "corrupt WebP file";
  }
}

// These deleters let std::unique_ptr release libwebp's demuxer and animation decoder on every
// return path, the early error returns included.
struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The first frame of an animation, composed on the canvas as a viewer shows it.
bool decodeFirstFrame(const uint8_t* data, size_t size, Image& image, std::string* error) {
  // WebPAnimDecoderOptionsInit checks that the headers and the linked library agree on the ABI
  // version. A false result means they do not.
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) {
    setError(error, "unsupported WebP library version");
    return false;
  }
  // RGBA with no extra threads, so the canvas has the same 4-byte-per-pixel layout as image.pixels
  // and can be copied whole below.
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  WebPData whole{data, size};
  std::unique_ptr<WebPAnimDecoder, AnimDeleter> decoder(WebPAnimDecoderNew(&whole, &options));
  WebPAnimInfo info{};
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) {
    setError(error, "corrupt WebP animation");
    return false;
  }
  // image was sized from the bitstream header, and the memcpy below reads image.pixels.size()
  // bytes out of the canvas. The canvas must therefore match that size exactly.
  if (int64_t(info.canvas_width) != image.width || int64_t(info.canvas_height) != image.height) {
    setError(error, "corrupt WebP animation: canvas size differs from the header");
    return false;
  }
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  // The first GetNext call yields the canvas with frame one composed on it. The canvas belongs to
  // the decoder and is freed with it, so it is copied out before returning.
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas) {
    setError(error, "corrupt WebP animation: its first frame cannot be decoded");
    return false;
  }
  std::memcpy(image.pixels.data(), canvas, image.pixels.size());
  return true;
}

}  // namespace

namespace image_detail {

HeaderResult webpHeaderSize(const uint8_t* data, size_t size, int64_t* width, int64_t* height,
                            std::string* error) {
  if (!startsAs(ImageFormat::Webp, data, size, "not a WebP file", error)) return HeaderResult::Bad;
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(data, size, &features);
  // Only NOT_ENOUGH_DATA asks the caller for more bytes. Every other non-OK status is a final
  // refusal.
  if (status == VP8_STATUS_NOT_ENOUGH_DATA) return HeaderResult::NeedMore;
  if (status != VP8_STATUS_OK) {
    setError(error, statusText(status));
    return HeaderResult::Bad;
  }
  *width = features.width;
  *height = features.height;
  return HeaderResult::Ok;
}

}  // namespace image_detail

std::optional<Image> decodeWebp(const uint8_t* data, size_t size, std::string* error) {
  if (!startsAs(ImageFormat::Webp, data, size, "not a WebP file", error)) return std::nullopt;
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(data, size, &features);
  if (status != VP8_STATUS_OK) {
    setError(error, statusText(status));
    return std::nullopt;
  }
  // Sizes are refused before allocation, so an outsized header allocates nothing.
  if (!image_detail::checkSize(features.width, features.height, error)) return std::nullopt;

  Image image;
  if (!image_detail::allocatePixels(image, features.width, features.height, error)) {
    return std::nullopt;
  }
  // has_alpha comes from the file's header. The decoded buffer is RGBA whether or not the picture
  // has alpha.
  image.hasAlpha = features.has_alpha != 0;
  if (features.has_animation) {
    if (!decodeFirstFrame(data, size, image, error)) return std::nullopt;
  } else {
    // Rows are packed: the stride is width * 4 with no padding, matching the buffer allocatePixels
    // made.
    const size_t stride = size_t(image.width) * 4;
    // The simple call reports failure without a reason, so the reason is found below.
    if (!WebPDecodeRGBAInto(data, size, image.pixels.data(), image.pixels.size(), int(stride))) {
      // Decode again through the advanced call only to learn why.
      WebPDecoderConfig config;
      // Starts as a bitstream error, so a failing config init still yields a message.
      VP8StatusCode why = VP8_STATUS_BITSTREAM_ERROR;
      if (WebPInitDecoderConfig(&config)) {
        config.output.colorspace = MODE_RGBA;
        // With external memory, libwebp writes into image.pixels instead of allocating its own
        // buffer.
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = image.pixels.data();
        config.output.u.RGBA.stride = int(stride);
        config.output.u.RGBA.size = image.pixels.size();
        why = WebPDecode(data, size, &config);
        WebPFreeDecBuffer(&config.output);
        // If this second attempt succeeds after the first failed, the failure still stands and is
        // reported as a bitstream error.
        if (why == VP8_STATUS_OK) why = VP8_STATUS_BITSTREAM_ERROR;
      }
      setError(error, statusText(why));
      return std::nullopt;
    }
  }

  // An extended file may carry an ICC profile in its own chunk.
  WebPData whole{data, size};
  // A file that cannot be demuxed keeps its decoded pixels without colour conversion; this is not
  // an error.
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&whole));
  WebPChunkIterator chunk;
  // The ICCP flag in the format flags says a profile chunk exists. Chunk numbering starts at 1.
  if (demux && (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) &&
      WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
    auto colour = image_detail::transformFor(chunk.chunk.bytes, chunk.chunk.size,
                                             image_detail::PixelLayout::Rgba8);
    // The iterator is released once the profile has been handed to transformFor, before the pixels
    // are converted.
    WebPDemuxReleaseChunkIterator(&chunk);
    // A profile for which transformFor yields nothing leaves the pixels unconverted and raises no
    // error.
    if (colour) {
      // Each row is converted in place: the source and the destination are the same pointer.
      for (int y = 0; y < image.height; ++y) {
        uint8_t* row = image.pixel(0, y);
        colour->toRgba(row, row, image.width);
      }
    }
  }
  return image;
}

}  // namespace kestrum
