// Page layout analysis from ink: the page is binarised once, rules and large pictures are taken
// apart from the letters, letters grow into words, words into line segments (runs without a
// column-wide gap) and segments into rows. Each segment is measured (height above the baseline,
// stroke width, leader dots, a leading marker) and the page is classified in the order in which
// kinds hide each other: pictures, running heads and feet, ruled grids, contents lines, column-
// aligned tables, lists, headings, then paragraphs.

#include "vistrel/vistrel_layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <numeric>
#include <regex>
#include <tuple>

#include <opencv2/imgproc.hpp>

namespace vistrel {

namespace {

enum class Kind { None, Picture, Band, Grid, Contents, Table, List, Title, Caption, Text };

struct Segment {
    cv::Rect box;
    std::vector<cv::Rect> words;  // left to right
    int ascent = 0;               // baseline to the top of the tallest letters
    int baseline = 0;             // page row of the baseline
    double stroke = 0.0;          // mean horizontal run of ink
    bool leader = false;          // carries a run of leader dots
    int marker = 0;               // 0 none, 1 bullet or dash, 2 number or letter
    int body_x = 0;               // where the text after a marker starts
    int row = -1;
    int column = 0;
    int band = 0;    // 1 page number, 2 running head, 3 running foot
    int frame = -1;  // the innermost ruled box around it, -1 for none
    Kind kind = Kind::None;
};

int bottom(const cv::Rect& r) { return r.y + r.height; }
int right(const cv::Rect& r) { return r.x + r.width; }

int overlap_y(const cv::Rect& a, const cv::Rect& b) { return std::min(bottom(a), bottom(b)) - std::max(a.y, b.y); }
int overlap_x(const cv::Rect& a, const cv::Rect& b) { return std::min(right(a), right(b)) - std::max(a.x, b.x); }

template <class T>
T median_of(std::vector<T> v, T fallback) {
    if (v.empty()) return fallback;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

cv::Rect united(const std::vector<cv::Rect>& boxes) {
    cv::Rect out;
    for (const cv::Rect& b : boxes) out = out.area() == 0 ? b : (out | b);
    return out;
}

// Height above the baseline and mean stroke width of the ink of one segment.
void measure(const cv::Mat& ink, Segment& s) {
    const cv::Mat crop = ink(s.box);
    std::vector<int> rows(static_cast<size_t>(crop.rows), 0);
    long pixels = 0, runs = 0;
    for (int y = 0; y < crop.rows; ++y) {
        const uint8_t* p = crop.ptr<uint8_t>(y);
        bool in = false;
        for (int x = 0; x < crop.cols; ++x) {
            const bool on = p[x] != 0;
            if (on) {
                ++rows[static_cast<size_t>(y)];
                if (!in) ++runs;
            }
            in = on;
        }
        pixels += rows[static_cast<size_t>(y)];
    }
    const int peak = rows.empty() ? 0 : *std::max_element(rows.begin(), rows.end());
    int top = 0, base = crop.rows - 1;
    while (top < crop.rows && rows[static_cast<size_t>(top)] * 50 < peak) ++top;
    while (base > top && rows[static_cast<size_t>(base)] * 10 < peak * 3) --base;
    s.ascent = std::max(1, base - top + 1);
    s.baseline = s.box.y + base;
    s.stroke = runs > 0 ? static_cast<double>(pixels) / static_cast<double>(runs) : 0.0;
}

// Words of the page from the letter mask: horizontal smearing over letter gaps.
std::vector<cv::Rect> find_words(const cv::Mat& letters, int ch) {
    const int k = std::max(2, static_cast<int>(std::lround(0.45 * ch)));
    cv::Mat smeared;
    cv::dilate(letters, smeared, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, 1)));
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(smeared, labels, stats, centroids, 8, CV_32S);
    std::vector<cv::Rect> words;
    const int grow_left = k / 2, grow_right = k - 1 - k / 2;
    for (int i = 1; i < n; ++i) {
        int x = stats.at<int>(i, cv::CC_STAT_LEFT) + grow_left;
        int w = stats.at<int>(i, cv::CC_STAT_WIDTH) - grow_left - grow_right;
        if (w <= 0) {
            x = stats.at<int>(i, cv::CC_STAT_LEFT);
            w = stats.at<int>(i, cv::CC_STAT_WIDTH);
        }
        words.emplace_back(x, stats.at<int>(i, cv::CC_STAT_TOP), w, stats.at<int>(i, cv::CC_STAT_HEIGHT));
    }
    return words;
}

// True when an upright rule stands in the gap between two boxes on one line: the side of a
// frame or a column rule parts what is on either side of it.
bool ruled_apart(const cv::Rect& a, const cv::Rect& b, const std::vector<cv::Rect>& uprights) {
    const int lo = std::min(right(a), right(b)), hi = std::max(a.x, b.x);
    for (const cv::Rect& u : uprights) {
        const int mid = u.x + u.width / 2;
        if (mid < lo - 1 || mid > hi + 1) continue;
        if (overlap_y(u, a) * 2 >= a.height && overlap_y(u, b) * 2 >= b.height) return true;
    }
    return false;
}

// Words joined into line segments: a segment ends at a gap wider than `max_gap` (or than most of
// the letters' height, for large type) and at an upright rule. Dots and accents above a line
// join it; a lone marker set apart by a tab joins the text after it.
std::vector<Segment> find_segments(std::vector<cv::Rect> words, int max_gap, int ch,
                                   const std::vector<cv::Rect>& uprights) {
    std::sort(words.begin(), words.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
    std::vector<Segment> segments;
    for (const cv::Rect& w : words) {
        int best = -1;
        double best_share = 0.0;
        for (size_t i = 0; i < segments.size(); ++i) {
            const Segment& s = segments[i];
            const int gap = w.x - right(s.box);
            const int allowed = std::max(max_gap, std::min(w.height, s.box.height) * 3 / 4);
            if (gap > allowed || ruled_apart(s.box, w, uprights)) continue;
            const int ov = overlap_y(w, s.box);
            const double share = static_cast<double>(ov) / std::max(1, std::min(w.height, s.box.height));
            if (share >= 0.5 && share > best_share) {
                best_share = share;
                best = static_cast<int>(i);
            }
        }
        if (best < 0) {
            Segment s;
            s.box = w;
            s.words.push_back(w);
            segments.push_back(std::move(s));
        } else {
            segments[static_cast<size_t>(best)].box |= w;
            segments[static_cast<size_t>(best)].words.push_back(w);
        }
    }
    const auto absorb = [&segments](size_t into, size_t from) {
        Segment& t = segments[into];
        t.box |= segments[from].box;
        t.words.insert(t.words.end(), segments[from].words.begin(), segments[from].words.end());
        std::sort(t.words.begin(), t.words.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
        segments[from].words.clear();
    };
    for (size_t i = 0; i < segments.size(); ++i) {
        const cv::Rect small = segments[i].box;
        if (segments[i].words.empty() || small.height * 2 > ch) continue;
        for (size_t j = 0; j < segments.size(); ++j) {
            const cv::Rect& line = segments[j].box;
            if (j == i || segments[j].words.empty() || line.height <= 2 * small.height) continue;
            const int rise = line.y - bottom(small);
            const bool upper = 2 * small.y + small.height < 2 * line.y + line.height;
            if (overlap_x(small, line) * 2 >= small.width && upper && rise <= ch * 4 / 5) {
                absorb(j, i);
                break;
            }
        }
    }
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& marker = segments[i];
        if (marker.words.empty() || marker.words.size() > 2 || marker.box.width > 5 * ch) continue;
        size_t best = segments.size();
        for (size_t j = 0; j < segments.size(); ++j) {
            const Segment& t = segments[j];
            if (j == i || t.words.empty() ||
                overlap_y(t.box, marker.box) * 2 < std::min(t.box.height, marker.box.height))
                continue;
            const int gap = t.box.x - right(marker.box);
            if (gap < 0 || gap > 5 * ch || t.box.width < 2 * marker.box.width) continue;
            if (ruled_apart(marker.box, t.box, uprights)) continue;
            if (best == segments.size() || t.box.x < segments[best].box.x) best = j;
        }
        if (best != segments.size()) absorb(best, i);
    }
    // Specks left alone (a stray dot, the end of a broken rule) are no text.
    std::erase_if(segments, [ch](const Segment& s) {
        return s.words.empty() || (s.box.height * 3 < ch && s.box.width < 2 * ch);
    });
    return segments;
}

// Pictures: clusters of components far larger than letters. A row of equally tall large
// components is a line of large letters and stays text.
std::vector<cv::Rect> find_pictures(std::vector<cv::Rect> big, int ch, std::vector<bool>& is_text) {
    std::vector<std::vector<int>> clusters;
    std::vector<cv::Rect> boxes;
    for (size_t i = 0; i < big.size(); ++i) {
        clusters.push_back({static_cast<int>(i)});
        boxes.push_back(big[i]);
    }
    const int reach = 2 * ch;
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t a = 0; a < boxes.size() && !merged; ++a) {
            for (size_t b = a + 1; b < boxes.size() && !merged; ++b) {
                cv::Rect grown(boxes[a].x - reach, boxes[a].y - reach, boxes[a].width + 2 * reach,
                               boxes[a].height + 2 * reach);
                if ((grown & boxes[b]).area() == 0) continue;
                boxes[a] |= boxes[b];
                clusters[a].insert(clusters[a].end(), clusters[b].begin(), clusters[b].end());
                boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(b));
                clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(b));
                merged = true;
            }
        }
    }
    is_text.assign(big.size(), false);
    std::vector<cv::Rect> pictures;
    for (size_t c = 0; c < clusters.size(); ++c) {
        int lo = 1 << 30, hi = 0;
        for (int i : clusters[c]) {
            lo = std::min(lo, big[static_cast<size_t>(i)].height);
            hi = std::max(hi, big[static_cast<size_t>(i)].height);
        }
        const bool letters = clusters[c].size() >= 2 && hi <= 1.7 * lo && boxes[c].height <= 1.6 * hi;
        if (letters || boxes[c].height < 4 * ch || boxes[c].width < 4 * ch) {
            for (int i : clusters[c]) is_text[static_cast<size_t>(i)] = true;
            continue;
        }
        pictures.push_back(boxes[c]);
    }
    return pictures;
}

struct Rule {
    cv::Rect box;
    bool horizontal;
};

std::vector<Rule> find_rules(const cv::Mat& mask, bool horizontal) {
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    std::vector<Rule> rules;
    for (int i = 1; i < n; ++i) {
        rules.push_back({cv::Rect(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                                  stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT)),
                         horizontal});
    }
    return rules;
}

// Ruled grids and frames from rules that meet. A grid has at least one inner rule beside its
// frame; a frame alone (a boxed listing or note) is no table but keeps what it encloses together
// and apart from what stands beside it.
struct RuledBoxes {
    std::vector<cv::Rect> grids;
    std::vector<cv::Rect> frames;  // closed boxes, grids included
};

RuledBoxes find_ruled_boxes(const std::vector<Rule>& rules, int ch) {
    std::vector<int> group(rules.size());
    std::iota(group.begin(), group.end(), 0);
    const auto find = [&group](int i) {
        while (group[static_cast<size_t>(i)] != i)
            i = group[static_cast<size_t>(i)] = group[static_cast<size_t>(group[static_cast<size_t>(i)])];
        return i;
    };
    const int reach = std::max(3, ch / 2);
    for (size_t a = 0; a < rules.size(); ++a) {
        for (size_t b = a + 1; b < rules.size(); ++b) {
            if (rules[a].horizontal == rules[b].horizontal) continue;
            const cv::Rect g(rules[a].box.x - reach, rules[a].box.y - reach, rules[a].box.width + 2 * reach,
                             rules[a].box.height + 2 * reach);
            if ((g & rules[b].box).area() > 0)
                group[static_cast<size_t>(find(static_cast<int>(a)))] = find(static_cast<int>(b));
        }
    }
    RuledBoxes out;
    for (size_t root = 0; root < rules.size(); ++root) {
        if (find(static_cast<int>(root)) != static_cast<int>(root)) continue;
        // Pieces of one line (a frame's top broken by a label) count as one line.
        std::vector<int> h_lines, v_lines;
        cv::Rect box;
        for (size_t i = 0; i < rules.size(); ++i) {
            if (find(static_cast<int>(i)) != static_cast<int>(root)) continue;
            const cv::Rect& r = rules[i].box;
            std::vector<int>& lines = rules[i].horizontal ? h_lines : v_lines;
            const int at = rules[i].horizontal ? r.y + r.height / 2 : r.x + r.width / 2;
            if (std::none_of(lines.begin(), lines.end(), [&](int l) { return std::abs(l - at) <= reach; }))
                lines.push_back(at);
            box = box.area() == 0 ? r : (box | r);
        }
        const size_t h = h_lines.size(), v = v_lines.size();
        if (h < 2 || v < 2 || box.height < 2 * ch) continue;
        if (h + v >= 5) out.grids.push_back(box);
        // Closed: rules along all four sides over most of their length.
        int top = 0, foot = 0, left = 0, rightside = 0;
        for (size_t i = 0; i < rules.size(); ++i) {
            if (find(static_cast<int>(i)) != static_cast<int>(root)) continue;
            const cv::Rect& r = rules[i].box;
            if (rules[i].horizontal) {
                if (r.y - box.y <= reach) top += r.width;
                if (bottom(box) - bottom(r) <= reach) foot += r.width;
            } else {
                if (r.x - box.x <= reach) left += r.height;
                if (right(box) - right(r) <= reach) rightside += r.height;
            }
        }
        const auto most = [](int covered, int length) { return covered * 5 >= length * 4; };
        if (most(top, box.width) && most(foot, box.width) && most(left, box.height) && most(rightside, box.height))
            out.frames.push_back(box);
    }
    return out;
}

// A leading marker: a small bullet or dash, or a short number or letter, set apart from the
// text after it.
void find_marker(Segment& s, const cv::Mat& ink, int asc) {
    s.marker = 0;
    s.body_x = s.box.x;
    if (s.words.size() < 2) return;
    // A marker's pieces ("b" and ")") stand closer together than words do. A narrow figure ("1"
    // of "1." or "11.") keeps wide side bearings, and so does a stop: the gap after them is wider
    // than between letters but well short of the space that follows the marker.
    cv::Rect m = s.words[0];
    size_t k = 1;
    const auto piece_of_marker = [&](const cv::Rect& before, const cv::Rect& w) {
        const int gap = w.x - right(before);
        if ((m | w).width > 2.6 * asc) return false;
        if (gap < 0.3 * asc) return true;
        const bool stop = w.height <= 0.35 * asc && w.width <= 0.35 * asc && bottom(w) >= bottom(m) - asc / 6;
        const bool narrow_figure = before.width <= 0.45 * asc && before.height >= 0.55 * asc;
        return (stop || narrow_figure) && gap < 0.55 * asc;
    };
    while (k + 1 < s.words.size() && piece_of_marker(s.words[k - 1], s.words[k])) m |= s.words[k++];
    const cv::Rect& next = s.words[k];
    const int gap = next.x - right(m);
    const int core_top = bottom(next) - asc;  // roughly the top of capitals
    // Bullets and dashes are small solid marks; numbers and letters are open strokes.
    const double fill = static_cast<double>(cv::countNonZero(ink(m))) / std::max(1, m.area());
    const bool solid = (m.height <= 0.6 * asc || (m.height <= 0.8 * asc && fill >= 0.6)) && m.width <= 1.3 * asc;
    // Bullets and dashes are round or flat, or stand clear of the baseline (the last row of the
    // letters); small figures sitting on it are line numbers of a listing.
    const bool raised = bottom(m) <= s.baseline + 1 - std::max(1, asc / 10);
    const bool round = std::abs(m.width - m.height) <= std::max(1, m.height / 4) && fill >= 0.6;
    const bool flat = m.width >= 2 * m.height && m.height <= 0.3 * asc;
    if (solid && (raised || round || flat) && gap >= 0.35 * asc && m.y >= core_top - asc / 4 &&
        bottom(m) <= bottom(s.box)) {
        s.marker = 1;
    } else if (m.height >= 0.62 * asc && m.width <= 2.6 * asc && gap >= 0.65 * asc) {
        s.marker = 2;
    }
    if (s.marker != 0) s.body_x = next.x;
}

// Leader dots: a run of dots on one baseline, evenly close, long enough to lead to a page number.
void find_leader(Segment& s, std::vector<cv::Rect> dots, int asc) {
    std::sort(dots.begin(), dots.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
    size_t start = 0;
    for (size_t i = 1; i <= dots.size(); ++i) {
        const bool go_on = i < dots.size() && dots[i].x - right(dots[i - 1]) <= 1.2 * asc &&
                           std::abs(bottom(dots[i]) - bottom(dots[start])) <= std::max(2, asc / 6);
        if (go_on) continue;
        if (i - start >= 6 && right(dots[i - 1]) - dots[start].x >= 3 * asc) s.leader = true;
        start = i;
    }
}

bool caption_text(const std::string& text, bool& table) {
    static const std::regex pattern(
        R"(^\s*(figure|fig\.?|table|tab\.?|chart|exhibit|abbildung|tabelle|图|表)\s*[0-9IVXivx]+)", std::regex::icase);
    std::smatch m;
    if (!std::regex_search(text, m, pattern)) return false;
    std::string word = m[1].str();
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
    table = word.rfind("tab", 0) == 0 || word == "表";
    return true;
}

bool page_number_text(const std::string& text) {
    std::string t;
    for (unsigned char c : text) {
        if (!std::isspace(c)) t.push_back(static_cast<char>(std::tolower(c)));
    }
    if (t.empty() || t.size() > 12) return false;
    int digits = 0, roman = 0;
    for (char c : t) {
        if (std::isdigit(static_cast<unsigned char>(c))) ++digits;
        if (std::string_view("ivxlc").find(c) != std::string_view::npos) ++roman;
    }
    return digits > 0 || roman == static_cast<int>(t.size());
}

// The value of a page number read as arabic digits or as a roman numeral; -1 for other text.
long page_number_value(const std::string& text) {
    std::string t;
    for (unsigned char c : text) {
        if (!std::isspace(c)) t.push_back(static_cast<char>(std::tolower(c)));
    }
    if (t.empty() || t.size() > 6) return -1;
    if (std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) return std::stol(t);
    long value = 0, last = 0;
    for (auto it = t.rbegin(); it != t.rend(); ++it) {
        const std::string_view digits = "ivxlc";
        static constexpr long kValues[] = {1, 5, 10, 50, 100};
        const size_t k = digits.find(*it);
        if (k == std::string_view::npos) return -1;
        const long v = kValues[k];
        value += v < last ? -v : v;
        last = std::max(last, v);
    }
    return value;
}

class Analysis {
public:
    Analysis(const cv::Mat& grey, LayoutMemory& memory, const LayoutTextReader& read)
        : grey_(grey), memory_(memory), read_(read), width_(grey.cols), height_(grey.rows) {}
    // A page read from its text layer: the words' own texts answer every question of text.
    Analysis(const LayoutPage& page, LayoutMemory& memory)
        : page_(&page), memory_(memory), width_(page.width), height_(page.height) {
        read_ = [this](const cv::Rect& box) { return words_text(box); };
    }

    std::vector<LayoutRegion> run();

private:
    void prepare();
    void prepare_words();
    // Body text: the size and weight of most of the page's line length (`asc_`, `stroke_`).
    void measure_body_text();
    std::string words_text(const cv::Rect& box) const;
    void rows_of_segments();
    void bands();
    void grids();
    void contents();
    void unled_contents();
    void tables();
    void columns();
    // Whether columns() would find columns on the page as it stands; changes nothing.
    bool has_columns();
    // Runs `read` on the rows of each column of the page on its own (`rows_` holds them meanwhile).
    void in_each_column(const std::function<void()>& read);
    void lists();
    void titles();
    void captions();
    void paragraphs();
    std::vector<std::vector<size_t>> split_paragraphs(const std::vector<size_t>& members) const;
    void emit(const std::vector<size_t>& members, const char* label, float score = 0.9f);
    // Gives every segment of rows [r, e) the kind and emits them as one region.
    void claim_rows(size_t r, size_t e, Kind kind, const char* label);
    std::vector<size_t> flow() const;
    bool free(size_t i) const { return segments_[i].kind == Kind::None; }

    cv::Mat grey_;
    const LayoutPage* page_ = nullptr;
    LayoutMemory& memory_;
    LayoutTextReader read_;
    int width_, height_;
    int ch_ = 0;
    int asc_ = 0;
    double stroke_ = 0.0;
    cv::Mat letters_;
    std::vector<Rule> rules_;
    RuledBoxes ruled_;
    std::vector<cv::Rect> pictures_;
    std::vector<Segment> segments_;
    std::vector<std::vector<size_t>> rows_;  // segment indices, top to bottom, each left to right
    std::vector<LayoutRegion> regions_;
};

void Analysis::measure_body_text() {
    std::vector<int> ascents;
    std::vector<double> strokes;
    for (const Segment& s : segments_) {
        if (s.box.width < 4 * ch_) continue;
        for (int k = 0; k < s.box.width / ch_; ++k) {
            ascents.push_back(s.ascent);
            strokes.push_back(s.stroke);
        }
    }
    if (ascents.empty()) {
        for (const Segment& s : segments_) {
            ascents.push_back(s.ascent);
            strokes.push_back(s.stroke);
        }
    }
    asc_ = std::max(3, median_of(ascents, 2 * ch_));
    stroke_ = median_of(strokes, 1.0);
}

void Analysis::prepare() {
    cv::Mat ink;
    const double t = cv::threshold(grey_, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    if (t > 215.0 || t < 60.0) cv::threshold(grey_, ink, 160, 255, cv::THRESH_BINARY_INV);

    const int hk = std::max(24, width_ / 28), vk = std::max(24, height_ / 45);
    cv::Mat hmask, vmask;
    cv::morphologyEx(ink, hmask, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(hk, 1)));
    cv::morphologyEx(ink, vmask, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, vk)));

    // Letter height first from everything but long runs, then the rules: runs thicker than
    // letters' strokes are filled areas (pictures, shading), which stay ink.
    std::vector<int> heights;
    {
        cv::Mat labels, stats, centroids;
        const cv::Mat rough = ink & ~(hmask | vmask);
        const int count = cv::connectedComponentsWithStats(rough, labels, stats, centroids, 8, CV_32S);
        for (int i = 1; i < count; ++i) {
            const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT), w = stats.at<int>(i, cv::CC_STAT_WIDTH);
            if (h >= 3 && h <= height_ / 20 && w <= width_ / 10) heights.push_back(h);
        }
    }
    ch_ = std::max(3, median_of(heights, 0));
    if (heights.empty()) return;
    // Upright rules as short as the side of a one-line frame, longer than most letters stand;
    // such a short one counts only where rules across meet both its ends (the stem of a large
    // letter meets none).
    const int short_vk = std::max(16, 2 * ch_ + ch_ / 2);
    cv::Mat short_vmask;
    if (short_vk < vk) {
        cv::morphologyEx(ink, short_vmask, cv::MORPH_OPEN,
                         cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, short_vk)));
    }
    const int reach = std::max(3, ch_ / 2);
    const auto closes_frame = [&](const cv::Rect& upright) {
        bool top = false, foot = false;
        for (const Rule& r : rules_) {
            if (!r.horizontal || upright.x + upright.width < r.box.x - reach || upright.x > right(r.box) + reach)
                continue;
            top = top || std::abs(r.box.y - upright.y) <= reach;
            foot = foot || std::abs(bottom(r.box) - bottom(upright)) <= reach;
        }
        return top && foot;
    };
    cv::Mat rule_mask = cv::Mat::zeros(ink.size(), CV_8UC1);
    for (bool horizontal : {true, false}) {
        const cv::Mat& mask = horizontal ? hmask : vmask;
        for (Rule& r : find_rules(mask, horizontal)) {
            const int thickness = horizontal ? r.box.height : r.box.width;
            if (thickness > std::max(3, ch_ / 2)) continue;
            rules_.push_back(r);
            mask(r.box).copyTo(rule_mask(r.box), mask(r.box));
        }
    }
    if (!short_vmask.empty()) {
        for (Rule& r : find_rules(short_vmask, false)) {
            if (r.box.height >= vk || r.box.width > std::max(3, ch_ / 2) || !closes_frame(r.box)) continue;
            rules_.push_back(r);
            short_vmask(r.box).copyTo(rule_mask(r.box), short_vmask(r.box));
        }
    }
    cv::Mat text = ink & ~rule_mask;
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(text, labels, stats, centroids, 8, CV_32S);

    std::vector<cv::Rect> big;
    std::vector<int> big_label;
    for (int i = 1; i < n; ++i) {
        const cv::Rect r(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                         stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        if (r.height > 5 * ch_ || (r.width > 15 * ch_ && r.height > 2 * ch_)) {
            big.push_back(r);
            big_label.push_back(i);
        }
    }
    std::vector<bool> is_text;
    pictures_ = find_pictures(big, ch_, is_text);
    std::vector<uint8_t> drop(static_cast<size_t>(n), 0);
    for (size_t i = 0; i < big.size(); ++i) {
        if (!is_text[i]) drop[static_cast<size_t>(big_label[i])] = 1;
    }
    letters_ = text;
    if (std::find(drop.begin(), drop.end(), 1) != drop.end()) {
        for (int y = 0; y < letters_.rows; ++y) {
            uint8_t* p = letters_.ptr<uint8_t>(y);
            const int* l = labels.ptr<int>(y);
            for (int x = 0; x < letters_.cols; ++x) {
                if (drop[static_cast<size_t>(l[x])] != 0) p[x] = 0;
            }
        }
    }
    // The page-sized masks and the component labels are spent: what follows reads only the
    // letters and the component boxes. Letting them go here keeps them from standing beside
    // the word search's own page-sized buffers.
    labels.release();
    ink.release();
    hmask.release();
    vmask.release();
    short_vmask.release();
    rule_mask.release();
    text.release();

    ruled_ = find_ruled_boxes(rules_, ch_);
    // Only the sides and inner rules of ruled boxes part a line: a stem of a large letter may
    // pass for a rule of its own.
    std::vector<cv::Rect> uprights;
    for (const Rule& r : rules_) {
        if (r.horizontal) continue;
        for (const std::vector<cv::Rect>* boxes : {&ruled_.frames, &ruled_.grids}) {
            for (const cv::Rect& b : *boxes) {
                if ((b & r.box) == r.box) {
                    uprights.push_back(r.box);
                    break;
                }
            }
        }
    }
    segments_ = find_segments(find_words(letters_, ch_), static_cast<int>(std::lround(1.6 * ch_)), ch_, uprights);
    for (Segment& s : segments_) {
        const cv::Point c(s.box.x + s.box.width / 2, s.box.y + s.box.height / 2);
        for (size_t f = 0; f < ruled_.frames.size(); ++f) {
            const cv::Rect& box = ruled_.frames[f];
            if (!box.contains(c)) continue;
            if (s.frame < 0 || box.area() < ruled_.frames[static_cast<size_t>(s.frame)].area())
                s.frame = static_cast<int>(f);
        }
    }
    for (Segment& s : segments_) measure(letters_, s);
    measure_body_text();
    std::vector<std::vector<cv::Rect>> dots(segments_.size());
    for (int i = 1; i < n; ++i) {
        const cv::Rect r(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                         stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        if (r.height * 5 > ch_ * 2 || r.width * 5 > ch_ * 2) continue;
        const cv::Point c(r.x + r.width / 2, r.y + r.height / 2);
        for (size_t k = 0; k < segments_.size(); ++k) {
            if (segments_[k].box.contains(c)) {
                dots[k].push_back(r);
                break;
            }
        }
    }
    for (size_t k = 0; k < segments_.size(); ++k) {
        find_leader(segments_[k], std::move(dots[k]), asc_);
        find_marker(segments_[k], letters_, asc_);
    }
    for (Segment& s : segments_) {
        const cv::Point c(s.box.x + s.box.width / 2, s.box.y + s.box.height / 2);
        for (const cv::Rect& p : pictures_) {
            if (p.contains(c)) s.kind = Kind::Picture;
        }
    }
}

// The text of the words whose middle lies in the box, line by line.
std::string Analysis::words_text(const cv::Rect& box) const {
    std::vector<const LayoutWord*> inside;
    for (const LayoutWord& w : page_->words) {
        if (box.contains(cv::Point(w.box.x + w.box.width / 2, w.box.y + w.box.height / 2))) inside.push_back(&w);
    }
    std::sort(inside.begin(), inside.end(), [this](const LayoutWord* a, const LayoutWord* b) {
        if (std::abs(a->baseline - b->baseline) > asc_ / 2) return a->baseline < b->baseline;
        return a->box.x < b->box.x;
    });
    std::string out;
    for (const LayoutWord* w : inside) {
        if (!out.empty()) out.push_back(' ');
        out += w->text;
    }
    return out;
}

// Marker and leader dots from the words' texts.
bool bullet_text(const std::string& t) {
    static const char* const kBullets[] = {"\u2022", "\u25e6", "\u25aa", "\u25ab", "\u25a0", "\u25a1", "\u25cf",
                                           "\u25cb", "\u2013", "\u2014", "-",      "*",      "\u00b7", "\u2023",
                                           "\u2043", "\u25ba", "\u2713", "\u27a2", "\u25c6", "\u2666", "+"};
    return std::any_of(std::begin(kBullets), std::end(kBullets), [&t](const char* b) { return t == b; });
}

bool number_marker_text(const std::string& t) {
    static const std::regex pattern(
        R"(^(\(?([0-9]{1,3}|[A-Za-z]|[ivxlcIVXLC]{1,5})[.):]|[0-9]{1,2}(\.[0-9]{1,2})+\.?)$)");
    return t.size() <= 8 && std::regex_match(t, pattern);
}

bool leader_text(const std::string& t) {
    int run = 0, best = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (c == '.' || c == '_') {
            best = std::max(best, ++run);
        } else if (t.compare(i, 3, "\u2026") == 0) {
            run += 3;
            best = std::max(best, run);
            i += 2;
        } else if (t.compare(i, 2, "\u00b7") == 0) {
            best = std::max(best, ++run);
            i += 1;
        } else if (c != ' ') {
            run = 0;
        }
    }
    return best >= 6;
}

void Analysis::prepare_words() {
    const LayoutPage& page = *page_;
    std::vector<int> letter_heights;
    // Letter heights as the ink of the letters would show them: x-height letters, letters
    // with a descender, and the rest (capitals, figures, ascenders) as tall as capitals.
    for (const LayoutWord& w : page.words) {
        if (w.box.width <= 0 || w.box.height <= 0 || w.em <= 0.0f) continue;
        const int x_height = static_cast<int>(std::lround(0.52f * w.em));
        const int tall = static_cast<int>(std::lround(0.72f * w.em));
        if (w.text.empty()) letter_heights.push_back(tall);
        for (unsigned char c : w.text) {
            if ((c & 0xc0) == 0x80) continue;
            if (std::string_view("acemnorsuvwxz").find(static_cast<char>(c)) != std::string_view::npos) {
                letter_heights.push_back(x_height);
            } else if (std::string_view(".,:;'`\"-_~").find(static_cast<char>(c)) == std::string_view::npos) {
                letter_heights.push_back(tall);
            }
        }
    }
    ch_ = std::max(3, median_of(letter_heights, 0));
    if (letter_heights.empty()) return;
    for (const cv::Rect& r : page.rules) {
        if (r.width <= 0 || r.height <= 0) continue;
        rules_.push_back({r, r.width >= r.height});
    }
    ruled_ = find_ruled_boxes(rules_, ch_);
    std::vector<cv::Rect> uprights;
    for (const Rule& r : rules_) {
        if (r.horizontal) continue;
        for (const std::vector<cv::Rect>* boxes : {&ruled_.frames, &ruled_.grids}) {
            if (std::any_of(boxes->begin(), boxes->end(), [&r](const cv::Rect& b) { return (b & r.box) == r.box; })) {
                uprights.push_back(r.box);
                break;
            }
        }
    }
    pictures_ = page.pictures;
    std::vector<cv::Rect> boxes;
    std::map<std::tuple<int, int, int, int>, std::vector<size_t>> by_box;
    for (size_t i = 0; i < page.words.size(); ++i) {
        const LayoutWord& w = page.words[i];
        if (w.box.width <= 0 || w.box.height <= 0 || w.em <= 0.0f) continue;
        boxes.push_back(w.box);
        by_box[{w.box.x, w.box.y, w.box.width, w.box.height}].push_back(i);
    }
    segments_ = find_segments(boxes, static_cast<int>(std::lround(1.6 * ch_)), ch_, uprights);
    for (Segment& s : segments_) {
        const cv::Point c(s.box.x + s.box.width / 2, s.box.y + s.box.height / 2);
        for (size_t f = 0; f < ruled_.frames.size(); ++f) {
            const cv::Rect& box = ruled_.frames[f];
            if (!box.contains(c)) continue;
            if (s.frame < 0 || box.area() < ruled_.frames[static_cast<size_t>(s.frame)].area())
                s.frame = static_cast<int>(f);
        }
        // Size and weight of the segment's letters, by their share of its text.
        double em = 0.0, bold = 0.0, letters = 0.0;
        int base = s.box.y;
        std::vector<const LayoutWord*> own;
        for (const cv::Rect& b : s.words) {
            auto it = by_box.find({b.x, b.y, b.width, b.height});
            if (it == by_box.end() || it->second.empty()) continue;
            const LayoutWord& w = page.words[it->second.back()];
            if (it->second.size() > 1) it->second.pop_back();
            own.push_back(&w);
            const double n = std::max<size_t>(1, w.text.size());
            em += n * w.em;
            bold += w.bold ? n : 0.0;
            letters += n;
            base = std::max(base, w.baseline);
        }
        if (letters <= 0.0) continue;
        em /= letters;
        s.baseline = base;
        s.ascent = std::max(1, static_cast<int>(std::lround(0.72 * em)));
        s.stroke = 1.0 + 0.5 * bold / letters;
        std::string text;
        for (const LayoutWord* w : own) text += (text.empty() ? "" : " ") + w->text;
        s.leader = leader_text(text);
        if (own.size() >= 2) {
            const std::string& first = own[0]->text;
            const int gap = own[1]->box.x - right(own[0]->box);
            const int asc = s.ascent;
            if (bullet_text(first) && gap >= 0.35 * asc) {
                s.marker = 1;
            } else if (number_marker_text(first) && gap >= 0.65 * asc) {
                s.marker = 2;
            }
            if (s.marker != 0) s.body_x = own[1]->box.x;
        }
        if (s.marker == 0) s.body_x = s.box.x;
    }
    measure_body_text();
    for (Segment& s : segments_) {
        const cv::Point c(s.box.x + s.box.width / 2, s.box.y + s.box.height / 2);
        for (const cv::Rect& p : pictures_) {
            if (p.contains(c)) s.kind = Kind::Picture;
        }
    }
}

void Analysis::rows_of_segments() {
    std::vector<size_t> order(segments_.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [this](size_t a, size_t b) { return segments_[a].box.y < segments_[b].box.y; });
    for (size_t i : order) {
        Segment& s = segments_[i];
        if (s.kind == Kind::Picture) continue;
        bool placed = false;
        for (size_t r = rows_.size(); r-- > 0 && !placed;) {
            const cv::Rect& first = segments_[rows_[r].front()].box;
            if (overlap_y(first, s.box) * 2 >= std::min(first.height, s.box.height)) {
                rows_[r].push_back(i);
                placed = true;
            }
            if (bottom(first) < s.box.y - 2 * asc_) break;
        }
        if (!placed) rows_.push_back({i});
    }
    for (size_t r = 0; r < rows_.size(); ++r) {
        auto& row = rows_[r];
        std::sort(row.begin(), row.end(),
                  [this](size_t a, size_t b) { return segments_[a].box.x < segments_[b].box.x; });
        for (size_t i : row) segments_[i].row = static_cast<int>(r);
    }
}

// Running heads, feet and page numbers: the first or last rows of the page, set apart from the
// body, in the outer bands or where earlier pages had a running line.
void Analysis::bands() {
    if (rows_.empty()) return;
    const auto row_box = [this](size_t r) {
        cv::Rect b;
        for (size_t i : rows_[r]) b = b.area() == 0 ? segments_[i].box : (b | segments_[i].box);
        return b;
    };
    const auto remembered = [this](const cv::Rect& b) {
        for (const cv::Rect& m : memory_.band_lines) {
            if (std::abs(m.y - b.y) <= asc_ && std::abs(bottom(m) - bottom(b)) <= asc_) return true;
        }
        return false;
    };
    std::vector<cv::Rect> seen;
    const auto mark = [&](size_t r, bool top) {
        for (size_t i : rows_[r]) {
            Segment& s = segments_[i];
            // A short line is a page number; with the recogniser at hand, one that reads as a
            // number ("12", "iv", "Page 12") up to a few words long.
            bool number = s.box.width <= 4 * asc_;
            if (read_ && s.box.width <= 9 * asc_) number = page_number_text(read_(s.box));
            s.kind = Kind::Band;
            s.band = number ? 1 : (top ? 2 : 3);
        }
        seen.push_back(row_box(r));
    };
    // Running lines are set at the body's size or smaller: a row of larger or bolder lines at
    // the top of a page is the page's first heading, unless earlier pages had it there.
    const auto display = [this](size_t r) {
        for (size_t i : rows_[r]) {
            const Segment& s = segments_[i];
            if (s.ascent >= 1.15 * asc_ || (s.stroke >= 1.3 * stroke_ && s.ascent >= 0.9 * asc_)) return true;
        }
        return false;
    };
    const size_t last = rows_.size() - 1;
    for (size_t k = 0; k < 2 && k < rows_.size(); ++k) {
        const cv::Rect b = row_box(k);
        const int next_top = k + 1 < rows_.size() ? row_box(k + 1).y : height_;
        const bool apart = next_top - bottom(b) >= asc_;
        if (!apart || !(bottom(b) <= 0.1 * height_ || remembered(b))) break;
        if (display(k) && !remembered(b)) break;
        mark(k, true);
    }
    for (size_t k = 0; k < 2 && k < rows_.size(); ++k) {
        const size_t r = last - k;
        if (segments_[rows_[r].front()].kind == Kind::Band) break;
        const cv::Rect b = row_box(r);
        const int prev_bottom = r > 0 ? bottom(row_box(r - 1)) : 0;
        const bool apart = b.y - prev_bottom >= asc_;
        if (!apart || !(b.y >= 0.9 * height_ || remembered(b))) break;
        mark(r, false);
    }
    memory_.band_lines = seen;
    ++memory_.pages;
}

void Analysis::grids() {
    for (const cv::Rect& g : ruled_.grids) {
        std::vector<size_t> members;
        for (size_t i = 0; i < segments_.size(); ++i) {
            if (!free(i)) continue;
            const cv::Point c(segments_[i].box.x + segments_[i].box.width / 2,
                              segments_[i].box.y + segments_[i].box.height / 2);
            if (g.contains(c)) {
                segments_[i].kind = Kind::Grid;
                members.push_back(i);
            }
        }
        if (members.empty()) continue;
        regions_.push_back({"standard_table", g, 0.9f});
    }
}

// Contents: runs of rows that end in a page number, at least two of them led to it by dots.
void Analysis::contents() {
    const auto led = [this](size_t r) {
        for (size_t i : rows_[r]) {
            if (segments_[i].leader) return true;
        }
        return false;
    };
    std::vector<int> leader_rights;
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (led(r)) leader_rights.push_back(right(segments_[rows_[r].back()].box));
    }
    if (leader_rights.size() < 2) {
        unled_contents();
        return;
    }
    const int edge = median_of(leader_rights, 0);
    const auto entry = [&](size_t r) {
        const Segment& last = segments_[rows_[r].back()];
        for (size_t i : rows_[r]) {
            if (!free(i)) return false;
        }
        if (led(r) && std::abs(right(last.box) - edge) <= 2 * asc_) return true;
        return rows_[r].size() >= 2 && last.box.width <= 3 * asc_ && std::abs(right(last.box) - edge) <= asc_;
    };
    size_t r = 0;
    while (r < rows_.size()) {
        if (!entry(r)) {
            ++r;
            continue;
        }
        std::vector<size_t> members;
        int leaders = 0;
        size_t e = r;
        for (; e < rows_.size() && entry(e); ++e) {
            leaders += led(e) ? 1 : 0;
            for (size_t i : rows_[e]) members.push_back(i);
        }
        if (leaders >= 2) {
            for (size_t i : members) segments_[i].kind = Kind::Contents;
            emit(members, "catalogue");
        }
        r = e;
    }
}

// Contents without leader dots: three or more rows of a title and a page number set far to its
// right, the numbers ending on one edge, read as page numbers that never go down.
void Analysis::unled_contents() {
    if (!read_) return;
    const auto candidate = [&](size_t r) {
        const auto& row = rows_[r];
        if (row.size() < 2 || row.size() > 3) return false;
        for (size_t i : row) {
            if (!free(i)) return false;
        }
        const Segment& last = segments_[row.back()];
        const Segment& before = segments_[row[row.size() - 2]];
        return last.box.width <= 3 * asc_ && last.box.x - right(before.box) >= 3 * asc_;
    };
    size_t r = 0;
    while (r < rows_.size()) {
        if (!candidate(r)) {
            ++r;
            continue;
        }
        const int edge = right(segments_[rows_[r].back()].box);
        size_t e = r + 1;
        while (e < rows_.size() && candidate(e) && std::abs(right(segments_[rows_[e].back()].box) - edge) <= asc_ / 2 &&
               segments_[rows_[e].front()].box.y - bottom(segments_[rows_[e - 1].front()].box) <= 4 * asc_)
            ++e;
        if (e - r >= 3) {
            // Up to a dozen numbers are read: enough to tell a contents page from a price list or
            // a column of counts, whose numbers go down or stay the same.
            bool numbers = true;
            long first = -1, previous = -1;
            for (size_t k = r; k < e && k < r + 12 && numbers; ++k) {
                const long value = page_number_value(read_(segments_[rows_[k].back()].box));
                numbers = value >= 0 && value >= previous;
                if (first < 0) first = value;
                previous = value;
            }
            if (numbers && previous > first) claim_rows(r, e, Kind::Contents, "catalogue");
        }
        r = e;
    }
}

// Tables without rules: three or more rows of several segments whose segments stand in the same
// columns. Two wide columns of running text are a page of columns, not a table. Read over the
// page's rows, then over each column's: a table set in one column stands on the same rows as the
// lines of the column beside it.
void Analysis::in_each_column(const std::function<void()>& read) {
    std::map<int, std::vector<std::vector<size_t>>> views;
    for (const auto& row : rows_) {
        std::map<int, std::vector<size_t>> parts;
        for (size_t i : row) parts[segments_[i].column].push_back(i);
        for (auto& [column, part] : parts) views[column].push_back(std::move(part));
    }
    if (views.size() < 2) {
        read();
        return;
    }
    std::vector<std::vector<size_t>> page_rows = std::move(rows_);
    for (auto& [column, rows] : views) {
        rows_ = std::move(rows);
        read();
    }
    rows_ = std::move(page_rows);
}

bool Analysis::has_columns() {
    const std::vector<Segment> segments = segments_;
    const std::vector<std::vector<size_t>> rows = rows_;
    columns();
    const bool found = std::any_of(segments_.begin(), segments_.end(), [](const Segment& s) { return s.column != 0; });
    segments_ = segments;
    rows_ = rows;
    return found;
}

void Analysis::tables() {
    const std::vector<std::vector<size_t>>& rows = rows_;
    // A row inside one frame (or outside all) keeps one frame; a row across frames has none.
    const auto frame_of = [&](size_t r) {
        const int f = segments_[rows[r].front()].frame;
        for (size_t i : rows[r]) {
            if (segments_[i].frame != f) return -2;
        }
        return f;
    };
    const auto multi = [&](size_t r) {
        if (rows[r].size() < 2 || frame_of(r) == -2) return false;
        // Two entries led by dots side by side are a row of an index in columns.
        if (std::count_if(rows[r].begin(), rows[r].end(), [&](size_t i) { return segments_[i].leader; }) >= 2) {
            return false;
        }
        for (size_t i : rows[r]) {
            if (!free(i)) return false;
        }
        // A marker set apart by a tab and its text are one list line.
        if (rows[r].size() == 2 && segments_[rows[r][0]].words.size() == 1 &&
            segments_[rows[r][0]].box.width <= 1.3 * asc_ && segments_[rows[r][1]].box.width > 12 * asc_) {
            return false;
        }
        return true;
    };
    size_t r = 0;
    while (r < rows.size()) {
        if (!multi(r)) {
            ++r;
            continue;
        }
        // Extend over rows of several segments, allowing single label rows between them: a label
        // (a group's name over its indented rows, a cell's text run on below it) starts no
        // further right than the labels of the rows met so far.
        size_t e = r + 1, last_multi = r;
        int singles = 0;
        int label_left = segments_[rows[r].front()].box.x;
        for (; e < rows.size(); ++e) {
            const int gap = segments_[rows[e].front()].box.y - bottom(segments_[rows[e - 1].front()].box);
            if (gap > 2.5 * asc_ || frame_of(e) != frame_of(r)) break;
            if (multi(e)) {
                last_multi = e;
                singles = 0;
                label_left = std::min(label_left, segments_[rows[e].front()].box.x);
                continue;
            }
            if (rows[e].size() != 1 || !free(rows[e][0]) || ++singles > 2) break;
            if (segments_[rows[e][0]].box.x > label_left + asc_) break;
        }
        e = last_multi + 1;
        // Columns: x extents of the segments, merged where they overlap.
        std::vector<std::pair<int, int>> cols;
        int multi_rows = 0;
        std::vector<int> widths, word_counts;
        for (size_t k = r; k < e; ++k) {
            if (!multi(k)) continue;
            ++multi_rows;
            for (size_t i : rows[k]) {
                cols.emplace_back(segments_[i].box.x, right(segments_[i].box));
                widths.push_back(segments_[i].box.width);
                word_counts.push_back(static_cast<int>(segments_[i].words.size()));
            }
        }
        std::sort(cols.begin(), cols.end());
        std::vector<std::pair<int, int>> merged;
        for (const auto& c : cols) {
            if (!merged.empty() && c.first <= merged.back().second) {
                merged.back().second = std::max(merged.back().second, c.second);
            } else {
                merged.push_back(c);
            }
        }
        // Each row's segments must fall into distinct columns, and columns must be shared.
        bool aligned = merged.size() >= 2 && multi_rows >= 3;
        std::vector<int> use(merged.size(), 0);
        for (size_t k = r; k < e && aligned; ++k) {
            std::vector<int> seen;
            for (size_t i : rows[k]) {
                const int x = segments_[i].box.x;
                for (size_t c = 0; c < merged.size(); ++c) {
                    if (x >= merged[c].first && x < merged[c].second) {
                        if (std::find(seen.begin(), seen.end(), static_cast<int>(c)) != seen.end()) aligned = false;
                        seen.push_back(static_cast<int>(c));
                        ++use[c];
                    }
                }
            }
        }
        int shared = 0;
        for (int u : use) shared += u * 10 >= multi_rows * 6 ? 1 : 0;
        // Entries led by dots to their page numbers (an index in a column) are no table of two
        // columns; a statement's labels led to several columns of figures are.
        int led_rows = 0;
        for (size_t k = r; k < e; ++k) {
            led_rows += std::any_of(rows[k].begin(), rows[k].end(), [&](size_t i) { return segments_[i].leader; });
        }
        if (merged.size() == 2 && led_rows * 2 > multi_rows) aligned = false;
        // Cells hold a figure or a few words; lines of running text hold many.
        const bool prose = median_of(widths, 0) > 0.28 * width_ || median_of(word_counts, 0) >= 4;
        if (aligned && shared >= 2 && !prose) {
            std::vector<size_t> members;
            for (size_t k = r; k < e; ++k) members.insert(members.end(), rows[k].begin(), rows[k].end());
            for (size_t i : members) segments_[i].kind = Kind::Table;
            emit(members, "unstandard_table");
        }
        r = e;
    }
}

// Columns of text: white stripes in the middle part of the page that only a few lines cross (a
// title over the columns, a wide figure caption), with running text on both sides. The lines
// that cross a stripe cut the page into bands, read top to bottom; inside a band the columns are
// read left to right. A segment's `column` numbers these places in reading order: one per column
// and band, the crossing lines taking the band's first one.
void Analysis::columns() {
    std::vector<size_t> pool;
    for (size_t i = 0; i < segments_.size(); ++i) {
        if (segments_[i].kind == Kind::None) pool.push_back(i);
    }
    if (pool.size() < 10) return;
    // The stripes are looked for between words: a line may have run on over a narrow gutter into
    // the line beside it.
    std::vector<int> cover(static_cast<size_t>(width_), 0);
    for (size_t i : pool) {
        for (const cv::Rect& w : segments_[i].words) {
            for (int x = std::max(0, w.x); x < std::min(width_, right(w)); ++x) ++cover[static_cast<size_t>(x)];
        }
    }
    const int lo = static_cast<int>(0.25 * width_), hi = static_cast<int>(0.75 * width_);
    int least = 1 << 30;
    for (int x = lo; x < hi; ++x) least = std::min(least, cover[static_cast<size_t>(x)]);
    if (least * 6 > static_cast<int>(pool.size())) return;
    // The few lines over the columns leave their word spaces in a stripe: each run of places that
    // hardly any word covers, an ascender and a hundredth of the page or more wide, may be a
    // gutter (the gaps between leader dots are narrower, on a page of them the ascender too).
    const int allowed = least + std::max(1, static_cast<int>(pool.size()) / 15);
    const int narrowest = std::max({asc_, width_ / 100, 1});
    // Widest first: the widest stripe must be a gutter for the narrower ones to be tried (a
    // formula's cases leave narrow stripes between their parts).
    std::vector<std::pair<int, int>> runs;  // width, middle
    int run = 0;
    for (int x = lo; x <= hi; ++x) {
        if (x < hi && cover[static_cast<size_t>(x)] <= allowed) {
            ++run;
            continue;
        }
        if (run >= narrowest) runs.emplace_back(run, x - run / 2);
        run = 0;
    }
    std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<int> stripes;
    for (const auto& [width, middle] : runs) stripes.push_back(middle);
    // Lines that run over a stripe between two words are two lines, one of each column, when the
    // lines right of it start on one edge (a river of word spaces through one column starts its
    // right parts anywhere).
    const auto split_at = [&](const Segment& s, int gutter) -> size_t {
        for (size_t k = 1; k < s.words.size(); ++k) {
            if (right(s.words[k - 1]) <= gutter && s.words[k].x >= gutter) return k;
        }
        return 0;
    };
    // Leader dots set on one grid down the page start at the same places on every line: a dot
    // tells no column's edge.
    const auto dot = [narrowest](const cv::Rect& w) { return w.width <= narrowest / 3; };
    // Columns that fail the tests below leave the lines as they were.
    const std::vector<Segment> unsplit = segments_;
    const std::vector<std::vector<size_t>> unsplit_rows = rows_;
    const auto give_up = [&] {
        segments_ = unsplit;
        rows_ = unsplit_rows;
    };
    std::vector<int> gutters;
    for (const int gutter : stripes) {
        // Where each line's text right of the stripe starts.
        std::map<int, int> row_start;
        for (size_t i : pool) {
            const Segment& s = segments_[i];
            const size_t k = split_at(s, gutter);
            const int x = k > 0 ? s.words[k].x : (s.box.x >= gutter ? s.box.x : -1);
            if (x < 0 || dot(k > 0 ? s.words[k] : s.words.front())) continue;
            auto [it, fresh] = row_start.emplace(s.row, x);
            if (!fresh) it->second = std::min(it->second, x);
        }
        std::vector<int> starts;
        for (const auto& [row, x] : row_start) starts.push_back(x);
        if (starts.empty()) {
            if (gutters.empty()) return;
            continue;
        }
        const int edge = median_of(starts, 0);
        const auto on_edge =
            std::count_if(starts.begin(), starts.end(), [&](int x) { return std::abs(x - edge) <= asc_ / 2; });
        if (on_edge * 10 < static_cast<long>(starts.size()) * 6) {
            if (gutters.empty()) return;
            continue;
        }
        gutters.push_back(gutter);
        for (size_t n = 0, count = pool.size(); n < count; ++n) {
            const size_t i = pool[n];
            const size_t k = split_at(segments_[i], gutter);
            if (k == 0) continue;
            Segment rest = segments_[i];
            rest.words.assign(segments_[i].words.begin() + static_cast<std::ptrdiff_t>(k), segments_[i].words.end());
            rest.box = united(rest.words);
            rest.marker = 0;
            rest.body_x = rest.box.x;
            rest.leader = false;
            segments_[i].words.resize(k);
            segments_[i].box = united(segments_[i].words);
            segments_.push_back(std::move(rest));
            const size_t added = segments_.size() - 1;
            pool.push_back(added);
            auto& row = rows_[static_cast<size_t>(segments_[i].row)];
            row.insert(std::find(row.begin(), row.end(), i) + 1, added);
        }
    }
    if (gutters.empty()) return;
    const size_t places = gutters.size() + 1;
    const auto crosses = [&gutters](const Segment& s) {
        return std::any_of(gutters.begin(), gutters.end(), [&s](int g) { return s.box.x < g && right(s.box) > g; });
    };
    const auto place_of = [&gutters](const Segment& s) {
        return static_cast<size_t>(std::count_if(gutters.begin(), gutters.end(), [&s](int g) { return s.box.x >= g; }));
    };
    // Per column the lines it holds and the extent of each line's text there (a loose line may
    // come in pieces).
    std::vector<int> held(places, 0);
    struct Extent {
        int left = 0, right = 0, words = 0;
    };
    std::map<std::pair<int, size_t>, Extent> extents;
    for (size_t i : pool) {
        const Segment& s = segments_[i];
        if (crosses(s)) continue;
        const size_t at = place_of(s);
        ++held[at];
        auto [it, fresh] = extents.emplace(std::pair{s.row, at}, Extent{s.box.x, right(s.box), 0});
        it->second.left = std::min(it->second.left, s.box.x);
        it->second.right = std::max(it->second.right, right(s.box));
        it->second.words += static_cast<int>(s.words.size());
    }
    std::vector<std::vector<int>> widths(places), words(places);
    for (const auto& [key, extent] : extents) {
        widths[key.second].push_back(extent.right - extent.left);
        words[key.second].push_back(extent.words);
    }
    const int count = static_cast<int>(pool.size());
    // Columns carry running text: a column of short labels beside their descriptions is a list of
    // terms, read line by line. A narrow column (notes beside the main text) carries running text
    // when its lines hold several words each and there are ten of them or more (the conditions of
    // a formula's cases are a few short lines).
    const double slimmest = places == 2 ? 0.2 : 0.15;
    for (size_t c = 0; c < places; ++c) {
        const int width = median_of(widths[c], 0);
        if (held[c] * static_cast<int>(2 * places + 1) < count ||
            (width < slimmest * width_ &&
             !(width >= 0.1 * width_ && median_of(words[c], 0) >= 4 && widths[c].size() >= 10))) {
            give_up();
            return;
        }
    }
    std::vector<size_t> order = pool;
    std::sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        if (segments_[a].row != segments_[b].row) return segments_[a].row < segments_[b].row;
        return segments_[a].box.x < segments_[b].box.x;
    });
    int band = 0;
    bool crossing_band = false;
    for (size_t k = 0; k < order.size();) {
        size_t e = k;
        bool crossed = false;
        while (e < order.size() && segments_[order[e]].row == segments_[order[k]].row) {
            crossed = crossed || crosses(segments_[order[e]]);
            ++e;
        }
        if (k > 0 && crossed != crossing_band) ++band;
        crossing_band = crossed;
        for (size_t m = k; m < e; ++m) {
            Segment& s = segments_[order[m]];
            s.column = static_cast<int>(places) * band + (crossed ? 0 : static_cast<int>(place_of(s)));
        }
        k = e;
    }
}

// Free segments in reading order: down each column, a frame read whole from where its first
// row stands (two boxes side by side are read one after the other).
std::vector<size_t> Analysis::flow() const {
    std::vector<size_t> order;
    std::vector<int> first_row(ruled_.frames.size(), 1 << 30);
    for (size_t i = 0; i < segments_.size(); ++i) {
        if (!free(i)) continue;
        order.push_back(i);
        const Segment& s = segments_[i];
        if (s.frame >= 0)
            first_row[static_cast<size_t>(s.frame)] = std::min(first_row[static_cast<size_t>(s.frame)], s.row);
    }
    const auto anchor = [&](const Segment& s) {
        return s.frame >= 0 ? first_row[static_cast<size_t>(s.frame)] : s.row;
    };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const Segment& x = segments_[a];
        const Segment& y = segments_[b];
        if (x.column != y.column) return x.column < y.column;
        if (anchor(x) != anchor(y)) return anchor(x) < anchor(y);
        if (x.frame != y.frame) {
            const int fx = x.frame >= 0 ? ruled_.frames[static_cast<size_t>(x.frame)].x : x.box.x;
            const int fy = y.frame >= 0 ? ruled_.frames[static_cast<size_t>(y.frame)].x : y.box.x;
            if (fx != fy) return fx < fy;
            return x.frame < y.frame;
        }
        if (x.row != y.row) return x.row < y.row;
        return x.box.x < y.box.x;
    });
    return order;
}

// Lists: a line with a marker starts a list; lines with markers at the same or a deeper indent
// and lines that continue an item's text under its body keep it going.
void Analysis::lists() {
    const std::vector<size_t> order = flow();
    size_t k = 0;
    while (k < order.size()) {
        const Segment& first = segments_[order[k]];
        if (first.marker <= 0 || first.ascent > 1.2 * asc_ || first.stroke >= 1.3 * stroke_) {
            ++k;
            continue;
        }
        std::vector<size_t> members{order[k]};
        int items = 1, ordered = first.marker == 2 ? 1 : 0;
        int min_x = first.box.x, body_x = first.body_x;
        size_t e = k + 1;
        for (; e < order.size(); ++e) {
            const Segment& prev = segments_[order[e - 1]];
            const Segment& s = segments_[order[e]];
            const int gap = s.box.y - bottom(prev.box);
            if (s.column != prev.column || s.frame != first.frame || gap < -asc_ / 2) break;
            if (s.marker > 0 && s.box.x >= min_x - asc_ / 2 && gap <= 2 * asc_ && s.ascent <= 1.2 * asc_) {
                ++items;
                ordered += s.marker == 2 ? 1 : 0;
                body_x = s.body_x;
            } else if (std::abs(s.box.x - body_x) <= asc_ * 2 / 3 && gap <= asc_) {
                // continuation of the item's text
            } else {
                break;
            }
            members.push_back(order[e]);
        }
        const bool bullets = ordered * 2 < items;
        if (items >= 2 || (bullets && items == 1 && members.size() <= 4)) {
            for (size_t i : members) segments_[i].kind = Kind::List;
            emit(members, bullets ? "unordered_list" : "ordered_list");
            k = e;
        } else {
            ++k;
        }
    }
}

// Headings: lines markedly taller than the body text, or bold lines standing alone.
void Analysis::titles() {
    const std::vector<size_t> order = flow();
    const auto heading_line = [&](const Segment& s) {
        if (s.ascent >= 1.22 * asc_ && s.box.width <= 40 * s.ascent) return true;
        // Bold at the body's size or above: a small figure's bar is no bold heading.
        return s.stroke >= 1.3 * stroke_ && s.ascent >= 0.8 * asc_ && s.words.size() <= 14 &&
               s.box.width < 0.75 * width_;
    };
    size_t k = 0;
    while (k < order.size()) {
        const Segment& first = segments_[order[k]];
        if (!heading_line(first)) {
            ++k;
            continue;
        }
        std::vector<size_t> members{order[k]};
        size_t e = k + 1;
        for (; e < order.size() && members.size() < 3; ++e) {
            const Segment& prev = segments_[order[e - 1]];
            const Segment& s = segments_[order[e]];
            if (s.frame != first.frame) break;
            if (s.row == prev.row && heading_line(s)) {
                members.push_back(order[e]);
                continue;
            }
            // The next line of a heading stands right under it, in its column.
            const int gap = s.box.y - bottom(prev.box);
            if (!heading_line(s) || s.column != prev.column || gap > asc_ || gap < -asc_ / 2 ||
                std::abs(s.ascent - first.ascent) > 0.15 * first.ascent) {
                break;
            }
            members.push_back(order[e]);
        }
        // A bold line with body text right under it, both in one block, is a paragraph's first
        // line set bold only when the block goes on at the same size; a heading has space or a
        // larger size to set it apart.
        const Segment& last = segments_[members.back()];
        bool apart = first.ascent >= 1.22 * asc_;
        if (!apart) {
            int below = height_;
            for (size_t i : order) {
                const Segment& s = segments_[i];
                if (s.column == last.column && s.box.y > bottom(last.box) && overlap_x(s.box, last.box) > 0) {
                    below = std::min(below, s.box.y - bottom(last.box));
                }
            }
            apart = below >= asc_ * 2 / 3 || members.size() == 1;
        }
        if (apart) {
            for (size_t i : members) segments_[i].kind = Kind::Title;
            emit(members, "title");
        }
        k = e;
    }
}

// Captions: the first line below or above a picture or table that starts with the caption word.
void Analysis::captions() {
    if (!read_) return;
    std::vector<std::pair<cv::Rect, bool>> objects;
    for (const cv::Rect& p : pictures_) objects.emplace_back(p, false);
    for (const LayoutRegion& r : regions_) {
        if (r.label == "standard_table" || r.label == "unstandard_table") objects.emplace_back(r.box, true);
    }
    const std::vector<size_t> order = flow();
    int reads = 0;
    for (const auto& [box, is_table] : objects) {
        for (size_t n = 0; n < order.size() && reads < 8; ++n) {
            const size_t i = order[n];
            const Segment& s = segments_[i];
            if (!free(i) || overlap_x(s.box, box) <= 0) continue;
            const int below = s.box.y - bottom(box);
            const int above = box.y - bottom(s.box);
            if (!((below >= 0 && below <= 3 * asc_) || (above >= 0 && above <= 3 * asc_))) continue;
            cv::Rect head = s.box;
            head.width = std::min(head.width, 12 * asc_);
            ++reads;
            bool table = is_table;
            if (!caption_text(read_(head), table)) continue;
            std::vector<size_t> members{i};
            for (size_t m = n + 1; m < order.size(); ++m) {
                const Segment& prev = segments_[order[m - 1]];
                const Segment& t = segments_[order[m]];
                if (!free(order[m]) || t.box.y - bottom(prev.box) > asc_ / 2 || overlap_x(t.box, s.box) <= 0) break;
                members.push_back(order[m]);
            }
            for (size_t j : members) segments_[j].kind = Kind::Caption;
            emit(members, table ? "table_caption" : "figure_caption");
        }
    }
}

void Analysis::paragraphs() {
    const std::vector<size_t> order = flow();
    size_t k = 0;
    while (k < order.size()) {
        std::vector<size_t> members{order[k]};
        size_t e = k + 1;
        for (; e < order.size(); ++e) {
            const Segment& prev = segments_[order[e - 1]];
            const Segment& s = segments_[order[e]];
            if (s.frame != prev.frame) break;
            if (s.row == prev.row) {
                members.push_back(order[e]);
                continue;
            }
            const int gap = s.box.y - bottom(prev.box);
            // The lines of one frame are one block, however they are indented.
            if (s.frame >= 0 && gap >= 0 && gap <= asc_ * 3 / 2) {
                members.push_back(order[e]);
                continue;
            }
            if (s.column != prev.column || gap > asc_ * 2 / 3 || overlap_x(s.box, prev.box) <= 0) break;
            members.push_back(order[e]);
        }
        for (const std::vector<size_t>& part : split_paragraphs(members)) emit(part, "paragraph");
        k = e;
    }
}

// A block of running text cut where its own lines show a paragraph ending: in a block whose
// lines mostly end on one right edge (justified text) a line ending well short of that edge ends
// its paragraph. Ragged lines tell nothing, and text in a ruled box stays one block.
std::vector<std::vector<size_t>> Analysis::split_paragraphs(const std::vector<size_t>& members) const {
    struct Line {
        size_t end = 0;  // members [previous end, end)
        int right = 0;
    };
    std::vector<Line> lines;
    for (size_t k = 0; k < members.size(); ++k) {
        const Segment& s = segments_[members[k]];
        // A line in pieces (a term set in the margin before its text) is no plain running text.
        if (!lines.empty() && segments_[members[k - 1]].row == s.row) return {members};
        lines.push_back({k + 1, right(s.box)});
    }
    if (lines.size() < 2 || segments_[members.front()].frame >= 0) return {members};
    int edge = lines.front().right;
    for (const Line& l : lines) edge = std::max(edge, l.right);
    const int tol = std::max(2, asc_ / 4);
    const int short_by = asc_ * 3 / 2;
    size_t at_edge = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) at_edge += lines[i].right >= edge - tol ? 1 : 0;
    if (at_edge < 2 || 2 * at_edge < lines.size() - 1) return {members};
    std::vector<std::vector<size_t>> parts(1);
    size_t from = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0 && lines[i - 1].right < edge - short_by && !parts.back().empty()) parts.emplace_back();
        for (; from < lines[i].end; ++from) parts.back().push_back(members[from]);
    }
    return parts;
}

void Analysis::claim_rows(size_t r, size_t e, Kind kind, const char* label) {
    std::vector<size_t> members;
    for (size_t k = r; k < e; ++k) {
        for (size_t i : rows_[k]) {
            segments_[i].kind = kind;
            members.push_back(i);
        }
    }
    emit(members, label);
}

void Analysis::emit(const std::vector<size_t>& members, const char* label, float score) {
    std::vector<cv::Rect> boxes;
    for (size_t i : members) boxes.push_back(segments_[i].box);
    if (!boxes.empty()) regions_.push_back({label, united(boxes), score});
}

std::vector<LayoutRegion> Analysis::run() {
    if (width_ < 16 || height_ < 16) return {};
    if (page_ != nullptr) {
        prepare_words();
    } else {
        if (grey_.empty()) return {};
        prepare();
    }
    for (const cv::Rect& p : pictures_) regions_.push_back({"figure", p, 0.9f});
    if (segments_.empty()) return regions_;
    rows_of_segments();
    bands();
    for (Segment& s : segments_) {
        if (s.kind != Kind::Band) continue;
        regions_.push_back({s.band == 1 ? "page_number" : (s.band == 2 ? "header" : "footer"), s.box, 0.9f});
    }
    grids();
    // Tables across the page first, then those inside one column. Contents go first where the
    // page has no columns; an index set in columns is read column by column.
    const bool columned = has_columns();
    if (!columned) contents();
    tables();
    columns();
    in_each_column([this, columned] {
        if (columned) contents();
        tables();
    });
    captions();
    lists();
    titles();
    paragraphs();
    std::stable_sort(regions_.begin(), regions_.end(),
                     [](const LayoutRegion& a, const LayoutRegion& b) { return a.box.y < b.box.y; });
    return regions_;
}

}  // namespace

std::vector<LayoutRegion> analyse_page_words(const LayoutPage& page, LayoutMemory& memory) {
    return Analysis(page, memory).run();
}

std::vector<LayoutRegion> analyse_page_layout(const cv::Mat& grey, LayoutMemory& memory,
                                              const LayoutTextReader& read_text) {
    return Analysis(grey, memory, read_text).run();
}

}  // namespace vistrel
