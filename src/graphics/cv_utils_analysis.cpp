// Raster analysis of page images: dominant and background colours, text painted out of a
// background, ruling lines, and where the ink of OCR text really lies.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "graphics/colour_clusters.h"
#include "graphics/cv_utils.h"

namespace quarnel::utils {

using olvan::common::Color;
using olvan::common::Line;
using olvan::common::Point;
using olvan::common::Rect;
using olvan::common::TextSpan;

namespace {

// Fixed state of OpenCV's generator for the dominant-colour clustering.
constexpr uint64_t kMainColorRngState = 0x5DEECE66DULL;

// A single-channel input comes back as a header over the same pixels, not a copy, so callers must
// write their results to another matrix; both callers here do.
cv::Mat to_grey(const cv::Mat& image) {
    cv::Mat grey;
    if (image.channels() == 3) {
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    } else if (image.channels() == 4) {
        cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
    } else {
        grey = image;
    }
    return grey;
}

// A three-channel input is returned sharing its pixels with the caller's matrix, which is why
// get_main_color clones the result before working on it.
cv::Mat to_bgr(const cv::Mat& image) {
    cv::Mat bgr;
    if (image.channels() == 1) {
        cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR);
    } else if (image.channels() == 4) {
        cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
    } else {
        bgr = image;
    }
    return bgr;
}

// Horizontal and vertical rule masks of an image: the runs of its adaptive-threshold ink at
// least 1/30 of the image's width (height) long.
void extract_rule_masks(const cv::Mat& image, cv::Mat& horizontal, cv::Mat& vertical) {
    const cv::Mat grey = to_grey(image);
    // Inverting makes dark rules bright, so the threshold below can mark them as foreground.
    cv::Mat inverted = ~grey;
    cv::Mat bw;
    // With the constant -2 a pixel counts as ink when its inverted value is more than 2 above the
    // mean of its 15x15 neighbourhood. A flat area equals its own mean and stays empty.
    cv::adaptiveThreshold(inverted, bw, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 15, -2);
    // An image 1200 pixels wide asks for runs of 40 pixels. Below 60 pixels the quotient is under
    // 2 and the element shrinks to one pixel, so the opening removes nothing and the whole ink
    // passes as rule mask.
    int h_len = bw.cols / 30;
    if (h_len < 2) h_len = 1;
    int v_len = bw.rows / 30;
    if (v_len < 2) v_len = 1;
    const cv::Mat h_element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(h_len, 1));
    const cv::Mat v_element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, v_len));
    // Erosion drops the runs shorter than the element, and dilation with the same element grows
    // the survivors back to about their old length. The vertical pass repeats this on the
    // untouched ink, so a crossing can appear in both masks.
    cv::erode(bw, horizontal, h_element);
    cv::dilate(horizontal, horizontal, h_element);
    cv::erode(bw, vertical, v_element);
    cv::dilate(vertical, vertical, v_element);
}

// Clears the components that cross the whole mask (a rule through the region) when they are
// thinner than the largest ordinary component, then, when `seed` is not empty, the components
// whose box misses `seed`. Clearing whole components leaves the others as they were, so one
// labelling serves both.
void keep_seeded_components_without_rules(cv::Mat& mask, const cv::Rect& seed) {
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    // Label 0 is the background, so a count of one means there is no ink to judge.
    if (n <= 1) return;
    int max_h = -1;
    int max_w = -1;
    std::vector<int> kind(static_cast<std::size_t>(n), 0);  // 1 horizontal, 2 vertical crossing
    for (int i = 1; i < n; ++i) {
        const int x = stats.at<int>(i, cv::CC_STAT_LEFT);
        const int y = stats.at<int>(i, cv::CC_STAT_TOP);
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH);
        const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        // A crossing component must span the mask from edge to edge and be longer than it is
        // thick. One that fills a square mask is neither kind and counts as ordinary.
        if (x == 0 && w == mask.cols && h < w) {
            kind[static_cast<std::size_t>(i)] = 1;
        } else if (y == 0 && h == mask.rows && w < h) {
            kind[static_cast<std::size_t>(i)] = 2;
        } else {
            // The largest height and width come from ordinary components alone; a crossing rule
            // would otherwise raise the limit it is measured against.
            max_h = std::max(max_h, h);
            max_w = std::max(max_w, w);
        }
    }
    std::vector<uint8_t> clear(static_cast<std::size_t>(n), 0);
    bool any = false;
    // When all the ink crosses the mask there is no ordinary component to compare with, and
    // nothing is cleared here. A lone dash that fills its cell therefore survives this step.
    if (max_h >= 0) {
        for (int i = 1; i < n; ++i) {
            const int w = stats.at<int>(i, cv::CC_STAT_WIDTH);
            const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
            const int k = kind[static_cast<std::size_t>(i)];
            // In a mask 40 wide, a 40x3 bar beside a glyph 18 high is cleared because 3 < 18,
            // while a 40x20 bar stays because it is thicker than that glyph.
            if ((k == 1 && h < max_h) || (k == 2 && w < max_w)) {
                clear[static_cast<std::size_t>(i)] = 1;
                any = true;
            }
        }
    }
    if (seed.width >= 1 && seed.height >= 1) {
        for (int i = 1; i < n; ++i) {
            const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                               stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
            // The test uses bounding boxes, so a component is kept when its box shares a pixel
            // with the seed even if none of its ink does.
            if (!clear[static_cast<std::size_t>(i)] && (box & seed).empty()) {
                clear[static_cast<std::size_t>(i)] = 1;
                any = true;
            }
        }
    }
    if (!any) return;
    // The labels describe the mask as it was on entry, so one pass clears both kinds of component.
    // Entry 0 of `clear` is never set, so background pixels are left alone.
    for (int y = 0; y < mask.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        uint8_t* m = mask.ptr<uint8_t>(y);
        for (int x = 0; x < mask.cols; ++x) {
            if (clear[static_cast<std::size_t>(l[x])]) m[x] = 0;
        }
    }
}

// Besides the depth this checks the channel count, which pixel_bgr relies on when it reads one
// byte or three per pixel.
bool supported_depth(const cv::Mat& m) {
    return !m.empty() && m.depth() == CV_8U && (m.channels() == 1 || m.channels() == 3 || m.channels() == 4);
}

// Null, tab, line breaks, space and the ideographic space are expected to leave no ink, so they
// are neither counted nor measured.
bool visible_ocr_glyph(int32_t u) { return u != 0 && u != 0x09 && u != 0x0A && u != 0x0D && u != 0x20 && u != 0x3000; }

// Either sign marks a span as OCR text, but the measuring loops also require a non-zero line id,
// because the results are keyed by it.
bool ocr_span(const TextSpan& span) { return span.is_ocr || span.ocr_line_id != 0; }

// Pixel (B, G, R) of a 1-, 3- or 4-channel matrix.
void pixel_bgr(const cv::Mat& m, int x, int y, int out[3]) {
    // There is no bounds check: x and y must lie inside the matrix. The fourth channel of a BGRA
    // pixel is ignored.
    const uint8_t* p = m.ptr<uint8_t>(y) + static_cast<std::ptrdiff_t>(x) * m.channels();
    if (m.channels() == 1) {
        out[0] = out[1] = out[2] = p[0];
    } else {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
    }
}

// The ink strength of a pixel whose channels differ from the background by squares summing to
// `squares` (at most 3 * 255 * 255): their root mean square, rounded. Looked up in a table, as
// every pixel of every glyph cell asks for it.
uint8_t ink_strength(int squares) {
    static constexpr int kMost = 3 * 255 * 255;
    // Built once, on first use, and only read afterwards; the initialisation of a function's
    // static is thread-safe in C++. Squares of 300 give sqrt(300 / 3) = 10, and the largest sum,
    // 195075, gives 255.
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(kMost + 1);
        for (int q = 0; q <= kMost; ++q) {
            t[static_cast<std::size_t>(q)] =
                static_cast<uint8_t>(std::clamp<long>(std::lround(std::sqrt(q / 3.0)), 0, 255));
        }
        return t;
    }();
    return table[static_cast<std::size_t>(std::clamp(squares, 0, kMost))];
}

}  // namespace

namespace {

// Results of the dominant-colour clustering by the pixels they came from. The clustering starts
// its generator from a fixed state, so its result is a function of the pixels alone: table cells
// of one size and fill (the common case, cut from the rule raster) give the same pixels again
// and again. A uniform crop is known by its colour and pixel count; any other by its pixels,
// kept for the comparison within a small budget.
class MainColorMemo {
public:
    // The returned pointer leads into `entries_` and holds only until the next keep(), so the
    // caller has to copy the colour at once.
    const Color* find(const cv::Mat& bgr, bool uniform) {
        const uint64_t key = key_of(bgr, uniform);
        for (Entry& e : entries_) {
            // Comparing rows times columns lets a uniform 10x20 crop answer for a 20x10 one of the
            // same colour, as both give the clustering the same samples.
            if (e.key != key || e.uniform != uniform || e.rows * e.cols != bgr.rows * bgr.cols) continue;
            // The key only narrows the search; shape and bytes are compared as well, so two crops
            // with colliding hashes cannot be given each other's colour.
            if (!uniform && (e.rows != bgr.rows || e.cols != bgr.cols || !same_pixels(e.pixels, bgr))) continue;
            if (uniform && !std::equal(e.pixels.begin(), e.pixels.end(), bgr.ptr<uint8_t>(0))) continue;
            // A hit renews the entry's place in the eviction order, which is why looking something
            // up changes the memo.
            e.used = ++clock_;
            return &e.result;
        }
        return nullptr;
    }

    // Adds without looking for an equal entry, so it should follow a find() that returned null;
    // otherwise duplicates use up the budget.
    void keep(const cv::Mat& bgr, bool uniform, const Color& result) {
        Entry e;
        e.key = key_of(bgr, uniform);
        e.uniform = uniform;
        e.rows = bgr.rows;
        e.cols = bgr.cols;
        e.result = result;
        e.used = ++clock_;
        const std::size_t row_bytes = static_cast<std::size_t>(bgr.cols) * 3;
        if (uniform) {
            e.pixels.assign(bgr.ptr<uint8_t>(0), bgr.ptr<uint8_t>(0) + 3);
        } else {
            // One crop may take at most a quarter of the budget, 1 MiB. A 500x500 crop needs
            // 750,000 bytes and is kept; a 600x600 one needs 1,080,000 and is clustered anew each
            // time.
            if (row_bytes * static_cast<std::size_t>(bgr.rows) > kBudget / 4) return;
            e.pixels.reserve(row_bytes * static_cast<std::size_t>(bgr.rows));
            for (int y = 0; y < bgr.rows; ++y)
                e.pixels.insert(e.pixels.end(), bgr.ptr<uint8_t>(y), bgr.ptr<uint8_t>(y) + row_bytes);
        }
        // The size has to be added before the entry is moved into the vector, since the move takes
        // its pixels away.
        bytes_ += e.pixels.size();
        entries_.push_back(std::move(e));
        // Evicts the least recently used entries until both limits hold. The new entry has the
        // highest clock value and at most a quarter of the budget, so it is not the one to go.
        while (entries_.size() > kEntries || bytes_ > kBudget) {
            auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                           [](const Entry& a, const Entry& b) { return a.used < b.used; });
            // The bytes are subtracted first because erasing invalidates `oldest`.
            bytes_ -= oldest->pixels.size();
            entries_.erase(oldest);
        }
    }

private:
    static constexpr std::size_t kEntries = 64;
    static constexpr std::size_t kBudget = std::size_t{4} << 20;

    struct Entry {
        uint64_t key = 0;
        bool uniform = false;
        int rows = 0, cols = 0;
        std::vector<uint8_t> pixels;  // the crop's BGR rows, or the one colour of a uniform crop
        Color result;
        // Value of `clock_` when the entry was stored or last found; the smallest is evicted
        // first.
        uint64_t used = 0;
    };

    // For a uniform crop only the first pixel is hashed. The size is not mixed in, so one colour
    // in different sizes shares a key and find() tells them apart by pixel count.
    static uint64_t key_of(const cv::Mat& bgr, bool uniform) {
        uint64_t h = 1469598103934665603ULL;  // FNV-1a
        auto mix = [&h](uint8_t v) {
            h ^= v;
            h *= 1099511628211ULL;
        };
        const std::size_t row_bytes = static_cast<std::size_t>(bgr.cols) * 3;
        const int rows = uniform ? 1 : bgr.rows;
        for (int y = 0; y < rows; ++y) {
            const uint8_t* p = bgr.ptr<uint8_t>(y);
            for (std::size_t i = 0; i < (uniform ? 3 : row_bytes); ++i) mix(p[i]);
        }
        return h;
    }

    // The caller must have matched rows and columns already, or the comparison would run past the
    // end of `kept`. Going row by row also copes with matrices whose rows are padded.
    static bool same_pixels(const std::vector<uint8_t>& kept, const cv::Mat& bgr) {
        const std::size_t row_bytes = static_cast<std::size_t>(bgr.cols) * 3;
        for (int y = 0; y < bgr.rows; ++y) {
            if (!std::equal(bgr.ptr<uint8_t>(y), bgr.ptr<uint8_t>(y) + row_bytes,
                            kept.begin() + static_cast<std::ptrdiff_t>(row_bytes * static_cast<std::size_t>(y)))) {
                return false;
            }
        }
        return true;
    }

    std::vector<Entry> entries_;
    // Sum of the pixel bytes held by `entries_`; keep() has to update it with each insertion and
    // eviction for the budget to hold.
    std::size_t bytes_ = 0;
    uint64_t clock_ = 0;
};

// Needs a non-empty matrix of three 8-bit channels. It stops at the first pixel that differs, so a
// varied crop usually costs little here.
bool is_uniform_bgr(const cv::Mat& bgr) {
    const uint8_t* first = bgr.ptr<uint8_t>(0);
    for (int y = 0; y < bgr.rows; ++y) {
        const uint8_t* p = bgr.ptr<uint8_t>(y);
        for (int x = 0; x < bgr.cols; ++x) {
            if (p[3 * x] != first[0] || p[3 * x + 1] != first[1] || p[3 * x + 2] != first[2]) return false;
        }
    }
    return true;
}

// Declared here because get_main_color calls it before its definition; unnamed namespaces within
// one source file are the same namespace.
Color main_color_by_clustering(const cv::Mat& work);

}  // namespace

Color QelCVUtils::get_main_color(const cv::Mat& image) {
    if (image.empty()) return Color{0, 0, 0, 255};
    const cv::Mat work = to_bgr(image).clone();
    // The memo and the uniformity test read three bytes per pixel, so a matrix of any other type
    // has to go round them.
    if (work.type() != CV_8UC3) return main_color_by_clustering(work);
    // One memo per thread: find() and keep() both change it, and this way they need no lock.
    thread_local MainColorMemo memo;
    const bool uniform = is_uniform_bgr(work);
    if (const Color* known = memo.find(work, uniform)) return *known;
    const Color result = main_color_by_clustering(work);
    memo.keep(work, uniform, result);
    return result;
}

namespace {

Color main_color_by_clustering(const cv::Mat& work) {
    cv::Mat hsv;
    cv::cvtColor(work, hsv, cv::COLOR_BGR2HSV);
    const int n = hsv.rows * hsv.cols;
    // One row per pixel with hue, saturation and value as floats, so the distance between two
    // colours is measured in HSV.
    cv::Mat samples(n, 3, CV_32F);
    int row = 0;
    for (int y = 0; y < hsv.rows; ++y) {
        const uint8_t* p = hsv.ptr<uint8_t>(y);
        for (int x = 0; x < hsv.cols; ++x, ++row) {
            float* s = samples.ptr<float>(row);
            s[0] = p[3 * x];
            s[1] = p[3 * x + 1];
            s[2] = p[3 * x + 2];
        }
    }
    // There cannot be more clusters than samples, so a crop of two pixels gets two.
    const int k = std::min(n, 4);
    cv::Mat labels, centers;
    if (n == 1) {
        // One pixel is its own cluster.
        const auto& px = hsv.at<cv::Vec3b>(0, 0);
        cv::Mat bgr;
        cv::cvtColor(cv::Mat(1, 1, CV_8UC3, cv::Scalar(px[0], px[1], px[2])), bgr, cv::COLOR_HSV2BGR);
        const auto& out = bgr.at<cv::Vec3b>(0, 0);
        return Color{out[2], out[1], out[0], 255};
    }
    // This generator belongs to the calling thread and may be in use by the host program. Its
    // state is put back on both the normal and the throwing path, so the host's random sequence
    // does not change, while the fixed state makes equal pixels give equal clusters.
    cv::RNG& rng = cv::theRNG();
    const uint64_t saved = rng.state;
    rng.state = kMainColorRngState;
    try {
        // A crop holds a few colours many times over: the clustering measures each colour once.
        cluster_repeated_samples(samples, k, cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10, 1.0),
                                 k, labels, centers);
    } catch (...) {
        rng.state = saved;
        throw;
    }
    rng.state = saved;

    std::vector<int> counts(static_cast<std::size_t>(k), 0);
    for (int i = 0; i < labels.rows; ++i) {
        const int c = labels.at<int>(i);
        if (c >= 0 && c < k) ++counts[static_cast<std::size_t>(c)];
    }
    const int best = *std::max_element(counts.begin(), counts.end());
    Color result{0, 0, 0, 255};
    for (int c = 0; c < k; ++c) {
        // The loop does not stop at the first match, so on a tie the last of the largest clusters
        // wins: counts of 40, 40, 20 and 0 give the colour of cluster 1.
        if (counts[static_cast<std::size_t>(c)] != best) continue;
        cv::Mat one(1, 1, CV_8UC3);
        auto& px = one.at<cv::Vec3b>(0, 0);
        for (int ch = 0; ch < 3; ++ch) {
            const float v = centers.at<float>(c, ch);
            // Converting a non-finite or out-of-range float to int is undefined, so a non-finite
            // centre becomes 0 and the rest are clamped before the cast. The fraction is dropped,
            // not rounded: 119.9 becomes 119.
            const int truncated = std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e6f, 1e6f)) : 0;
            px[ch] = static_cast<uint8_t>(truncated & 0xFF);
        }
        cv::Mat bgr;
        cv::cvtColor(one, bgr, cv::COLOR_HSV2BGR);
        const auto& out = bgr.at<cv::Vec3b>(0, 0);
        // OpenCV yields blue, green, red, while Color takes red first, hence the reversed indices.
        result = Color{out[2], out[1], out[0], 255};
    }
    return result;
}

}  // namespace

Color QelCVUtils::sample_scan_cell_background(const cv::Mat& cell) {
    if (cell.empty()) return Color{255, 255, 255, 255};
    const cv::Mat bgr = to_bgr(cell);
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::Mat mask;
    // Otsu's threshold splits the cell in two, and the brighter class is the one averaged as
    // background; darker pixels are treated as ink.
    cv::threshold(grey, mask, 0, 255, cv::THRESH_BINARY + cv::THRESH_OTSU);
    // In an all-black cell no pixel is above the threshold, so the mask is filled and the whole
    // cell is averaged.
    if (cv::countNonZero(mask) == 0) mask = cv::Mat::ones(mask.size(), CV_8U) * 255;
    const cv::Scalar m = cv::mean(bgr, mask);
    return Color{static_cast<int32_t>(std::lround(m[2]) & 0xFF), static_cast<int32_t>(std::lround(m[1]) & 0xFF),
                 static_cast<int32_t>(std::lround(m[0]) & 0xFF), 255};
}

cv::Mat QelCVUtils::extract_background(const cv::Mat& image, const std::vector<std::vector<Rect>>& groups) {
    // The returned matrix shares its pixels with the input in this case, so writing to it changes
    // the input too; otherwise the result is a separate copy.
    if (image.empty() || groups.empty()) return image;
    cv::Mat result = image.clone();
    if (result.channels() == 4) cv::cvtColor(result, result, cv::COLOR_BGRA2BGR);
    if (result.channels() == 1) cv::cvtColor(result, result, cv::COLOR_GRAY2BGR);
    cv::Mat horizontal, vertical;
    // The rules are found once, on the full image and before anything is painted, so that run
    // lengths are judged against the page's size and earlier groups cannot disturb them.
    extract_rule_masks(result, horizontal, vertical);
    cv::Mat rules;
    cv::bitwise_or(horizontal, vertical, rules);

    for (const auto& group : groups) {
        Rect box;
        for (const Rect& r : group) box.union_rect(r, false);
        if (!box.is_valid()) continue;
        const int x0 = std::max(0, static_cast<int>(std::floor(box.left)));
        const int y0 = std::max(0, static_cast<int>(std::floor(box.top)));
        // The limit is applied in double before the cast, so a box reaching far beyond the image
        // cannot overflow the int.
        const int x1 = static_cast<int>(std::min<double>(result.cols, std::ceil(box.right)));
        const int y1 = static_cast<int>(std::min<double>(result.rows, std::ceil(box.bottom)));
        if (x1 <= x0 || y1 - y0 < 1) continue;
        const int h = y1 - y0;
        // The dilation size follows the height of the text, with a floor of 6. A group 50 pixels
        // high gives k = 10, half = 5 and a margin of 9; one 30 pixels high gives 30 / 5 = 6,
        // which is below 7, and uses the floor.
        const int k = (h / 5 >= 7) ? h / 5 : 6;
        const int half = (k + 1) / 2;
        // `half` covers the reach of the dilation, and the four extra pixels leave surroundings
        // from which the inpainting can take its colours.
        const int margin = half + 4;
        const int rx = std::max(0, x0 - margin);
        const int ry = std::max(0, y0 - margin);
        const int rw = std::min(x1 + margin, result.cols) - rx;
        const int rh = std::min(y1 + margin, result.rows) - ry;
        if (rw <= 0 || rh <= 0) continue;
        const cv::Rect area(rx, ry, rw, rh);
        // This is a view into `result`, so the inpainting below changes the result directly, and a
        // later group that overlaps sees what was painted before.
        cv::Mat region = result(area);
        cv::Mat smooth;
        // Smooths paper grain that would otherwise pass as ink. The output goes to a separate
        // matrix because the inpainting needs the unsmoothed pixels.
        cv::bilateralFilter(region, smooth, 0, 100, 10, cv::BORDER_DEFAULT);
        cv::Mat grey;
        cv::cvtColor(smooth, grey, cv::COLOR_BGR2GRAY);
        cv::Mat ink;
        cv::adaptiveThreshold(~grey, ink, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 11, -2);
        // The seed is the band of rows of the group's own box, across the full region. Its top is
        // y0 - ry, which equals min(y0, margin): for a margin of 9 it is 9 when y0 is 100, and 3
        // when y0 is 3. Ink lying wholly in the margin above or below is left unpainted.
        keep_seeded_components_without_rules(ink, cv::Rect(0, std::min(y0, margin), rw, h));
        // Rule pixels must leave the mask before it is dilated; afterwards they would already have
        // spread into a wide strip to be painted out.
        if (!rules.empty()) ink.setTo(0, rules(area));
        const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k));
        // Widens the mask over the soft edges of the glyphs, which the threshold misses and which
        // would remain as a halo.
        cv::dilate(ink, ink, element);
        cv::inpaint(region, ink, region, 3.0, cv::INPAINT_TELEA);
    }
    return result;
}

void QelCVUtils::get_lines_from_image(const cv::Mat& image, std::vector<Line>& horizontal,
                                      std::vector<Line>& vertical) {
    horizontal.clear();
    vertical.clear();
    if (image.empty() || image.depth() != CV_8U) return;
    cv::Mat h_mask, v_mask;
    extract_rule_masks(image, h_mask, v_mask);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(h_mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    for (const auto& c : contours) {
        const cv::Rect b = cv::boundingRect(c);
        // A contour counts as a line only when it is more than three times as long as thick: 90x4
        // passes, since 12 < 90, and 10x4 does not.
        if (3 * b.height < b.width) {
            // The line runs along the middle of the box, so a box at y = 10 with height 3 gives y
            // = 11.5. Its far end is the exclusive edge, b.x + b.width.
            const float y = static_cast<float>(b.y) + static_cast<float>(b.height) / 2.0f;
            horizontal.push_back(Line{static_cast<float>(b.x), y, static_cast<float>(b.x + b.width), y});
        }
    }
    contours.clear();
    cv::findContours(v_mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    for (const auto& c : contours) {
        const cv::Rect b = cv::boundingRect(c);
        // The same test and midline with the axes exchanged.
        if (3 * b.width < b.height) {
            const float x = static_cast<float>(b.x) + static_cast<float>(b.width) / 2.0f;
            vertical.push_back(Line{x, static_cast<float>(b.y), x, static_cast<float>(b.y + b.height)});
        }
    }
}

std::vector<cv::Rect> QelCVUtils::closed_ink_component_boxes(const cv::Mat& ink, int radius) {
    std::vector<cv::Rect> boxes;
    if (ink.empty() || ink.type() != CV_8UC1) return boxes;
    // A negative radius is treated as 0, whose one-pixel element makes the closing change nothing.
    radius = std::max(radius, 0);
    // A closed pixel depends on the ink within twice the radius; a band keeps a margin of one
    // more, and bands whose ink rows lie closer than twice that margin are one band, so that
    // no band's closing sees (or misses) another band's ink.
    const int margin = 2 * radius + 1;
    std::vector<int> inked_rows;
    for (int y = 0; y < ink.rows; ++y) {
        if (cv::countNonZero(ink.row(y)) > 0) inked_rows.push_back(y);
    }
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1));
    // With radius 3 the margin is 7, and inked rows up to 14 apart are joined. Rows 100 and 114
    // form one band; rows 100 and 115 form two, covering 93 to 107 and 108 to 122, which do not
    // overlap.
    for (size_t first = 0; first < inked_rows.size();) {
        size_t last = first;
        while (last + 1 < inked_rows.size() && inked_rows[last + 1] - inked_rows[last] <= 2 * margin) ++last;
        const int top = std::max(0, inked_rows[first] - margin);
        const int bottom = std::min(ink.rows, inked_rows[last] + 1 + margin);
        // The slice spans all columns, so `inked.x` is already a column of the full matrix; its y
        // is relative to the slice and is not used.
        const cv::Rect inked =
            cv::boundingRect(ink(cv::Range(inked_rows[first], inked_rows[last] + 1), cv::Range::all()));
        const int left = std::max(0, inked.x - margin);
        const int right = std::min(ink.cols, inked.x + inked.width + margin);
        // The loop header has no increment, so this is what moves on to the next band.
        first = last + 1;
        const cv::Rect band(left, top, right - left, bottom - top);
        cv::Mat closed;
        cv::morphologyEx(ink(band), closed, cv::MORPH_CLOSE, element);
        cv::Mat labels, stats, centroids;
        const int count = cv::connectedComponentsWithStats(closed, labels, stats, centroids, 8, CV_32S);
        for (int i = 1; i < count; ++i) {
            // The statistics are relative to the band, so its origin is added to get back to
            // matrix coordinates.
            boxes.emplace_back(band.x + stats.at<int>(i, cv::CC_STAT_LEFT), band.y + stats.at<int>(i, cv::CC_STAT_TOP),
                               stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        }
    }
    return boxes;
}

cv::Rect QelCVUtils::image_rect_for_source_rect(const Rect& rect, const cv::Mat& image) {
    if (!rect.is_valid() || image.empty()) return {};
    auto clamp_to = [](double v, int hi) {
        // Written as a negated comparison so that NaN ends up at 0 along with the negatives. Large
        // values are caught before the cast, which could not represent them.
        if (!(v > 0.0)) return 0;
        return v >= hi ? hi : static_cast<int>(v);
    };
    // Rounding outwards includes partly covered pixels: 10.3 to 20.1 becomes columns 10 to 20, a
    // width of 11.
    const int x0 = clamp_to(std::floor(rect.left), image.cols);
    const int y0 = clamp_to(std::floor(rect.top), image.rows);
    const int x1 = clamp_to(std::ceil(rect.right), image.cols);
    const int y1 = clamp_to(std::ceil(rect.bottom), image.rows);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

bool QelCVUtils::measure_ocr_line_ink_clusters(const cv::Mat& image, const Rect& rect, std::vector<Rect>& clusters) {
    clusters.clear();
    if (!supported_depth(image)) return false;
    const cv::Rect area = image_rect_for_source_rect(rect, image);
    if (area.width < 8 || area.height < 4) return false;
    const cv::Mat grey = to_grey(image(area));
    cv::Mat ink;
    // Dark pixels become 1 instead of 255, so the sums below are plain counts of inked pixels.
    cv::threshold(grey, ink, 0, 1, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    cv::Mat col_sums, row_sums;
    cv::reduce(ink, col_sums, 0, cv::REDUCE_SUM, CV_32S);
    cv::reduce(ink, row_sums, 1, cv::REDUCE_SUM, CV_32S);
    const int w = area.width;
    const int h = area.height;
    // Specks are ignored in proportion to the region: at a width of 400 a row needs more than 10
    // inked pixels, while below 40 a single one is enough. Columns are judged by the height in the
    // same way.
    const int row_min = std::max(0, w / 40);
    const int col_min = std::max(0, h / 40);
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < h; ++y) {
        if (row_sums.at<int>(y, 0) > row_min) {
            if (top < 0) top = y;
            // Overwritten at each inked row, so the range runs from the first to the last one
            // across any gaps. All clusters share this top and bottom.
            bottom = y + 1;
        }
    }
    if (top < 0) return false;
    int run = -1;
    // The loop goes one step past the last column, where `inked` is false without reading the
    // sums, so a run that touches the right edge is closed too.
    for (int x = 0; x <= w; ++x) {
        const bool inked = x < w && col_sums.at<int>(0, x) > col_min;
        if (inked && run < 0) run = x;
        if (!inked && run >= 0) {
            clusters.emplace_back(static_cast<float>(area.x + run), static_cast<float>(area.y + top),
                                  static_cast<float>(area.x + x), static_cast<float>(area.y + bottom));
            run = -1;
        }
    }
    return !clusters.empty();
}

void QelCVUtils::measure_ocr_line_ink_rects(const cv::Mat& image, const std::vector<TextSpan>& spans,
                                            const std::unordered_map<uint64_t, Point>& axes,
                                            std::unordered_map<uint64_t, Rect>& ink_rects,
                                            std::unordered_map<uint64_t, float>& ink_normal_extents) {
    // The output maps are not cleared here or later; new results are merged into what the caller
    // passes in.
    if (!supported_depth(image)) return;
    // Counted over all spans before any measuring, because a line may be split into several spans
    // and the single-glyph case below must know the total for the line.
    std::unordered_map<uint64_t, int> visible;
    for (const TextSpan& span : spans) {
        if (!ocr_span(span) || span.ocr_line_id == 0) continue;
        for (const auto& c : span.chars) {
            if (visible_ocr_glyph(c.unicode)) ++visible[span.ocr_line_id];
        }
    }
    std::unordered_map<uint64_t, std::vector<float>> samples;
    std::unordered_set<uint64_t> cut_off;

    for (const TextSpan& span : spans) {
        if (!ocr_span(span) || span.ocr_line_id == 0 || span.chars.empty()) continue;
        const uint64_t key = span.ocr_line_id;
        bool has_axis = false;
        double ux = 0.0, uy = 0.0;
        // A missing, zero-length or non-finite axis leaves `has_axis` false; the line is then
        // treated as horizontal and measured by box height.
        if (auto it = axes.find(key); it != axes.end() && std::isfinite(it->second.x) && std::isfinite(it->second.y)) {
            const double len = std::hypot(static_cast<double>(it->second.x), static_cast<double>(it->second.y));
            if (len > 0.0 && std::isfinite(len)) {
                ux = it->second.x / len;
                uy = it->second.y / len;
                has_axis = true;
            }
        }
        const double nx = -uy, ny = ux;
        // Half of what one pixel's square covers along the normal: 0.5 for a level line and about
        // 0.71 at 45 degrees.
        const double pixel_half = (std::fabs(ux) + std::fabs(uy)) / 2.0;
        const bool horizontal = !has_axis || std::fabs(ux) >= std::fabs(uy);
        const Rect line_rect = span.reference_box.is_valid() ? span.reference_box : span.bbox;
        Rect span_ink;
        const std::size_t n_chars = span.chars.size();
        auto centre = [horizontal](const Rect& r) { return horizontal ? r.center_x() : r.center_y(); };

        for (std::size_t i = 0; i < n_chars; ++i) {
            const auto& ch = span.chars[i];
            if (!visible_ocr_glyph(ch.unicode)) continue;
            const Rect g = ch.box;
            if (!g.is_valid()) continue;
            // The search cell starts as the line's box joined with the glyph's. Without an axis, a
            // span of several glyphs keeps this cell, and the seed alone picks out the glyph.
            Rect u = line_rect;
            u.union_rect(g, false);
            Rect cell = u;
            Rect seed = g;
            // The only character of a span gets a square cell on the longer side, so a 40x30 box
            // is searched as 40x40. This leaves room for ink where the recognised box is too
            // tight.
            if (n_chars == 1) {
                const float half = std::max(u.width(), u.height()) / 2.0f;
                cell = Rect(u.center_x() - half, u.center_y() - half, u.center_x() + half, u.center_y() + half);
            } else if (has_axis) {
                const float gc = centre(g);
                float lo = horizontal ? u.left : u.top;
                float hi = horizontal ? u.right : u.bottom;
                const Rect* earlier = nullptr;
                const Rect* later = nullptr;
                // The test decrements after comparing, which lets the unsigned index stop at 0
                // without wrapping. Neighbours with an invalid box are passed over.
                for (std::size_t j = i; j-- > 0;) {
                    if (span.chars[j].box.is_valid()) {
                        earlier = &span.chars[j].box;
                        break;
                    }
                }
                for (std::size_t j = i + 1; j < n_chars; ++j) {
                    if (span.chars[j].box.is_valid()) {
                        later = &span.chars[j].box;
                        break;
                    }
                }
                // The cell ends halfway to each neighbour: with centres at 100, 120 and 140 the
                // middle glyph is searched from 110 to 130.
                if (earlier) lo = (gc + centre(*earlier)) / 2.0f;
                if (later) hi = (gc + centre(*later)) / 2.0f;
                // The last glyph has no neighbour to bound it, so cell and seed reach one glyph
                // pitch further. With centres 100 and 120 and a right edge of 128, the seed ends
                // at 148 and the cell at 148 or the line's end, whichever is farther.
                if (!later && earlier) {
                    const float d = std::fabs(gc - centre(*earlier));
                    if (d != 0.0f && std::isfinite(d)) {
                        const float far_edge = horizontal ? g.right : g.bottom;
                        hi = std::max(hi, far_edge + d);
                        (horizontal ? seed.right : seed.bottom) = far_edge + d;
                    }
                }
                if (horizontal) {
                    cell.left = lo;
                    cell.right = hi;
                } else {
                    cell.top = lo;
                    cell.bottom = hi;
                }
            }
            if (!cell.is_valid()) cell = g;
            // Judged before the cell is clamped. A glyph cut by the image edge still adds to the
            // ink box, but its thickness would come out too small and is not sampled.
            const bool inside = std::floor(cell.left) >= 0 && std::floor(cell.top) >= 0 &&
                                std::ceil(cell.right) <= image.cols && std::ceil(cell.bottom) <= image.rows;
            const cv::Rect r = image_rect_for_source_rect(cell, image);
            if (r.empty()) continue;

            // Background: median of the border pixels of the cell, per channel.
            std::vector<uint8_t> border[3];
            for (auto& b : border) b.reserve(static_cast<std::size_t>(2 * (r.width + r.height)));
            auto sample = [&](int x, int y) {
                int px[3];
                pixel_bgr(image, x, y, px);
                for (int c = 0; c < 3; ++c) border[c].push_back(static_cast<uint8_t>(px[c]));
            };
            // The top and bottom rows include the corners and the side columns skip them, so no
            // border pixel is counted twice, even in cells one pixel high or wide.
            for (int x = r.x; x < r.x + r.width; ++x) sample(x, r.y);
            if (r.height >= 2) {
                for (int x = r.x; x < r.x + r.width; ++x) sample(x, r.y + r.height - 1);
            }
            if (r.height > 2) {
                for (int y = r.y + 1; y < r.y + r.height - 1; ++y) {
                    sample(r.x, y);
                    if (r.width >= 2) sample(r.x + r.width - 1, y);
                }
            }
            int bg[3];
            for (int c = 0; c < 3; ++c) {
                auto& v = border[c];
                auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
                // A median withstands a few border pixels that hit ink or a rule, and nth_element
                // finds it without a full sort. For an even count it is the upper of the two
                // middle values.
                std::nth_element(v.begin(), mid, v.end());
                bg[c] = *mid;
            }
            const Color& tc = span.style.text_color;
            const int t[3] = {tc.b - bg[0], tc.g - bg[1], tc.r - bg[2]};
            // When text and background have the same colour there is no direction in which to look
            // for ink, so the glyph is skipped.
            if (t[0] * t[0] + t[1] * t[1] + t[2] * t[2] == 0) continue;

            cv::Mat mask = cv::Mat::zeros(r.height, r.width, CV_8U);
            for (int y = 0; y < r.height; ++y) {
                uint8_t* m = mask.ptr<uint8_t>(y);
                for (int x = 0; x < r.width; ++x) {
                    int px[3];
                    pixel_bgr(image, r.x + x, r.y + y, px);
                    const int d[3] = {px[0] - bg[0], px[1] - bg[1], px[2] - bg[2]};
                    // Keeps pixels that differ from the background towards the text colour. With
                    // black text on white, a grey of 200 has strength 55; on a grey background,
                    // pixels lighter than it are dropped.
                    if (d[0] * t[0] + d[1] * t[1] + d[2] * t[2] <= 0) continue;
                    m[x] = ink_strength(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                }
            }
            cv::Mat ink;
            cv::threshold(mask, ink, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
            // The seed is clipped to the cell and shifted to the cell's origin, as the mask starts
            // there. If nothing is left, an empty seed is passed and components are not filtered
            // by position.
            const cv::Rect seed_px = image_rect_for_source_rect(seed.is_valid() ? seed : g, image) & r;
            const cv::Rect seed_rel = seed_px.empty()
                                          ? cv::Rect()
                                          : cv::Rect(seed_px.x - r.x, seed_px.y - r.y, seed_px.width, seed_px.height);
            keep_seeded_components_without_rules(ink, seed_rel);

            // max_x stays at -1 when no ink is left, which is what the test after the loop relies
            // on.
            int min_x = std::numeric_limits<int>::max(), min_y = min_x, max_x = -1, max_y = -1;
            double lo_n = std::numeric_limits<double>::max(), hi_n = -lo_n;
            for (int y = 0; y < ink.rows; ++y) {
                const uint8_t* m = ink.ptr<uint8_t>(y);
                for (int x = 0; x < ink.cols; ++x) {
                    if (!m[x]) continue;
                    const int gx = r.x + x, gy = r.y + y;
                    min_x = std::min(min_x, gx);
                    min_y = std::min(min_y, gy);
                    max_x = std::max(max_x, gx);
                    max_y = std::max(max_y, gy);
                    if (has_axis) {
                        // Projects the pixel's centre on the normal and widens it by half a pixel
                        // each way. On a level line, ink in rows 10 to 19 runs from 10 to 20, a
                        // thickness of 10.
                        const double p = nx * (gx + 0.5) + ny * (gy + 0.5);
                        lo_n = std::min(lo_n, p - pixel_half);
                        hi_n = std::max(hi_n, p + pixel_half);
                    }
                }
            }
            bool added = false;
            if (max_x >= 0) {
                const Rect ink_box(static_cast<float>(min_x), static_cast<float>(min_y), static_cast<float>(max_x + 1),
                                   static_cast<float>(max_y + 1));
                if (ink_box.is_valid()) {
                    span_ink.union_rect(ink_box, false);
                    double v = 0.0;
                    // A line with one visible glyph takes the longer side of its ink, since flat
                    // marks say little about text size by their height: a 30x4 dash gives 30.
                    if (visible[key] == 1) {
                        v = std::max(ink_box.width(), ink_box.height());
                    } else if (has_axis) {
                        if (hi_n > lo_n) v = hi_n - lo_n;
                    } else {
                        v = ink_box.height();
                    }
                    if (v > 0.0 && std::isfinite(v) && inside) {
                        samples[key].push_back(static_cast<float>(v));
                        added = true;
                    }
                }
            }
            // Remembers lines that had a glyph cut by the image edge without a sample; they are
            // settled after the medians.
            if (!added && !inside && has_axis) cut_off.insert(key);
        }
        if (span_ink.is_valid()) {
            auto [it, fresh] = ink_rects.try_emplace(key, span_ink);
            if (!fresh) it->second.union_rect(span_ink, false);
        }
    }
    for (auto& [key, values] : samples) {
        if (values.empty()) continue;
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        // The median keeps a few odd glyphs from setting the line's thickness: 10, 12 and 30 give
        // 12, while 10 and 12 give 11.
        const float median = (n % 2 == 1) ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0f;
        if (median > 0.0f && std::isfinite(median)) ink_normal_extents[key] = median;
    }
    // An extent of 0 marks a line whose glyphs gave no sample and were cut at the edge at least
    // once. A single usable sample is enough to keep the median instead.
    for (uint64_t key : cut_off) {
        auto it = samples.find(key);
        if (it == samples.end() || it->second.empty()) ink_normal_extents[key] = 0.0f;
    }
}

}  // namespace quarnel::utils
