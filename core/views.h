// The two eyes' views of a picture and its depth map, each pixel moved by half its
// disparity to either side, and what is shown of them: a red-cyan anaglyph or the two side
// by side. Rows are independent: a ViewPlan is shared, each thread has a ViewRow of its own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace core {

enum class ViewKind {
  kAnaglyph,  // one picture for red (left eye) and cyan (right eye) glasses
  kPair,      // left view left, right view right: for looking through the page
  kCross,     // right view left: for crossed eyes
};

struct ViewPlan {
  ViewKind kind = ViewKind::kAnaglyph;
  std::uint32_t width = 0;     // the photo's and the depth map's
  double nearDisparity = 8.0;  // the near plane's (depth 65535) shift between the eyes;
                               // the far plane (depth 0) does not move

  // The columns of an output row: the width, or twice it for the pairs.
  std::uint32_t OutputWidth() const { return kind == ViewKind::kAnaglyph ? width : 2 * width; }
};

class ViewRow {
 public:
  explicit ViewRow(const ViewPlan& plan);
  // A row of the photo (3 * width RGB bytes) and its depths (width 16-bit values) into
  // 3 * OutputWidth() RGB bytes.
  void Build(const std::uint8_t* rgb, const std::uint16_t* depth, std::uint8_t* out);

  // One eye's view of the row into 3 * width bytes: each pixel moved by half its disparity,
  // right for the left eye and left for the right one (a near point is seen crossed), the
  // nearer where two land on one place, and the places none lands on filled from the
  // farther neighbour.
  void Eye(bool leftEye, const std::uint8_t* rgb, const std::uint16_t* depth, std::uint8_t* out);

 private:
  ViewPlan plan_;
  std::vector<float> colour_;   // 3 a place: the colour landed there
  std::vector<float> nearest_;  // the depth landed there, -1: none
  std::vector<std::uint8_t> left_, right_;
};

}  // namespace core
