// Drawing of the live images: the camera's grey view first, then its sensor
// noise, then the coloured overlays an inspection screen puts on top.
#include "sim/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <string>

#include "bridge/packet.h"
#include "sim/code128.h"
#include "sim/conveyor_part.h"
#include "sim/frames.h"

namespace sim {
namespace {

constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
// Colours are in blue, green, red order, as OpenCV stores them.
const cv::Scalar kWhite(255, 255, 255);
const cv::Scalar kBlack(0, 0, 0);
const cv::Scalar kOutline(0, 230, 255);  // yellow
const cv::Scalar kFound(40, 200, 40);    // green
const cv::Scalar kPanel(48, 44, 40);
const cv::Scalar kOkBanner(60, 150, 40);
const cv::Scalar kNgBanner(40, 40, 200);
// The two ints are grey levels for the one-channel camera view, drawn before it is turned into
// colour.
constexpr int kInk = 24;  // bars and print on a label
constexpr int kLabelPaper = 232;

// Adds normally distributed noise with mean 0 in place. A sigma of 0 or less leaves the image
// untouched.
void addNoise(cv::Mat& image, double sigma, const PictureRequest& request) {
  if (sigma <= 0) return;
  // Seeded by the source and the cycle: the same frame twice is the same frame.
  const uint64_t seed = (static_cast<uint64_t>(static_cast<uint32_t>(request.flow)) << 40) ^
                        (static_cast<uint64_t>(static_cast<uint32_t>(request.node)) << 20) ^
                        (request.readings.cycle * 0x9E3779B97F4A7C15ULL) ^ 0x5DEECE66DULL;
  // Flow, node and cycle all enter the seed, so sources differ within one cycle. The casts through
  // uint32_t keep a negative number from filling the upper bits with ones.
  cv::RNG rng(seed);
  // Signed 16-bit values hold negative noise and sums outside 0 to 255. The channel count follows
  // the image, so a colour image gets separate noise in each channel.
  cv::Mat noise(image.size(), CV_MAKETYPE(CV_16S, image.channels()));
  rng.fill(noise, cv::RNG::NORMAL, 0, sigma);
  cv::Mat sum;
  image.convertTo(sum, CV_16S);
  sum += noise;
  // The conversion saturates: 250 + 10 becomes 255 instead of wrapping round to a dark 4.
  sum.convertTo(image, CV_8U);
}

// Font scale for text about `fraction` of the picture's height tall.
double fontScale(const cv::Mat& image, double fraction) {
  // 480 rows and a fraction of 0.05 give 24 / 22, about 1.09. The floor of 0.25 takes over below
  // 5.5 pixels, so text in small pictures takes up more than its fraction.
  return std::max(0.25, image.rows * fraction / 22.0);
}

// Strokes grow with the text: scale 1.09 gives 1.74, rounded to 2. Small scales would round to 0,
// so 1 is the least.
int thicknessFor(double scale) { return std::max(1, static_cast<int>(std::lround(scale * 1.6))); }

// Text whose baseline starts at `origin`, on a filled box when `box` is given.
void putText(cv::Mat& image, const std::string& text, cv::Point origin, double scale,
             const cv::Scalar& colour, const cv::Scalar* box = nullptr) {
  const int thickness = thicknessFor(scale);
  if (box != nullptr) {
    int baseline = 0;
    // Measured with the font, scale and thickness used for drawing; otherwise the box would not
    // fit the text.
    const cv::Size size = cv::getTextSize(text, kFont, scale, thickness, &baseline);
    const int pad = std::max(1, size.height / 4);
    // The origin is on the baseline, so the text rises by its height above it, and the part below
    // the baseline is added at the bottom.
    cv::rectangle(image, cv::Point(origin.x - pad, origin.y - size.height - pad),
                  cv::Point(origin.x + size.width + pad, origin.y + baseline), *box, cv::FILLED);
  }
  cv::putText(image, text, origin, kFont, scale, colour, thickness, cv::LINE_AA);
}

void putCentred(cv::Mat& image, const std::string& text, int centre_y, double scale,
                const cv::Scalar& colour) {
  int baseline = 0;
  const cv::Size size = cv::getTextSize(text, kFont, scale, thicknessFor(scale), &baseline);
  // Drawing starts at the baseline, so half the text height is added to put its middle on
  // centre_y. Text wider than the image gets a negative x and is cut at both sides.
  putText(image, text, cv::Point((image.cols - size.width) / 2, centre_y + size.height / 2), scale,
          colour);
}

void stamp(cv::Mat& image, const PictureRequest& request) {
  const std::string text = "F" + std::to_string(request.flow) + " N" +
                           std::to_string(request.node) + " #" +
                           bridge::decimalText(request.readings.cycle);
  // 480 rows give a scale of 0.5; below 288 rows the floor of 0.3 applies.
  const double scale = std::max(0.3, image.rows / 960.0);
  const int margin = std::max(2, image.rows / 120);
  int baseline = 0;
  const cv::Size size = cv::getTextSize(text, kFont, scale, thicknessFor(scale), &baseline);
  putText(image, text, cv::Point(margin + 1, margin + size.height + 1), scale, kWhite, &kBlack);
}

// The widths alternate between bar and gap, beginning with a bar, and are counted in modules of
// `module` pixels. With a module of 2, widths 2 and 1 paint x to x + 3, and the next bar starts at
// x + 6.
void drawBars(cv::Mat& grey, const std::vector<int32_t>& widths, int x, int top, int bottom,
              int module) {
  bool bar = true;
  for (int32_t width : widths) {
    if (bar) {
      // cv::rectangle paints both corners, hence the - 1; without it each bar would take a pixel
      // from the gap after it.
      cv::rectangle(grey, cv::Point(x, top), cv::Point(x + width * module - 1, bottom),
                    cv::Scalar(kInk), cv::FILLED);
    }
    x += width * module;
    bar = !bar;
  }
}

// Noise goes on while the picture is still grey, so the three colour channels stay equal. Overlays
// belong after this call, where the noise no longer reaches them.
cv::Mat cameraPicture(const PictureRequest& request,
                      void (*draw)(cv::Mat&, const PictureRequest&)) {
  // The Mat starts with undefined pixels, so `draw` has to cover the whole area.
  cv::Mat grey(request.height, request.width, CV_8UC1);
  draw(grey, request);
  addNoise(grey, request.noise, request);
  cv::Mat bgr;
  cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
  return bgr;
}

// Gives drawConveyorPart the signature that cameraPicture expects.
void drawPart(cv::Mat& grey, const PictureRequest& request) {
  drawConveyorPart(grey, request.readings.cycle);
}

cv::Mat blobsPicture(const PictureRequest& request) {
  cv::Mat image = cameraPicture(request, drawPart);
  // The measurement takes the size and the cycle, not the image, so sensor noise cannot change
  // boxes, count or area.
  const BlobMeasurement measured =
      measureBlobs(request.width, request.height, request.readings.cycle);
  const int pad = std::max(2, request.width / 160);
  const double scale = fontScale(image, 0.045);
  for (size_t i = 0; i < measured.blobs.size(); ++i) {
    const cv::Rect box = measured.blobs[i].box;
    // Both corners are painted, so the far edge is one less than start plus width: a box at 100,
    // 20 wide, with a pad of 4 gets an outline from 96 to 123.
    cv::rectangle(image, cv::Point(box.x - pad, box.y - pad),
                  cv::Point(box.x + box.width - 1 + pad, box.y + box.height - 1 + pad), kOutline,
                  std::max(1, pad / 2));
    putText(image, std::to_string(i + 1), cv::Point(box.x - pad, box.y - 2 * pad), scale, kOutline);
  }
  const std::string summary = "Blobs: " + std::to_string(measured.blobs.size()) +
                              "  Area: " + std::to_string(measured.total_area) + " px";
  putText(image, summary,
          cv::Point(std::max(2, request.width / 40), request.height - request.height / 30 - 2),
          fontScale(image, 0.05), kFound, &kBlack);
  stamp(image, request);
  // Last, so nothing drawn above hides a blob pixel: the fill is what was measured.
  image.setTo(kBlobFill, measured.mask);
  return image;
}

// A drawn panel rather than a camera view, so the request's noise is not applied.
cv::Mat resultPicture(const PictureRequest& request) {
  cv::Mat image(request.height, request.width, CV_8UC3, kPanel);
  const FlowReadings& readings = request.readings;
  // Any verdict other than exactly "OK" gets the kNgBanner colour.
  const bool ok = readings.verdict == "OK";
  const int w = request.width, h = request.height;
  // Percentages multiply before they divide, since 6 / 100 alone is 0 in integers; 640 * 6 / 100
  // is 38.
  cv::rectangle(image, cv::Point(w * 6 / 100, h * 12 / 100), cv::Point(w * 94 / 100, h * 62 / 100),
                ok ? kOkBanner : kNgBanner, cv::FILLED);
  // 37 is midway between the banner's edges at 12 and 62 percent, so the verdict sits in its
  // middle.
  putCentred(image, readings.verdict, h * 37 / 100, fontScale(image, 0.3), kWhite);
  putCentred(image, "#" + bridge::decimalText(readings.cycle), h * 76 / 100, fontScale(image, 0.11),
             kWhite);
  putCentred(
      image,
      std::to_string(readings.blob_count) + " blobs  " + std::to_string(readings.blob_area) + " px",
      h * 91 / 100, fontScale(image, 0.06), cv::Scalar(200, 200, 200));
  stamp(image, request);
  return image;
}

void drawLabel(cv::Mat& grey, const PictureRequest& request) {
  const int w = grey.cols, h = grey.rows;
  grey.setTo(cv::Scalar(70));
  // The box rides past the camera, a little further each cycle.
  const int shift = static_cast<int>(request.readings.cycle % 7) * w / 50 - 3 * w / 50;
  // The shift is at most about 6 percent of the width, so edges at 8 and 92 percent stay inside
  // the picture.
  cv::rectangle(grey, cv::Point(w * 8 / 100 + shift, h * 6 / 100),
                cv::Point(w * 92 / 100 + shift, h * 94 / 100), cv::Scalar(150), cv::FILLED);
  cv::rectangle(grey, cv::Point(w * 46 / 100 + shift, h * 6 / 100),
                cv::Point(w * 54 / 100 + shift, h * 94 / 100), cv::Scalar(168), cv::FILLED);

  const std::vector<int32_t> widths = code128Widths(request.readings.code);
  // The label needs the blank quiet zone on both sides of the bars, so it counts twice.
  const int modules = code128Modules(request.readings.code) + 2 * kCode128QuietModules;
  // A module is a whole number of pixels, which keeps the bar widths in exact proportion. At a
  // width of 640 there are 473 pixels: 143 modules would get 3 each, a label of 429. With too few
  // pixels the module stays 1 and the label outgrows its share.
  const int module = std::max(1, (w * 74 / 100) / modules);
  const int label_w = modules * module, label_h = h * 52 / 100;
  const int left = (w - label_w) / 2 + shift, top = h * 24 / 100;
  cv::rectangle(grey, cv::Point(left, top), cv::Point(left + label_w - 1, top + label_h - 1),
                cv::Scalar(kLabelPaper), cv::FILLED);
  const double scale = fontScale(grey, 0.05);
  cv::putText(grey, "LUMETRA PARTS",
              cv::Point(left + kCode128QuietModules * module, top + label_h / 6), kFont, scale,
              cv::Scalar(kInk), thicknessFor(scale), cv::LINE_AA);
  // The bars fill the middle half of the label's height, leaving a quarter above and below for the
  // print, and start at the same x as both lines of text.
  drawBars(grey, widths, left + kCode128QuietModules * module, top + label_h / 4,
           top + label_h * 3 / 4, module);
  cv::putText(grey, request.readings.code,
              cv::Point(left + kCode128QuietModules * module, top + label_h * 93 / 100), kFont,
              scale, cv::Scalar(kInk), thicknessFor(scale), cv::LINE_AA);
}

// A close view of the bars on plain label paper. It has no shift, so barcodePicture can work out
// their place from the size and the code.
void drawReaderView(cv::Mat& grey, const PictureRequest& request) {
  grey.setTo(cv::Scalar(kLabelPaper));
  const std::vector<int32_t> widths = code128Widths(request.readings.code);
  const int modules = code128Modules(request.readings.code);
  const int module = std::max(1, (grey.cols * 84 / 100) / (modules + 2 * kCode128QuietModules));
  const int left = (grey.cols - modules * module) / 2;
  drawBars(grey, widths, left, grey.rows * 22 / 100, grey.rows * 64 / 100, module);
}

cv::Mat barcodePicture(const PictureRequest& request) {
  cv::Mat image = cameraPicture(request, drawReaderView);
  const int modules = code128Modules(request.readings.code);
  // Must match the module size in drawReaderView, or the frame no longer fits the bars.
  const int module = std::max(1, (request.width * 84 / 100) / (modules + 2 * kCode128QuietModules));
  // The bars' left edge moved out by one quiet zone, so the frame encloses the blank margins too.
  const int left = (request.width - modules * module) / 2 - kCode128QuietModules * module;
  const int right = left + (modules + 2 * kCode128QuietModules) * module;
  // The bars run from 22 to 64 percent of the height, so 17 and 69 leave 5 percent on either side.
  cv::rectangle(image, cv::Point(left, request.height * 17 / 100),
                cv::Point(right, request.height * 69 / 100), kFound,
                std::max(1, request.height / 120));
  putCentred(image, "Code 128: " + request.readings.code, request.height * 82 / 100,
             fontScale(image, 0.06), cv::Scalar(0, 120, 0));
  stamp(image, request);
  return image;
}

cv::Mat cardPicture(const PictureRequest& request) {
  std::vector<uint8_t> pixels = renderFrame(request.flow, request.node, request.width,
                                            request.height, request.readings.cycle);
  // Borrows the buffer in `pixels`. The conversion below writes to a Mat with memory of its own,
  // which can be returned after the buffer is gone.
  cv::Mat bgra(request.height, request.width, CV_8UC4, pixels.data());
  cv::Mat bgr;
  cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
  // The card is already in colour with its text drawn, so here the noise also covers the text and
  // tints the pixels.
  addNoise(bgr, request.noise, request);
  return bgr;
}

cv::Mat pictureOf(const PictureRequest& request) {
  switch (request.picture) {
    case Picture::part: {
      cv::Mat image = cameraPicture(request, drawPart);
      // Stamped after the noise, so the text stays sharp.
      stamp(image, request);
      return image;
    }
    case Picture::blobs:
      return blobsPicture(request);
    case Picture::result:
      return resultPicture(request);
    case Picture::label: {
      cv::Mat image = cameraPicture(request, drawLabel);
      stamp(image, request);
      return image;
    }
    case Picture::barcode:
      return barcodePicture(request);
    case Picture::card:
      // The card shares the return below the switch, which also serves a value that matches no
      // case.
      break;
  }
  return cardPicture(request);
}

}  // namespace

// The marker pixel is set after noise and overlays, so neither can alter it. Its blue byte is the
// cycle times 8, modulo 256, and repeats after 32 cycles: cycles 1 and 33 both give 8.
std::vector<uint8_t> drawPicture(const PictureRequest& request) {
  if (request.width < 1 || request.width > bridge::kMaxFrameSide || request.height < 1 ||
      request.height > bridge::kMaxFrameSide) {
    // Refused before any image is allocated; callers must expect an empty buffer.
    return {};
  }
  const cv::Mat bgr = pictureOf(request);
  std::vector<uint8_t> pixels(static_cast<size_t>(request.width) * request.height * 4);
  cv::Mat bgra(request.height, request.width, CV_8UC4, pixels.data());
  // The target already has the right size and type, so OpenCV writes straight into `pixels`
  // instead of allocating, and sets alpha to 255.
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  // The marker pixel: readers tell cycles apart from the first bytes alone.
  pixels[0] = static_cast<uint8_t>(request.readings.cycle * 8);
  pixels[1] = 0;
  // Unsigned arithmetic wraps without undefined behaviour for large or negative numbers. Flow 1
  // and node 2 give 80 + 48 = 128.
  pixels[2] = static_cast<uint8_t>(static_cast<uint32_t>(request.flow) * 80u +
                                   static_cast<uint32_t>(request.node) * 24u);
  pixels[3] = 255;
  return pixels;
}

}  // namespace sim
