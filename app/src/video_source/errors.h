// The error texts of the video-file source.
#pragma once

#include <string>
#include <system_error>

namespace video_source {

// "no picture in this video: {}" with the error's system message.
inline std::string no_picture_error(const std::error_code& e) { return "no picture in this video: " + e.message(); }

}  // namespace video_source
