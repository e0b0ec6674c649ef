// The engines of the stand-in vision library: Tesseract for OCR, orientation detection and the
// few short texts page layout analysis reads, OpenCV for colour enhancement and page dewarping.

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <omp.h>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <opencv2/imgproc.hpp>

#include "vistrel/vistrel_internal.h"
#include "vistrel/vistrel_layout.h"

namespace vistrel {

namespace {

// Tesseract language data per library language value (1 to 16).
const char* const kLanguageData[] = {
    nullptr,                // 0 none
    "chi_sim",              // 1
    "chi_tra",              // 2
    "eng",                  // 3
    "kor",                  // 4
    "jpn",                  // 5
    "fra+deu+spa+ita+por",  // 6 further Latin-script languages
    "hin",                  // 7
    "rus",                  // 8
    "ara",                  // 9
    "tam",                  // 10
    "tel",                  // 11
    "kan",                  // 12
    "tha",                  // 13
    "ell",                  // 14
    "ukr",                  // 15
    "eng",                  // 16 automatic: Latin script
};

std::string data_directory(const std::string& tessdata) {
    if (!tessdata.empty()) return tessdata;
    if (const char* env = std::getenv("TESSDATA_PREFIX"); env != nullptr && *env != '\0') return env;
    for (const char* dir :
         {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata", "/usr/share/tessdata"}) {
        std::error_code ec;
        if (std::filesystem::is_directory(dir, ec)) return dir;
    }
    return {};
}

bool installed(const std::string& dir, const std::string& language) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(dir) / (language + ".traineddata"), ec);
}

struct Tess {
    tesseract::TessBaseAPI api;
    std::string key;  // data directory and language list it was loaded for
};

// Tesseract's recogniser opens OpenMP teams of its own size (its loops name their thread count),
// which would spread one conversion over every core; the library's model is one conversion per
// calling thread. With no active parallel level allowed in this thread, every team Tesseract opens
// here runs on the calling thread alone, whatever OMP_NUM_THREADS says. The setting belongs to the
// calling thread only, so a host's own OpenMP work elsewhere keeps its threads.
void keep_to_calling_thread() {
    omp_set_dynamic(0);
    omp_set_max_active_levels(0);
}

// Loaded recognisers not in use, shared by every handle of the process. Loading one costs about
// as much as reading a dozen lines (most of it its table of ambiguous characters), so a
// conversion's page reading, its layout analysis and the next conversion on the thread all take
// the instance the last call gave back instead of loading their own. A call holds its instance
// alone until it gives it back, so two threads never share one.
struct IdleEngines {
    std::mutex mutex;
    std::vector<std::unique_ptr<Tess>> idle;
};

IdleEngines& idle_engines() {
    // Never destroyed: instances are freed with the last handle, never while the process exits
    // and Tesseract's own globals may already be gone.
    static IdleEngines* engines = new IdleEngines;
    return *engines;
}

// More idle instances than this are freed as they come back: a host that ran many conversions
// at once does not keep all their recognisers afterwards.
constexpr size_t kMaxIdleEngines = 8;

// One recogniser for one call, given back when the lease ends.
class EngineLease {
public:
    EngineLease(const Handle& handle, const std::string& languages) {
        keep_to_calling_thread();
        const std::string dir = data_directory(handle.manifest.tessdata);
        const std::string key = dir + '\n' + languages;
        {
            IdleEngines& engines = idle_engines();
            const std::lock_guard<std::mutex> lock(engines.mutex);
            auto& idle = engines.idle;
            // The most recently given back first: its memory is the warmest.
            for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
                if ((*it)->key != key) continue;
                tess_ = std::move(*it);
                idle.erase(std::next(it).base());
                return;
            }
        }
        auto created = std::make_unique<Tess>();
        if (created->api.Init(dir.empty() ? nullptr : dir.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
            return;
        }
        created->api.SetVariable("debug_file", "/dev/null");
        // Lines are not read a second time inverted: light text on dark ground is rare on scanned
        // pages, and the second reading of every doubtful line would double its cost.
        created->api.SetVariable("tessedit_do_invert", "0");
        created->key = key;
        tess_ = std::move(created);
    }
    ~EngineLease() {
        if (!tess_) return;
        tess_->api.Clear();
        IdleEngines& engines = idle_engines();
        const std::lock_guard<std::mutex> lock(engines.mutex);
        if (engines.idle.size() >= kMaxIdleEngines) engines.idle.erase(engines.idle.begin());
        engines.idle.push_back(std::move(tess_));
    }
    EngineLease(const EngineLease&) = delete;
    EngineLease& operator=(const EngineLease&) = delete;

    explicit operator bool() const { return tess_ != nullptr; }
    tesseract::TessBaseAPI& api() { return tess_->api; }

private:
    std::unique_ptr<Tess> tess_;
};

}  // namespace

void release_idle_engines() {
    std::vector<std::unique_ptr<Tess>> freed;
    {
        IdleEngines& engines = idle_engines();
        const std::lock_guard<std::mutex> lock(engines.mutex);
        freed.swap(engines.idle);
    }
}

namespace {

cv::Mat to_grey(const cv::Mat& image) {
    cv::Mat grey;
    switch (image.channels()) {
        case 1:
            grey = image;
            break;
        case 3:
            cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
            break;
        case 4:
            cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
            break;
        default:
            break;
    }
    return grey.isContinuous() ? grey : grey.clone();
}

void set_image(tesseract::TessBaseAPI& api, const cv::Mat& grey) {
    api.SetImage(grey.data, grey.cols, grey.rows, 1, static_cast<int>(grey.step));
    api.SetSourceResolution(300);
}

// Mean colour of the ink (pixels darker than Otsu's threshold) inside a box.
void ink_colour(const cv::Mat& image, const cv::Mat& grey, const cv::Rect& box, int32_t out[3]) {
    out[0] = out[1] = out[2] = 0;
    const cv::Rect r = box & cv::Rect(0, 0, grey.cols, grey.rows);
    if (r.area() <= 0) return;
    cv::Mat mask;
    cv::threshold(grey(r), mask, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    if (cv::countNonZero(mask) == 0) return;
    const cv::Scalar mean = cv::mean(image(r), mask);
    if (image.channels() == 1) {
        out[0] = out[1] = out[2] = static_cast<int32_t>(std::lround(mean[0]));
    } else {
        out[0] = static_cast<int32_t>(std::lround(mean[2]));
        out[1] = static_cast<int32_t>(std::lround(mean[1]));
        out[2] = static_cast<int32_t>(std::lround(mean[0]));
    }
}

void copy_utf8(char* dst, size_t capacity, const std::string& text) {
    size_t n = std::min(text.size(), capacity - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

std::string take_text(char* text) {
    std::string s = text != nullptr ? text : "";
    delete[] text;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
}

struct Line {
    int box[4] = {0, 0, 0, 0};
    std::string text;  // its words in reading order, one blank between two
    float score = 0.0f;
    float font_size = 0.0f;
    std::vector<vt_ocr_word> words;
};

}  // namespace

bool tesseract_languages(const std::string& tessdata, const vt_ocr_language* languages, int count, std::string& out) {
    const std::string dir = data_directory(tessdata);
    std::vector<std::string> names;
    for (int i = 0; languages != nullptr && i < count; ++i) {
        const int v = languages[i];
        if (v <= 0 || v >= static_cast<int>(std::size(kLanguageData))) continue;
        std::string list = kLanguageData[v];
        size_t start = 0;
        while (start <= list.size()) {
            const size_t end = list.find('+', start);
            const std::string name = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!name.empty() && installed(dir, name) && std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(name);
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    if (names.empty()) {
        if (!installed(dir, "eng")) return false;
        names.push_back("eng");
    }
    out.clear();
    for (const auto& n : names) out += (out.empty() ? "" : "+") + n;
    return true;
}

namespace {

// Longer side below which a picture is enlarged before recognition: photos and low-resolution
// scans carry letters too small for the recogniser. A page scanned at about 150 dpi (and up to
// the reading side below) is read at its own size: its letters are as large as those of a finer
// page reduced to that side, and enlarging it gives the page analysis more pixels, not the
// recogniser better letters.
constexpr int kSmallPictureSide = 1500;
// Longer side a small picture is enlarged to (at most three times its size).
constexpr int kEnlargedSide = 2000;
// Longer side above which a picture is reduced: a page rendered finer than about 200 dpi gives
// the recogniser no better letters, only more pixels to segment and read.
constexpr int kLargePictureSide = 1800;

// The picture as the recogniser reads it best: enlarged when small, reduced when large (the
// factor is returned), with uneven light flattened (the paper's brightness divided out).
cv::Mat prepare_for_recognition(const cv::Mat& grey, double& factor) {
    factor = 1.0;
    const int longer = std::max(grey.cols, grey.rows);
    cv::Mat work = grey;
    if (longer > 0 && longer < kSmallPictureSide) {
        factor = std::min(3.0, static_cast<double>(kEnlargedSide) / longer);
        cv::resize(grey, work, cv::Size(), factor, factor, cv::INTER_CUBIC);
    } else if (longer > kLargePictureSide) {
        factor = static_cast<double>(kLargePictureSide) / longer;
        cv::resize(grey, work, cv::Size(), factor, factor, cv::INTER_AREA);
    }
    const int k = std::max(15, (std::min(work.cols, work.rows) / 30) | 1);
    cv::Mat background;
    cv::dilate(work, background, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k)));
    cv::blur(background, background, cv::Size(k, k));
    cv::Mat flat;
    cv::divide(work, background, flat, 255.0);
    return flat.isContinuous() ? flat : flat.clone();
}

int scaled(int v, double factor) { return static_cast<int>(std::lround(v / factor)); }

}  // namespace

int tesseract_ocr(Handle& handle, const cv::Mat& image, vt_ocr_det** det, vt_ocr_rec** rec, int* count) {
    EngineLease tess(handle, handle.languages);
    if (!tess) return VISTREL_ERR_MODEL_CREATE;
    const cv::Mat grey = to_grey(image);
    if (grey.empty()) return VISTREL_ERR_IMAGE_LOAD;
    double factor = 1.0;
    const cv::Mat prepared = prepare_for_recognition(grey, factor);
    tesseract::TessBaseAPI& api = tess.api();
    set_image(api, prepared);
    api.SetPageSegMode(tesseract::PSM_AUTO);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return VISTREL_ERR_INFERENCE;
    }
    std::vector<Line> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_WORD)) continue;
            if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                Line line;
                it->BoundingBox(tesseract::RIL_TEXTLINE, &line.box[0], &line.box[1], &line.box[2], &line.box[3]);
                for (int& v : line.box) v = scaled(v, factor);
                line.score = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
                const float height = static_cast<float>(line.box[3] - line.box[1]);
                int bx1, by1, bx2, by2;
                float size = height;
                if (it->Baseline(tesseract::RIL_TEXTLINE, &bx1, &by1, &bx2, &by2)) {
                    // Ascenders reach about 0.72 of the em above the baseline.
                    const float baseline = (by1 + by2) / 2.0f;
                    const float ascent = baseline / static_cast<float>(factor) - static_cast<float>(line.box[1]);
                    if (ascent > 0.0f) size = std::clamp(ascent / 0.72f, 0.6f * height, 1.4f * height);
                }
                line.font_size = size;
                lines.push_back(std::move(line));
            }
            vt_ocr_word word{};
            // The line's text is put together from its words: asking the recogniser for the
            // line's text walks all its words again.
            const std::string text = take_text(it->GetUTF8Text(tesseract::RIL_WORD));
            copy_utf8(word.text, sizeof word.text, text);
            if (!text.empty()) lines.back().text += (lines.back().text.empty() ? "" : " ") + text;
            it->BoundingBox(tesseract::RIL_WORD, &word.box[0], &word.box[1], &word.box[2], &word.box[3]);
            for (int& v : word.box) v = scaled(v, factor);
            lines.back().words.push_back(word);
        } while (it->Next(tesseract::RIL_WORD));
    }
    it.reset();
    api.Clear();

    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const Line& l) { return l.text.empty(); }), lines.end());
    vt_ocr_det* d = alloc_array<vt_ocr_det>(lines.size());
    vt_ocr_rec* r = alloc_array<vt_ocr_rec>(lines.size());
    if (d == nullptr || r == nullptr) {
        free_array(d);
        free_array(r);
        return VISTREL_ERR_OUT_OF_MEMORY;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        d[i].points[0] = {l.box[0], l.box[1]};
        d[i].points[1] = {l.box[2], l.box[1]};
        d[i].points[2] = {l.box[2], l.box[3]};
        d[i].points[3] = {l.box[0], l.box[3]};
        copy_utf8(r[i].text, sizeof r[i].text, l.text);
        r[i].score = l.score;
        r[i].font_size = l.font_size;
        ink_colour(image, grey, cv::Rect(l.box[0], l.box[1], l.box[2] - l.box[0], l.box[3] - l.box[1]), r[i].color);
        if (!l.words.empty()) {
            auto* w = static_cast<vt_ocr_word*>(std::calloc(l.words.size(), sizeof(vt_ocr_word)));
            if (w != nullptr) {
                std::copy(l.words.begin(), l.words.end(), w);
                r[i].words = w;
                r[i].word_count = static_cast<int32_t>(l.words.size());
            }
        }
    }
    *det = d;
    *rec = r;
    *count = static_cast<int>(lines.size());
    return 0;
}

namespace {

// Letters on the layout picture are small for the recogniser: crops are read at twice the size.
std::string read_crop(tesseract::TessBaseAPI& api, const cv::Mat& grey, const cv::Rect& box) {
    const cv::Rect r = box & cv::Rect(0, 0, grey.cols, grey.rows);
    if (r.area() <= 0) return {};
    const int pad = std::max(2, r.height / 3);
    const cv::Rect padded =
        cv::Rect(r.x - pad, r.y - pad, r.width + 2 * pad, r.height + 2 * pad) & cv::Rect(0, 0, grey.cols, grey.rows);
    cv::Mat crop;
    cv::resize(grey(padded), crop, cv::Size(), 2.0, 2.0, cv::INTER_CUBIC);
    set_image(api, crop);
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    std::string text = take_text(api.GetUTF8Text());
    api.Clear();
    return text;
}

}  // namespace

namespace {

int regions_to_detections(const std::vector<LayoutRegion>& regions, vt_detection** out, int* count) {
    vt_detection* d = alloc_array<vt_detection>(regions.size());
    if (d == nullptr) return VISTREL_ERR_OUT_OF_MEMORY;
    for (size_t i = 0; i < regions.size(); ++i) {
        const LayoutRegion& r = regions[i];
        copy_utf8(d[i].label, sizeof d[i].label, r.label);
        d[i].box[0] = r.box.x;
        d[i].box[1] = r.box.y;
        d[i].box[2] = r.box.x + r.box.width;
        d[i].box[3] = r.box.y + r.box.height;
        d[i].score = r.score;
    }
    *out = d;
    *count = static_cast<int>(regions.size());
    return 0;
}

}  // namespace

int page_layout(Handle& handle, const cv::Mat& image, vt_detection** out, int* count) {
    const cv::Mat grey = to_grey(image);
    if (grey.empty()) return VISTREL_ERR_IMAGE_LOAD;
    const LayoutTextReader reader = [&handle, &grey](const cv::Rect& box) -> std::string {
        EngineLease tess(handle, "eng");
        return tess ? read_crop(tess.api(), grey, box) : std::string();
    };
    return regions_to_detections(analyse_page_layout(grey, handle.layout_memory, reader), out, count);
}

int page_layout_words(Handle& handle, const LayoutPage& page, vt_detection** out, int* count) {
    return regions_to_detections(analyse_page_words(page, handle.layout_memory), out, count);
}

int tesseract_orientation(Handle& handle, const cv::Mat& image, int* angle, float* score) {
    EngineLease tess(handle, "osd");
    if (!tess) return VISTREL_ERR_MODEL_CREATE;
    const cv::Mat grey = to_grey(image);
    if (grey.empty()) return VISTREL_ERR_IMAGE_LOAD;
    tesseract::TessBaseAPI& api = tess.api();
    set_image(api, grey);
    api.SetPageSegMode(tesseract::PSM_OSD_ONLY);
    int degrees = 0;
    float confidence = 0.0f;
    const char* script = nullptr;
    float script_confidence = 0.0f;
    // Too little text to tell: the page is taken as upright.
    const bool detected = api.DetectOrientationScript(&degrees, &confidence, &script, &script_confidence);
    if (detected && confidence >= 1.0f) {
        // The turn the page had, clockwise: 90 asks for a quarter turn back counter-clockwise.
        *angle = ((degrees % 360) + 360) % 360;
        *score = std::clamp(confidence / 10.0f, 0.0f, 1.0f);
    }
    api.Clear();
    return 0;
}

int opencv_magic_color(const cv::Mat& image, cv::Mat& out) {
    std::vector<cv::Mat> planes;
    cv::Mat colour;
    if (image.channels() == 4) {
        cv::cvtColor(image, colour, cv::COLOR_BGRA2BGR);
    } else {
        colour = image;
    }
    cv::split(colour, planes);
    const int k = std::max(3, (std::min(colour.cols, colour.rows) / 40) | 1);
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k));
    for (cv::Mat& plane : planes) {
        // Paper colour: the page with its ink closed away; dividing by it flattens shading.
        cv::Mat background;
        cv::dilate(plane, background, kernel);
        cv::medianBlur(background, background, std::min(k * 2 + 1, 255) | 1);
        cv::Mat flat;
        cv::divide(plane, background, flat, 255.0);
        cv::normalize(flat, plane, 0, 255, cv::NORM_MINMAX);
    }
    cv::merge(planes, out);
    return 0;
}

int opencv_dewarp(const cv::Mat& image, cv::Mat& out, bool* found) {
    *found = false;
    const cv::Mat grey = to_grey(image);
    if (grey.empty()) return VISTREL_ERR_IMAGE_LOAD;
    const double area = static_cast<double>(grey.cols) * grey.rows;
    cv::Mat edges;
    cv::GaussianBlur(grey, edges, cv::Size(5, 5), 0);
    cv::Canny(edges, edges, 50, 150);
    cv::dilate(edges, edges, cv::Mat(), cv::Point(-1, -1), 2);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(edges, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    std::vector<cv::Point2f> best;
    double best_area = 0.0;
    for (const auto& c : contours) {
        std::vector<cv::Point> poly;
        cv::approxPolyDP(c, poly, 0.02 * cv::arcLength(c, true), true);
        if (poly.size() != 4 || !cv::isContourConvex(poly)) continue;
        const double a = std::fabs(cv::contourArea(poly));
        if (a < 0.25 * area || a > 0.97 * area || a <= best_area) continue;
        best_area = a;
        best.assign(poly.begin(), poly.end());
    }
    if (best.size() != 4) {
        out = image.clone();
        return 0;
    }
    // Corners in the order top-left, top-right, bottom-right, bottom-left.
    std::sort(best.begin(), best.end(), [](const cv::Point2f& a, const cv::Point2f& b) { return a.y < b.y; });
    if (best[0].x > best[1].x) std::swap(best[0], best[1]);
    if (best[2].x < best[3].x) std::swap(best[2], best[3]);
    auto dist = [](const cv::Point2f& a, const cv::Point2f& b) { return std::hypot(a.x - b.x, a.y - b.y); };
    const int w = static_cast<int>(std::lround(std::max(dist(best[0], best[1]), dist(best[3], best[2]))));
    const int h = static_cast<int>(std::lround(std::max(dist(best[0], best[3]), dist(best[1], best[2]))));
    if (w < 16 || h < 16) {
        out = image.clone();
        return 0;
    }
    const cv::Point2f target[4] = {{0.0f, 0.0f},
                                   {static_cast<float>(w - 1), 0.0f},
                                   {static_cast<float>(w - 1), static_cast<float>(h - 1)},
                                   {0.0f, static_cast<float>(h - 1)}};
    const cv::Mat m = cv::getPerspectiveTransform(best.data(), target);
    cv::warpPerspective(image, out, m, cv::Size(w, h), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    *found = true;
    return 0;
}

}  // namespace vistrel
