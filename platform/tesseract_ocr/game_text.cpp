#include "tesseract_ocr/game_text.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace tesseract_ocr {

namespace {

// One connected part of the ink.
struct Part {
  int label = 0;
  cv::Rect box;
  int area = 0;
  bool glyph = false;  // shaped like a letter and set off against the ground
};

// A row of letters: its vertical extent and its letters.
struct Row {
  int top = 0, bottom = 0;
  std::vector<const Part*> letters;
};

// A run of letters in a row: close together and standing on one baseline, as the letters of words do (scattered
// bits of texture do neither). Its extent.
struct Run {
  int top = 0, bottom = 0, left = 0, right = 0;
  std::vector<int> heights;  // of its letters
  std::vector<int> labels;   // of its letters
  int h = 0;                 // the letter height of its size of text
};

// Pictures at least this tall are whole screens (or large parts of them) rather than areas drawn around some text:
// their letters can be far smaller than a thirtieth of the height, text of several sizes can stand on them, and
// their text stands in separate blocks.
constexpr int kScreenRows = 360;
// The smallest letters looked for on a screen.
constexpr int kScreenLetters = 7;

// The ink of one polarity: the parts of `ink` (255 where the pixel is ink) that look like the letters of text rows,
// as a mask, with the letters' median height; 0 letters when there is none.
struct Text {
  cv::Mat mask;
  int letters = 0;
  int height = 0;
  std::vector<cv::Rect> blocks;  // in reading order
  std::vector<cv::Rect> runs;    // each run of letters with the room its marks and descenders take
};

// The pictures the cleaning works in, kept from one call to the next on each thread: a reader cleans picture after
// picture of one size, and buffers made fresh each time cost page faults (a third of the cleaning's time) when the
// allocator hands their memory back between calls. Each is overwritten before it is read.
struct Workspace {
  // find_text's own, used by one call at a time
  cv::Mat labels, stats, centroids, near_ground, eroded, edge;
  // the masks of the Text values that live side by side
  cv::Mat dark_mask, light_mask, soft_mask;
  // soft_rows' own
  cv::Mat hi, lo, soft, soft_labels;
  // clean_game_text's own
  cv::Mat ignored, dark_ink, dark_ground, light_ink, light_ground, clean, around, inverted, kept_soft, soft_around,
      scaled;
};

Workspace& workspace() {
  thread_local Workspace w;
  return w;
}

// Pictures larger than this (a whole screen rather than an area) leave no buffers behind.
constexpr std::size_t kKeptPixels = std::size_t{1} << 20;

// Empties the workspace at the end of a call on a large picture.
struct ReleaseLarge {
  bool large = false;
  ~ReleaseLarge() {
    if (large) workspace() = Workspace{};
  }
};

// A run's letters with the room their marks (dots, commas, apostrophes) and descenders take, as the kept parts have it.
cv::Rect run_extent(const Run& r) {
  const int h = r.h;
  return cv::Rect(cv::Point(r.left - h / 2, r.top - h / 3), cv::Point(r.right + h / 2, r.bottom + h * 6 / 10));
}

// The runs grouped into blocks: runs whose extents are at most 1.2 letter heights (of the smaller text) apart across and down (the lines
// of a paragraph, the words of a line) share a block. Each block's extent holds its runs with the room the letters'
// marks and descenders take, as the kept parts have it.
std::vector<cv::Rect> group_blocks(const std::vector<Run>& runs, cv::Size size) {
  std::vector<std::size_t> root(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) root[i] = i;
  auto find = [&](std::size_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  };
  auto gap = [](int a0, int a1, int b0, int b1) { return std::max(0, std::max(a0, b0) - std::min(a1, b1)); };
  for (std::size_t i = 0; i < runs.size(); ++i)
    for (std::size_t j = i + 1; j < runs.size(); ++j) {
      const Run& a = runs[i];
      const Run& b = runs[j];
      const int h = std::min(a.h, b.h);
      if (gap(a.top, a.bottom, b.top, b.bottom) <= h * 6 / 5 && gap(a.left, a.right, b.left, b.right) <= h * 6 / 5)
        root[find(i)] = find(j);
    }
  std::vector<cv::Rect> blocks;
  std::vector<int> block_of(runs.size(), -1);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const cv::Rect extent = run_extent(runs[i]);
    int& b = block_of[find(i)];
    if (b < 0) {
      b = static_cast<int>(blocks.size());
      blocks.push_back(extent);
    } else {
      blocks[b] |= extent;
    }
  }
  for (cv::Rect& b : blocks) b &= cv::Rect(cv::Point(0, 0), size);
  std::sort(blocks.begin(), blocks.end(),
            [](const cv::Rect& a, const cv::Rect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  return blocks;
}

// The runs of letters among the glyphs when the text's letter height is `h`, and how many letters they hold.
std::vector<Run> find_runs(const std::vector<Part>& parts, const std::vector<char>& used, int h,
                           int* letters_in_runs) {
  // Rows: letters of about height h (0.6 to 1.7 times it) whose middles lie within the extent of the row's first
  // letter.
  std::vector<const Part*> letters;
  for (const Part& p : parts)
    if (p.glyph && !used[p.label] && p.box.height >= h * 6 / 10 && p.box.height <= h * 17 / 10)
      letters.push_back(&p);
  // By vertical middle, then position (a full order: the labelling's order does not matter).
  std::sort(letters.begin(), letters.end(), [](const Part* a, const Part* b) {
    const int ma = a->box.y + a->box.height / 2, mb = b->box.y + b->box.height / 2;
    if (ma != mb) return ma < mb;
    if (a->box.x != b->box.x) return a->box.x < b->box.x;
    return a->box.y < b->box.y;
  });
  std::vector<Row> rows;
  for (const Part* p : letters) {
    const int mid = p->box.y + p->box.height / 2;
    Row* row = nullptr;
    for (Row& r : rows) {
      if (mid > r.top && mid < r.bottom) {
        row = &r;
        break;
      }
    }
    if (row == nullptr) {
      rows.push_back(Row{p->box.y, p->box.y + p->box.height, {}});
      row = &rows.back();
    }
    row->letters.push_back(p);  // a row keeps the extent of the letter that started it
  }
  std::vector<Run> runs;
  *letters_in_runs = 0;
  for (Row& r : rows) {
    std::sort(r.letters.begin(), r.letters.end(), [](const Part* a, const Part* b) {
      return a->box.x != b->box.x ? a->box.x < b->box.x : a->box.y < b->box.y;
    });
    std::size_t start = 0;
    for (std::size_t i = 1; i <= r.letters.size(); ++i) {
      const bool split = i == r.letters.size() ||
                         r.letters[i]->box.x - (r.letters[i - 1]->box.x + r.letters[i - 1]->box.width) > h * 6 / 5;
      if (!split) continue;
      const std::size_t count = i - start;
      if (count >= 3) {
        std::vector<int> bottoms;
        for (std::size_t k = start; k < i; ++k) bottoms.push_back(r.letters[k]->box.y + r.letters[k]->box.height);
        std::vector<int> sorted = bottoms;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const int base = sorted[sorted.size() / 2];
        const std::size_t on_base = static_cast<std::size_t>(std::count_if(
            bottoms.begin(), bottoms.end(), [&](int b) { return std::abs(b - base) <= std::max(2, h / 5); }));
        if (on_base >= 3 && on_base * 10 >= count * 6) {
          Run run{1 << 30, -(1 << 30), r.letters[start]->box.x,
                  r.letters[i - 1]->box.x + r.letters[i - 1]->box.width, {}, {}};
          for (std::size_t k = start; k < i; ++k) {
            run.heights.push_back(r.letters[k]->box.height);
            run.labels.push_back(r.letters[k]->label);
            run.top = std::min(run.top, r.letters[k]->box.y);
            run.bottom = std::max(run.bottom, r.letters[k]->box.y + r.letters[k]->box.height);
          }
          runs.push_back(run);
          *letters_in_runs += static_cast<int>(count);
        }
      }
      start = i;
    }
  }
  return runs;
}

// `mask` is the buffer the result's mask is drawn into.
Text find_text(const cv::Mat& ink, const cv::Mat& ground, cv::Mat& mask) {
  Text out;
  Workspace& ws = workspace();
  cv::Mat& labels = ws.labels;
  const int n = cv::connectedComponentsWithStats(ink, labels, ws.stats, ws.centroids, 8, CV_32S);
  const cv::Mat& stats = ws.stats;
  if (n <= 1) return out;
  // Ink pixels within two pixels of the ground of the other polarity (an outline, a shadow or a plain background;
  // a soft edge of a pixel or two lies between them).
  cv::Mat& near_ground = ws.near_ground;
  cv::dilate(ground, near_ground, cv::Mat::ones(5, 5, CV_8U));
  cv::bitwise_and(near_ground, ink, near_ground);
  // Ink pixels on the edge of their part (next to anything that is not ink).
  cv::Mat& eroded = ws.eroded;
  cv::Mat& edge = ws.edge;
  cv::erode(ink, eroded, cv::Mat::ones(3, 3, CV_8U), {-1, -1}, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::subtract(ink, eroded, edge);
  std::vector<int> edge_px(n, 0), ground_px(n, 0);
  for (int y = 0; y < ink.rows; ++y) {
    const int* l = labels.ptr<int>(y);
    const uchar* e = edge.ptr<uchar>(y);
    const uchar* g = near_ground.ptr<uchar>(y);
    for (int x = 0; x < ink.cols; ++x) {
      if (l[x] == 0 || e[x] == 0) continue;
      ++edge_px[l[x]];
      if (g[x] != 0) ++ground_px[l[x]];
    }
  }

  std::vector<Part> parts;
  parts.reserve(n);
  // Letters take a thirtieth of an area drawn around text at least; not so on a screen, where the small print of a
  // phone or a menu stands 7 pixels high.
  const int min_height = ink.rows >= kScreenRows ? kScreenLetters : std::max(6, ink.rows / 30);
  for (int i = 1; i < n; ++i) {
    Part p;
    p.label = i;
    p.box = cv::Rect(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                     stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
    p.area = stats.at<int>(i, cv::CC_STAT_AREA);
    const double fill = double(p.area) / double(p.box.area());
    const double set_off = edge_px[i] > 0 ? double(ground_px[i]) / double(edge_px[i]) : 0.0;
    // Solid parts are bars (l, I, 1, !) or nothing; blocks of texture are solid too.
    const bool bar = p.box.height >= 2 * p.box.width;
    p.glyph = p.box.height >= min_height && p.box.height < ink.rows * 9 / 10 && p.box.width <= 3 * p.box.height &&
              fill >= 0.12 && (fill <= 0.92 || bar) && set_off >= 0.6;
    parts.push_back(p);
  }

  // The letter height: of the heights the glyphs have, the one whose rows hold the most letters standing in runs
  // (bits of texture and blobs of a scene come in every size; the letters of a line share one).
  std::vector<int> heights;
  for (const Part& p : parts)
    if (p.glyph) heights.push_back(p.box.height);
  if (heights.size() < 3) return out;
  std::sort(heights.begin(), heights.end());
  heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
  // The most common size of text first; on a screen, the other sizes after it from the letters left over.
  std::vector<char> used(n, 0);
  std::vector<Run> runs;
  int h = 0;
  const int sizes = ink.rows >= kScreenRows ? 4 : 1;
  for (int size = 0; size < sizes; ++size) {
    int best = 0;
    std::vector<Run> chosen;
    for (int candidate : heights) {
      int letters = 0;
      std::vector<Run> found = find_runs(parts, used, candidate, &letters);
      if (letters > best) {
        best = letters;
        chosen = std::move(found);
      }
    }
    // A line of text has a few letters at least; fewer are bits of a busy picture that happen to line up.
    if (best < 5) break;
    // The letter height: the upper quartile of the heights of the letters in the runs (the height of capitals and
    // tall letters, which most lines have enough of).
    std::vector<int> in_runs;
    for (const Run& r : chosen) in_runs.insert(in_runs.end(), r.heights.begin(), r.heights.end());
    std::nth_element(in_runs.begin(), in_runs.begin() + in_runs.size() * 3 / 4, in_runs.end());
    const int size_h = in_runs[in_runs.size() * 3 / 4];
    if (size == 0) h = size_h;
    for (Run& r : chosen) {
      r.h = size_h;
      for (int label : r.labels) used[label] = 1;
      runs.push_back(std::move(r));
    }
  }
  if (runs.empty()) return out;

  // Keep what lies in a run: letters, and smaller marks (dots, commas, apostrophes) inside or just beside it.
  mask.create(ink.size(), CV_8U);
  out.mask = mask;
  std::vector<uchar> keep(n, 0);
  for (Part& p : parts) {
    if (!p.glyph && (p.box.height < 2 || p.area < 3)) continue;
    for (const Run& r : runs) {
      const int rh = r.h;
      if (p.box.height > rh * 2 || p.box.width > 3 * rh) continue;
      // Descenders reach well below the letters of the run.
      const bool inside = p.box.y >= r.top - rh / 3 && p.box.y + p.box.height <= r.bottom + rh * 6 / 10 &&
                          p.box.x + p.box.width >= r.left - rh / 2 && p.box.x <= r.right + rh / 2;
      if (!inside) continue;
      // A mark that is no letter must still be set off against the ground like the letters are.
      if (!p.glyph) {
        const double set_off = edge_px[p.label] > 0 ? double(ground_px[p.label]) / double(edge_px[p.label]) : 0.0;
        if (set_off < 0.6 || p.box.height > rh) break;
      } else {
        ++out.letters;
      }
      keep[p.label] = 1;
      break;
    }
  }
  for (int y = 0; y < ink.rows; ++y) {
    const int* l = labels.ptr<int>(y);
    uchar* m = out.mask.ptr<uchar>(y);
    for (int x = 0; x < ink.cols; ++x) m[x] = keep[l[x]] ? 255 : 0;
  }
  out.height = h;
  for (const Run& r : runs) out.runs.push_back(run_extent(r) & cv::Rect(cv::Point(0, 0), ink.size()));
  // An area drawn around text is read as one block, as it always was; a screen block by block.
  if (ink.rows >= kScreenRows) out.blocks = group_blocks(runs, ink.size());
  return out;
}

// How far a pixel's 5 x 5 neighbourhood must step from ground to ink for the pixel to count as soft ink.
constexpr int kSoftStep = 80;

// The letters of the lines that the ink's cut broke apart, in the picture `up` whose ink is bright (the text's
// polarity). A thin stroke that lies across two pixels (text slanted by a fraction of a degree, or scaled) leaves both
// of them below the cut, and its letters fall into bits from which no row of letters is found. Such a letter still
// reaches the cut somewhere, and each of its soft pixels stands in the upper half of a clear step from the ground
// around it. So the soft ink is the ink of the cut (`strict`) together with every pixel brighter than the ground's cut
// that lies at or above the middle of its neighbourhood's darkest and brightest values, where those differ by
// kSoftStep at least; of it, the connected parts that hold ink of the cut. Text dim all over never reaches the cut
// and stays out, as before. Rows are looked for in it as in the ink of the cut, and only new ones are taken: runs
// among the rows of `extent` (within its top and bottom, and reaching into its columns: where the text already found
// stands; elsewhere soft ink is as likely a bright bit of the scene) that keep clear of `taken` (the letters found
// and the pixels around them). Their mask goes into `kept`; their extents are returned (none: `kept` is left as it
// was).
std::vector<cv::Rect> soft_rows(const cv::Mat& up, const cv::Mat& strict, const cv::Mat& ground, double ground_cut,
                                const cv::Rect& extent, const cv::Mat& taken, cv::Mat& kept) {
  std::vector<cv::Rect> rows;
  if (extent.empty()) return rows;
  Workspace& ws = workspace();
  cv::Mat& hi = ws.hi;
  cv::Mat& lo = ws.lo;
  cv::dilate(up, hi, cv::Mat::ones(5, 5, CV_8U));
  cv::erode(up, lo, cv::Mat::ones(5, 5, CV_8U));
  cv::Mat& soft = ws.soft;
  soft.create(up.size(), CV_8U);
  for (int y = 0; y < up.rows; ++y) {
    const uchar* u = up.ptr<uchar>(y);
    const uchar* a = hi.ptr<uchar>(y);
    const uchar* b = lo.ptr<uchar>(y);
    const uchar* st = strict.ptr<uchar>(y);
    uchar* o = soft.ptr<uchar>(y);
    for (int x = 0; x < up.cols; ++x) {
      const bool upper_half = 2 * int(u[x]) >= int(a[x]) + int(b[x]) && int(a[x]) - int(b[x]) >= kSoftStep &&
                              double(u[x]) > ground_cut;
      o[x] = st[x] != 0 || upper_half ? 255 : 0;
    }
  }
  // Only the parts that hold ink of the cut.
  cv::Mat& labels = ws.soft_labels;
  const int n = cv::connectedComponents(soft, labels, 8, CV_32S);
  std::vector<uchar> seeded(static_cast<std::size_t>(n), 0);
  for (int y = 0; y < up.rows; ++y) {
    const int* l = labels.ptr<int>(y);
    const uchar* st = strict.ptr<uchar>(y);
    for (int x = 0; x < up.cols; ++x)
      if (st[x] != 0) seeded[l[x]] = 1;
  }
  for (int y = 0; y < up.rows; ++y) {
    const int* l = labels.ptr<int>(y);
    uchar* o = soft.ptr<uchar>(y);
    for (int x = 0; x < up.cols; ++x)
      if (!seeded[l[x]]) o[x] = 0;
  }
  const Text found = find_text(soft, ground, ws.soft_mask);
  if (found.letters == 0) return rows;
  for (const cv::Rect& r : found.runs) {
    const bool among = r.y >= extent.y && r.br().y <= extent.br().y && r.x < extent.br().x && extent.x < r.br().x;
    if (!among || cv::countNonZero(taken(r)) > 0) continue;
    if (rows.empty()) {
      kept.create(up.size(), CV_8U);
      kept.setTo(0);
    }
    found.mask(r).copyTo(kept(r));
    rows.push_back(r);
  }
  return rows;
}

// Draws the ink of `mask` from `work` (ink dark) into `clean`: every pixel of `around` stretched from the ink's median
// (black) to the ground's cut `ground` (white).
void draw_dark_on_white(const cv::Mat& work, const cv::Mat& mask, const cv::Mat& around, double ground,
                        cv::Mat& clean) {
  // the ink's median from its histogram: the value at position count / 2 of the sorted ink values
  std::size_t histogram[256] = {};
  std::size_t count = 0;
  for (int y = 0; y < work.rows; ++y) {
    const uchar* g = work.ptr<uchar>(y);
    const uchar* m = mask.ptr<uchar>(y);
    for (int x = 0; x < work.cols; ++x) {
      if (m[x] != 0) {
        ++histogram[g[x]];
        ++count;
      }
    }
  }
  if (count == 0) return;
  int median = 0;
  for (std::size_t below = 0; median < 255 && below + histogram[median] <= count / 2; ++median) below += histogram[median];
  const double ink = std::min<double>(median, ground - 1.0);
  // each grey value's stretched value, worked out once
  uchar stretched[256];
  for (int v = 0; v < 256; ++v) {
    const double t = (double(v) - ink) / (ground - ink);
    stretched[v] = cv::saturate_cast<uchar>(255.0 * std::clamp(t, 0.0, 1.0));
  }
  for (int y = 0; y < work.rows; ++y) {
    const uchar* g = work.ptr<uchar>(y);
    const uchar* a = around.ptr<uchar>(y);
    uchar* c = clean.ptr<uchar>(y);
    for (int x = 0; x < work.cols; ++x) {
      if (a[x] != 0) c[x] = stretched[g[x]];
    }
  }
}

// The clean picture (`clean`, the text's letter height and blocks from `text`) into `out` as Tesseract reads it: small
// text scaled up to the model's letter height (at most four times), with a white margin.
void frame_for_reading(Workspace& ws, const cv::Mat& clean, const Text& text, GameTextPicture& out) {
  out.text_height = text.height;
  out.scale = std::clamp(double(kLetterHeight) / double(text.height), 1.0, 4.0);
  cv::Mat& scaled = ws.scaled;
  if (std::abs(out.scale - 1.0) < 0.05) {
    out.scale = 1.0;
    scaled = clean;
  } else {
    cv::resize(clean, scaled, cv::Size(), out.scale, out.scale, out.scale > 1.0 ? cv::INTER_CUBIC : cv::INTER_AREA);
  }
  out.margin = kLetterHeight / 2;
  // The framed picture is drawn straight into the result's bytes.
  const int framed_rows = scaled.rows + 2 * out.margin, framed_cols = scaled.cols + 2 * out.margin;
  out.grey.resize(static_cast<std::size_t>(framed_rows) * static_cast<std::size_t>(framed_cols));
  cv::Mat framed(framed_rows, framed_cols, CV_8U, out.grey.data());
  cv::copyMakeBorder(scaled, framed, out.margin, out.margin, out.margin, out.margin, cv::BORDER_CONSTANT,
                     cv::Scalar(255));
  if (framed.data != out.grey.data()) out.grey.assign(framed.data, framed.data + framed.total());
  out.width = static_cast<std::uint32_t>(framed.cols);
  out.height = static_cast<std::uint32_t>(framed.rows);
  for (const cv::Rect& b : text.blocks) {
    const int left = static_cast<int>(std::floor(b.x * out.scale)) + out.margin;
    const int top = static_cast<int>(std::floor(b.y * out.scale)) + out.margin;
    const int right = std::min(static_cast<int>(std::ceil(b.br().x * out.scale)) + out.margin, framed.cols);
    const int bottom = std::min(static_cast<int>(std::ceil(b.br().y * out.scale)) + out.margin, framed.rows);
    if (right > left && bottom > top) out.blocks.push_back({left, top, right - left, bottom - top});
  }
}

}  // namespace

GameTextPicture clean_game_text(const std::uint8_t* grey, std::uint32_t width, std::uint32_t height) {
  GameTextPicture out;
  clean_game_text(grey, width, height, out);
  return out;
}

void clean_game_text(const std::uint8_t* grey, std::uint32_t width, std::uint32_t height, GameTextPicture& out) {
  std::vector<std::uint8_t> kept = std::move(out.grey);
  kept.clear();
  out = GameTextPicture{};
  out.grey = std::move(kept);
  if (grey == nullptr || width < 4 || height < 4) return;
  const cv::Mat src(static_cast<int>(height), static_cast<int>(width), CV_8U, const_cast<std::uint8_t*>(grey));

  // The split between ink and ground of each polarity: Otsu's threshold, kept away from the middle grey that busy
  // pictures fill the histogram with, so that only pixels near the polarity's end count as ink.
  Workspace& ws = workspace();
  const ReleaseLarge release{src.total() > kKeptPixels};
  const double otsu = cv::threshold(src, ws.ignored, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  const double dark_cut = std::min(otsu, 100.0), light_cut = std::max(otsu, 155.0);
  cv::Mat& dark_ink = ws.dark_ink;
  cv::Mat& dark_ground = ws.dark_ground;
  cv::Mat& light_ink = ws.light_ink;
  cv::Mat& light_ground = ws.light_ground;
  cv::threshold(src, dark_ink, dark_cut, 255, cv::THRESH_BINARY_INV);
  cv::threshold(src, dark_ground, std::min(dark_cut + 60.0, 250.0), 255, cv::THRESH_BINARY);
  cv::threshold(src, light_ink, light_cut, 255, cv::THRESH_BINARY);
  cv::threshold(src, light_ground, std::max(light_cut - 60.0, 5.0), 255, cv::THRESH_BINARY_INV);
  Text dark = find_text(dark_ink, dark_ground, ws.dark_mask);
  Text light = find_text(light_ink, light_ground, ws.light_mask);
  const bool light_text = light.letters > dark.letters;
  Text& text = light_text ? light : dark;
  Text& other = light_text ? dark : light;
  if (text.letters == 0) return;
  const double dark_ground_cut = std::min(dark_cut + 60.0, 250.0);
  const double light_ground_cut = std::max(light_cut - 60.0, 5.0);

  // Dark letters on white, their soft edges kept: the letters and the two pixels around them are stretched from the
  // ink's median (black) to the ground's cut (white); everything else is white.
  cv::Mat& clean = ws.clean;
  clean.create(src.size(), CV_8U);
  clean.setTo(255);
  cv::Mat& around = ws.around;
  cv::dilate(text.mask, around, cv::Mat::ones(5, 5, CV_8U));
  // The picture with light and dark exchanged (255 - v), made once.
  bool inverted = false;
  auto inverse = [&]() -> const cv::Mat& {
    if (!inverted) {
      cv::bitwise_not(src, ws.inverted);
      inverted = true;
    }
    return ws.inverted;
  };
  draw_dark_on_white(light_text ? inverse() : src, text.mask, around,
                     light_text ? 255.0 - light_ground_cut : dark_ground_cut, clean);

  // Lines of the text that the cut broke apart, where the text found stands: drawn the same way, stretched from
  // their own ink's median, so that their soft strokes come out as dark as the other lines.
  cv::Rect extent;
  for (const cv::Rect& r : text.runs) extent = extent.empty() ? r : (extent | r);
  cv::Mat& soft = ws.kept_soft;
  const std::vector<cv::Rect> soft_lines =
      soft_rows(light_text ? src : inverse(), light_text ? light_ink : dark_ink, light_text ? light_ground : dark_ground,
                light_text ? light_ground_cut : 255.0 - dark_ground_cut, extent, around, soft);
  if (!soft_lines.empty()) {
    cv::Mat& soft_around = ws.soft_around;
    cv::dilate(soft, soft_around, cv::Mat::ones(5, 5, CV_8U));
    soft_around.setTo(0, around);
    draw_dark_on_white(light_text ? inverse() : src, soft, soft_around,
                       light_text ? 255.0 - light_ground_cut : dark_ground_cut, clean);
    around.setTo(255, soft_around);
    if (src.rows >= kScreenRows) {
      text.blocks.insert(text.blocks.end(), soft_lines.begin(), soft_lines.end());
      std::sort(text.blocks.begin(), text.blocks.end(),
                [](const cv::Rect& a, const cv::Rect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    }
  }

  // A screen may hold text of both polarities (dark words on light bubbles, white words on dark or coloured ones):
  // the other polarity's blocks that stand clear of the chosen text are drawn dark on white as well. Where they
  // touch the chosen text they are its outline or shadow and stay out.
  if (src.rows >= kScreenRows && other.letters > 0) {
    cv::Mat mask = cv::Mat::zeros(src.size(), CV_8U);
    for (const cv::Rect& b : other.blocks) {
      if (cv::countNonZero(around(b)) > 0) continue;
      other.mask(b).copyTo(mask(b));
      text.blocks.push_back(b);
    }
    if (cv::countNonZero(mask) > 0) {
      cv::Mat other_around;
      cv::dilate(mask, other_around, cv::Mat::ones(5, 5, CV_8U));
      other_around.setTo(0, around);
      draw_dark_on_white(light_text ? src : inverse(), mask, other_around,
                         light_text ? dark_ground_cut : 255.0 - light_ground_cut, clean);
      std::sort(text.blocks.begin(), text.blocks.end(),
                [](const cv::Rect& a, const cv::Rect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    }
  }

  frame_for_reading(ws, ws.clean, text, out);
}

}  // namespace tesseract_ocr
