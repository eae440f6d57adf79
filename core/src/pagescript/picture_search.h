// The picture store of a runtime and the search for a stored picture in a rectangle of the frame: pictures come in as
// base64 file bytes under the SHA-256 of those bytes, kept as grey values; the search scores every k-th window at one
// or more scales by normalised cross-correlation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pagescript/host.h"
#include "pagescript/records.h"
#include "shared/captured_frame.h"

namespace pagescript {

inline constexpr std::size_t kMaxStoredPictures = 256;
inline constexpr std::uint32_t kMaxPictureSide = 512;
inline constexpr std::size_t kMaxPictureText = 2097152;

// Stores the picture of the base64 text (white space around it allowed) once: its key, or the empty text when the
// text is not a picture within 512 x 512 or the store is full.
std::string add_picture(PictureStore& store, std::string_view base64);

// The stored picture under the key, or null.
std::shared_ptr<const GreyPicture> stored_picture(PictureStore& store, std::string_view key);

// The grey values 0.3 R + 0.6 G + 0.1 B of an area of the frame, row by row.
std::vector<float> grey_area(const capture::CapturedFrame& frame, std::uint32_t x0, std::uint32_t y0,
                             std::uint32_t w, std::uint32_t h);

// The scales between 0.1 and 4 in their order; the single scale 1 when none are given.
std::vector<double> valid_scales(const std::vector<double>& scales);

// The picture at w x h by nearest neighbour.
std::vector<float> resample_template(const GreyPicture& picture, std::uint32_t w, std::uint32_t h);

// The search step for a w x h template in an aw x ah area: about 30,000,000 multiply-adds, at least `least` and 1.
std::uint32_t search_step(std::uint32_t aw, std::uint32_t ah, std::uint32_t w, std::uint32_t h, std::uint32_t least);

// The best match as {"h","score","w","x","y"} in frame pixels, or none.
std::optional<std::string> find_picture(const capture::CapturedFrame& frame, const PxRect& rect,
                                        const FindOpts& opts, const GreyPicture& picture);

}  // namespace pagescript
