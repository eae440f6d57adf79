#pragma once
// Load-time folding of the detection and recognition graphs. Both models follow every convolution with a scale and
// a shift by single learnt numbers, write hard-swish as four separate steps (add 3, clip to 0..6, multiply, divide
// by 6), and scale and shift again before the next convolution; the runtime fuses none of it, so most of a run went
// into passes over whole feature maps. The folds below compute the same function (to float rounding):
//   - Conv(W, b) -> Mul(s) / Add(t)       => Conv(s W, s b + t);
//   - Add(x, 3) -> Clip(0, 6) -> Mul(x, .) -> Div(6)  => Mul(x, HardSigmoid(x; 1/6, 0.5));
//   - Mul(s) -> Add(t) -> Conv(W, b)      => Conv(s W, b + t sum W) when the convolution pads nothing,
//                                            else a per-channel 1 x 1 Conv adding t / s -> Conv(s W, b) (zero
//                                            padding stays zero; the runtime keeps that in its blocked layout).
// Only single-number float constants of Constant nodes take part; anything else is left as it stands.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ocr_paddle {

struct FoldedGraph {
  std::string bytes;      // the model with the folds made (ONNX, as the runtime reads it)
  std::size_t folds = 0;  // how many folds were made
};

// The model of `onnx` with its graph folded; none when nothing could be folded, or when the bytes hold something this
// reading does not follow (sub-graphs, a malformed message): the caller then loads the model as it is.
std::optional<FoldedGraph> fold_graph(std::span<const std::uint8_t> onnx);

}  // namespace ocr_paddle
