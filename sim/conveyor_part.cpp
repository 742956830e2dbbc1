// Geometry of the conveyor scene. The holes are drawn with the same calls into
// the picture and into the measuring mask, so what is measured is what is seen.
#include "sim/conveyor_part.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace sim {
namespace {

// Doubles, so that dividing a picture's integer size by them in scaleOf keeps the fraction.
constexpr double kReferenceWidth = 640;
constexpr double kReferenceHeight = 480;
// Grey levels of the picture, from 0 black to 255 white. The measuring mask uses none of them.
constexpr int kBelt = 62;
constexpr int kSlat = 50;
constexpr int kRail = 118;
constexpr int kShadow = 30;
constexpr int kPlate = 188;
constexpr int kPlateEdge = 150;
constexpr int kHole = 34;

// The offset turns with the part, because onPart rotates it before adding the centre.
struct Hole {
  double x, y;  // from the part's centre, reference pixels
  double radius;
};

// A positive angle turns the part clockwise on screen, since y grows downwards.
struct PartPose {
  double cx, cy;  // reference pixels
  double angle;   // degrees
  Hole holes[kPartBlobs];
};

// Depends on nothing but the cycle, so drawing and measuring get the same part without sharing
// state. Cycle 10 gives centre (238, 238), angle 0 and radii 16, 13 and 22.5. With the different
// periods, the whole pose repeats after 1260 cycles.
PartPose poseOf(uint64_t cycle) {
  PartPose pose;
  // The conveyor carries each part a little further; the pattern repeats after 9.
  pose.cx = 210 + 28 * static_cast<double>(cycle % 9);
  // The remainder is converted before 2 is subtracted; as an unsigned number it would wrap below
  // zero.
  pose.cy = 250 + 6 * (static_cast<double>(cycle % 5) - 2);
  pose.angle = static_cast<double>(cycle % 7) * 1.5 - 4.5;
  const double wobble[kPartBlobs] = {static_cast<double>(cycle % 5), static_cast<double>(cycle % 3),
                                     static_cast<double>(cycle % 4)};
  // The radii reach at most 20, 14 and 23.25. The two closest centres are about 92 apart, so the
  // holes stay separate blobs at reference size.
  pose.holes[0] = {-78, -30, 16 + wobble[0]};
  pose.holes[1] = {10, 38, 12 + wobble[1]};
  pose.holes[2] = {80, -22, 21 + wobble[2] * 0.75};
  return pose;
}

// Width and height scale separately, so a picture that is not 4:3 shows a stretched scene with
// elliptical holes. At 320 x 240 both factors are 0.5.
struct Scale {
  double x, y;
  cv::Point at(double rx, double ry) const {
    return {static_cast<int>(std::lround(rx * x)), static_cast<int>(std::lround(ry * y))};
  }
  cv::Size axes(double r) const {
    // At least 1, so that a shape in a tiny picture does not shrink to a zero radius.
    return {std::max(1, static_cast<int>(std::lround(r * x))),
            std::max(1, static_cast<int>(std::lround(r * y)))};
  }
};

Scale scaleOf(const cv::Mat& image) {
  return {image.cols / kReferenceWidth, image.rows / kReferenceHeight};
}

// A point of the part, given from its centre, in reference pixels.
cv::Point2d onPart(const PartPose& pose, double dx, double dy) {
  const double a = pose.angle * CV_PI / 180;
  return {pose.cx + dx * std::cos(a) - dy * std::sin(a),
          pose.cy + dx * std::sin(a) + dy * std::cos(a)};
}

void drawHoles(cv::Mat& image, const PartPose& pose, int value) {
  const Scale scale = scaleOf(image);
  for (const Hole& hole : pose.holes) {
    const cv::Point2d c = onPart(pose, hole.x, hole.y);
    // LINE_8 draws without smoothing, so the mask holds only 0 and 255 and covers the very pixels
    // painted in a picture of the same size.
    cv::ellipse(image, scale.at(c.x, c.y), scale.axes(hole.radius), 0, 0, 360, cv::Scalar(value),
                cv::FILLED, cv::LINE_8);
  }
}

// `grow` widens the half sizes of 130 and 88. `shift` is added after the rotation, so a shadow
// falls to the lower right whatever the part's angle.
std::vector<cv::Point> plateOutline(const PartPose& pose, const Scale& scale, double grow,
                                    double shift) {
  // A plate with cut corners.
  const double w = 130 + grow, h = 88 + grow, cut = 22;
  // The corners go round the plate in order, because fillPoly joins neighbouring points; another
  // order would make the outline cross itself.
  const double corners[][2] = {{-w + cut, -h}, {w - cut, -h}, {w, -h + cut}, {w, h - cut},
                               {w - cut, h},   {-w + cut, h}, {-w, h - cut}, {-w, -h + cut}};
  std::vector<cv::Point> outline;
  for (const auto& corner : corners) {
    const cv::Point2d p = onPart(pose, corner[0], corner[1]);
    outline.push_back(scale.at(p.x + shift, p.y + shift));
  }
  return outline;
}

}  // namespace

// Later shapes cover earlier ones, so the order is belt, slats, rails, shadow, plate and holes.
void drawConveyorPart(cv::Mat& grey, uint64_t cycle) {
  const Scale scale = scaleOf(grey);
  grey.setTo(cv::Scalar(kBelt));
  // Belt slats that move along with the parts.
  const int offset = static_cast<int>((cycle % 8) * 6);
  // Starts one pitch of 48 to the left so that slats enter at that edge. In cycle 3 the offset is
  // 18 and slats stand at -30, 18, 66 and onwards.
  for (int x = offset - 48; x < kReferenceWidth; x += 48) {
    cv::rectangle(grey, scale.at(x, 40), scale.at(x + 6, 440), cv::Scalar(kSlat), cv::FILLED);
  }
  // Side rails with their bolts.
  cv::rectangle(grey, scale.at(0, 0), scale.at(kReferenceWidth, 40), cv::Scalar(kRail), cv::FILLED);
  cv::rectangle(grey, scale.at(0, 440), scale.at(kReferenceWidth, kReferenceHeight),
                cv::Scalar(kRail), cv::FILLED);
  for (int x = 40; x < kReferenceWidth; x += 120) {
    cv::circle(grey, scale.at(x, 20), scale.axes(5).width, cv::Scalar(80), cv::FILLED);
    cv::circle(grey, scale.at(x, 460), scale.axes(5).width, cv::Scalar(80), cv::FILLED);
  }

  const PartPose pose = poseOf(cycle);
  const std::vector<std::vector<cv::Point>> shadow = {plateOutline(pose, scale, 0, 8)};
  cv::fillPoly(grey, shadow, cv::Scalar(kShadow), cv::LINE_AA);
  const std::vector<std::vector<cv::Point>> plate = {plateOutline(pose, scale, 0, 0)};
  cv::fillPoly(grey, plate, cv::Scalar(kPlate), cv::LINE_AA);
  cv::polylines(grey, plate, true, cv::Scalar(kPlateEdge), std::max(1, scale.axes(2).width),
                cv::LINE_AA);
  // Drawn last and with nothing over them, or the visible holes would differ from the measured
  // ones.
  drawHoles(grey, pose, kHole);
}

BlobMeasurement measureBlobs(int32_t width, int32_t height, uint64_t cycle) {
  BlobMeasurement measurement;
  measurement.mask = cv::Mat::zeros(height, width, CV_8UC1);
  drawHoles(measurement.mask, poseOf(cycle), 255);
  cv::Mat labels, stats, centroids;
  const int count =
      cv::connectedComponentsWithStats(measurement.mask, labels, stats, centroids, 8, CV_32S);
  // Label 0 is the background and is skipped.
  for (int label = 1; label < count; ++label) {
    Blob blob;
    blob.area = stats.at<int32_t>(label, cv::CC_STAT_AREA);
    blob.box = {
        stats.at<int32_t>(label, cv::CC_STAT_LEFT), stats.at<int32_t>(label, cv::CC_STAT_TOP),
        stats.at<int32_t>(label, cv::CC_STAT_WIDTH), stats.at<int32_t>(label, cv::CC_STAT_HEIGHT)};
    // OpenCV stores centroids as doubles and the statistics as 32-bit integers; the types given to
    // at<> must match.
    blob.centre = {centroids.at<double>(label, 0), centroids.at<double>(label, 1)};
    measurement.total_area += blob.area;
    measurement.blobs.push_back(blob);
  }
  // Labels do not come in left-to-right order, so the blobs are sorted by centre.
  std::sort(measurement.blobs.begin(), measurement.blobs.end(),
            [](const Blob& a, const Blob& b) { return a.centre.x < b.centre.x; });
  return measurement;
}

// Returns a string literal, which the caller must not free.
const char* verdictOf(int32_t blob_count) { return blob_count == kPartBlobs ? "OK" : "NG"; }

}  // namespace sim
