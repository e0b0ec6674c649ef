// Word-bag agreement of the page text with `pdftotext -raw` of the same page.
//   bench_text_wordbag file.pdf...   (prints F1 per file and overall)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include "bench_support.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_font.h"
#include "pdf/pdf_text_engine_adapter.h"
#include "pdf/pdf_text_extract.h"

namespace {

using Bag = std::map<std::string, int>;

// Ligature code points (U+FB00-U+FB04) spelled out, so that "fi" as one glyph or two letters
// counts as the same word on both sides.
std::string unfold_ligatures(const std::string& in) {
    static const char* kLetters[] = {"ff", "fi", "fl", "ffi", "ffl"};
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        const unsigned char b0 = static_cast<unsigned char>(in[i]);
        if (i + 2 < in.size() && b0 == 0xEF && static_cast<unsigned char>(in[i + 1]) == 0xAC) {
            const unsigned char c = static_cast<unsigned char>(in[i + 2]);
            if (c >= 0x80 && c <= 0x84) {
                out += kLetters[c - 0x80];
                i += 2;
                continue;
            }
        }
        out.push_back(in[i]);
    }
    return out;
}

void add_words(Bag& bag, const std::string& raw) {
    const std::string text = unfold_ligatures(raw);
    std::string word;
    const auto flush = [&] {
        if (!word.empty()) ++bag[word];
        word.clear();
    };
    for (unsigned char c : text) {
        if (c <= 0x20)
            flush();
        else
            word.push_back(static_cast<char>(c));
    }
    flush();
}

// The page text as words. The spans are joined the way a line of text shows them: a span
// continues the word of the span that ends right before it on the same row (a word can be
// painted by several text operators, or change font in its middle); every other span boundary
// separates words. "Right before" is the reference tool's rule for joining the pieces of a row:
// the next piece's first glyph origin lies less than 0.15 font sizes after the advance end of the
// previous piece's last glyph (its loose box), the two overlap by less than half a line, and their
// baselines lie less than half a font size apart (so sub- and superscripts join). The rows are
// found geometrically, so the result does not depend on the order of the spans in the list.
std::string join_spans(const std::vector<olvan::common::TextSpan>& spans) {
    const size_t n = spans.size();
    std::vector<int> next(n, -1), prev(n, -1);
    for (size_t i = 0; i < n; ++i) {
        const auto& s = spans[i];
        if (s.text.empty() || std::fabs(s.angle) > 0.001f) continue;
        if (!s.text.empty() && static_cast<unsigned char>(s.text.back()) <= 0x20) continue;
        const auto& a = s.bbox;
        float end = a.right;
        if (!s.chars.empty() && std::isfinite(s.chars.back().loose_right) &&
            s.chars.back().loose_right > s.chars.back().box.left) {
            end = s.chars.back().loose_right;
        }
        const float size = s.style.font_size > 0.0f ? s.style.font_size : a.bottom - a.top;
        int best = -1;
        float best_gap = 0.0f;
        for (size_t j = 0; j < n; ++j) {
            if (j == i || prev[j] >= 0 || spans[j].text.empty()) continue;
            const auto& b = spans[j].bbox;
            const float min_h = std::min(a.bottom - a.top, b.bottom - b.top);
            if (s.chars.empty() || spans[j].chars.empty()) {
                const float overlap = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
                if (!(overlap > 0.5f * min_h)) continue;
            } else if (!(std::fabs(spans[j].chars.front().origin.y - s.chars.back().origin.y) < 0.5f * size)) {
                continue;  // not on the same baseline (sub- and superscripts are)
            }
            // The next piece starts at its first glyph's origin (the start of its advance).
            float start = b.left;
            const auto& first = spans[j].chars;
            if (!first.empty() && std::isfinite(first.front().origin.x) && first.front().origin.x <= b.left &&
                first.front().origin.x > b.left - size) {
                start = first.front().origin.x;
            }
            const float gap = start - end;
            if (gap >= 0.15f * size || b.left - a.right < -0.5f * min_h) continue;
            if (best < 0 || std::fabs(gap) < std::fabs(best_gap)) {
                best = static_cast<int>(j);
                best_gap = gap;
            }
        }
        if (best >= 0) {
            next[i] = best;
            prev[static_cast<size_t>(best)] = static_cast<int>(i);
        }
    }
    // Rotated rows (tick labels, turned tables): the same rule measured along the writing
    // direction, on the glyph boxes (the loose right edge is a horizontal measure).
    for (size_t i = 0; i < n; ++i) {
        const auto& s = spans[i];
        if (s.chars.empty() || std::fabs(s.angle) <= 0.001f) continue;
        if (static_cast<unsigned char>(s.text.back()) <= 0x20) continue;
        const float dx = std::cos(s.angle), dy = std::sin(s.angle);
        const auto along = [&](const olvan::common::Rect& r, bool far) {
            const float xs[2] = {r.left, r.right}, ys[2] = {r.top, r.bottom};
            float v = far ? -INFINITY : INFINITY;
            for (float x : xs)
                for (float y : ys) v = far ? std::max(v, x * dx + y * dy) : std::min(v, x * dx + y * dy);
            return v;
        };
        const float end = along(s.chars.back().box, true);
        const float size = s.style.font_size > 0.0f ? s.style.font_size : 10.0f;
        const auto& o = s.chars.back().origin;
        int best = -1;
        float best_gap = 0.0f;
        for (size_t j = 0; j < n; ++j) {
            const auto& t = spans[j];
            if (j == i || prev[j] >= 0 || t.chars.empty() || std::fabs(t.angle - s.angle) > 0.01f) continue;
            const auto& q = t.chars.front().origin;
            if (!(std::fabs(-(q.x - o.x) * dy + (q.y - o.y) * dx) < 0.5f * size)) continue;
            const float gap = along(t.chars.front().box, false) - end;
            if (gap >= 0.15f * size || gap < -0.5f * size) continue;
            if (best < 0 || std::fabs(gap) < std::fabs(best_gap)) {
                best = static_cast<int>(j);
                best_gap = gap;
            }
        }
        if (best >= 0) {
            next[i] = best;
            prev[static_cast<size_t>(best)] = static_cast<int>(i);
        }
    }
    std::string text;
    std::vector<bool> done(n, false);
    const auto walk = [&](size_t start) {
        text += ' ';
        for (int k = static_cast<int>(start); k >= 0 && !done[static_cast<size_t>(k)];
             k = next[static_cast<size_t>(k)]) {
            done[static_cast<size_t>(k)] = true;
            text += spans[static_cast<size_t>(k)].text;
        }
    };
    for (size_t i = 0; i < n; ++i) {
        if (prev[i] < 0) walk(i);
    }
    for (size_t i = 0; i < n; ++i) {
        if (!done[i]) walk(i);  // what is left of a cycle
    }
    return text;
}

// Digest of everything a span carries (chars with their boxes and flags, the style's main
// fields), printed beside the dumped spans so that two builds' extractions compare exactly.
unsigned long long span_digest(const olvan::common::TextSpan& s) {
    unsigned long long h = 1469598103934665603ull;
    const auto mix = [&h](const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    const auto mix_float = [&](float v) { mix(&v, sizeof v); };
    const auto mix_int = [&](long long v) { mix(&v, sizeof v); };
    for (const auto& c : s.chars) {
        mix_int(c.unicode);
        mix_int(c.char_code);
        mix_int(c.source_index);
        mix_int((c.keep ? 1 : 0) | (c.is_generated_space ? 2 : 0) | (c.aux_flag ? 4 : 0) |
                (c.is_generated_hyphen ? 8 : 0) | (c.aux_tail_flag ? 16 : 0));
        for (float v : {c.ascent, c.descent, c.origin.x, c.origin.y, c.box.left, c.box.top, c.box.right, c.box.bottom,
                        c.loose_right}) {
            mix_float(v);
        }
    }
    const auto& st = s.style;
    mix_int((st.bold ? 1 : 0) | (st.italic ? 2 : 0) | (st.is_line_end_hyphen ? 4 : 0));
    mix_int(st.horizontal_scale);
    mix_float(st.font_size);
    mix_int(st.text_color.r * 16777216LL + st.text_color.g * 65536LL + st.text_color.b * 256LL + st.text_color.a);
    mix_int(static_cast<long long>(st.language));
    mix(st.font_name.data(), st.font_name.size());
    mix(st.source_font_name.data(), st.source_font_name.size());
    mix(s.source_font_identity.data(), s.source_font_identity.size());
    mix_int(s.source_horizontal_scale);
    mix_float(s.source_font_size);
    mix_int(s.first_source_index);
    mix_int(s.char_count);
    mix_int(s.has_unmapped_glyphs ? 1 : 0);
    return h;
}

// Digest of the page-font records the manager holds (their face facts, replacement, language and
// the measured maps), printed with the dumped spans.
unsigned long long fonts_digest(const font::FontManager& fonts) {
    unsigned long long h = 1469598103934665603ull;
    const auto mix = [&h](const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    const auto mix_str = [&](const std::string& s) { mix(s.data(), s.size() + 1); };
    std::vector<const std::string*> keys;
    for (const auto& entry : fonts.page_fonts) keys.push_back(&entry.first);
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    for (const std::string* key : keys) {
        mix_str(*key);
        for (const auto& r : fonts.page_fonts.at(*key)) {
            const int flags[] = {r.bold,
                                 r.italic,
                                 r.symbolic,
                                 r.truetype,
                                 r.fixed_pitch,
                                 r.source_bold,
                                 r.source_italic,
                                 r.source_serif,
                                 r.weight_class,
                                 r.width_class,
                                 static_cast<int>(r.language),
                                 static_cast<int>(r.first_char),
                                 static_cast<int>(r.last_char)};
            mix(flags, sizeof flags);
            mix(r.panose.data(), r.panose.size());
            mix(r.unicode_ranges.data(), sizeof(uint32_t) * r.unicode_ranges.size());
            mix(r.code_page_ranges.data(), sizeof(uint32_t) * r.code_page_ranges.size());
            mix_str(r.family_name);
            mix_str(r.source_font_name);
            for (const auto* m : {&r.normalized_advances, &r.codepoint_counts, &r.rendered_advances}) {
                for (const auto& [cp, v] : *m) {
                    mix(&cp, sizeof cp);
                    mix(&v, sizeof v);
                }
            }
            for (const auto& [cp, m] : r.char_metrics) {
                mix(&cp, sizeof cp);
                mix(&m.advance, sizeof m.advance);
                mix(&m.line_height, sizeof m.line_height);
            }
        }
    }
    return h;
}

// The reference text of every page of the file, from one run of the tool (pages end with a form
// feed), so a long document is parsed once rather than once per page.
// QEL_WORDBAG_REF_CACHE=dir keeps each file's reference text in dir, so repeated runs over a
// large set do not run the tool again.
std::vector<std::string> reference_pages(const std::string& path) {
    std::string text;
    const char* cache_dir = std::getenv("QEL_WORDBAG_REF_CACHE");
    std::string cache;
    if (cache_dir && *cache_dir) {
        cache = std::string(cache_dir) + "/" + std::to_string(std::hash<std::string>{}(path)) + ".txt";
        if (FILE* f = std::fopen(cache.c_str(), "rb")) {
            char buf[65536];
            size_t got = 0;
            while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
            std::fclose(f);
            cache.clear();  // read from the cache: nothing to write
        } else {
            qel_test::run("pdftotext -q -raw -enc UTF-8 " + qel_test::shell_quote(path) + " -", &text);
        }
        if (!cache.empty()) {
            if (FILE* f = std::fopen(cache.c_str(), "wb")) {
                std::fwrite(text.data(), 1, text.size(), f);
                std::fclose(f);
            }
        }
    } else {
        qel_test::run("pdftotext -q -raw -enc UTF-8 " + qel_test::shell_quote(path) + " -", &text);
    }
    std::vector<std::string> pages(1);
    for (const char c : text) {
        if (c == '\f')
            pages.emplace_back();
        else
            pages.back().push_back(c);
    }
    return pages;
}

// Wall and processor time of one piece of work, in ms.
struct Times {
    double wall = 0.0;
    double cpu = 0.0;
};

// Processor time of the calling thread, in ms: on a busy machine it shows the work itself, where
// the wall time also counts the waits for a core.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double children_cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Wall and processor time of `mutool draw -F stext` over the whole file (the engine's own
// structured text: chars, fonts and boxes of every page), in ms; negative when the tool is
// missing or fails.
Times stext_times(const std::string& path) {
    const std::string cmd = "mutool draw -q -F stext -o /dev/null '" + path + "' >/dev/null 2>&1";
    const double cpu0 = children_cpu_ms();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0) return {-1.0, -1.0};
    return {ms, children_cpu_ms() - cpu0};
}

}  // namespace

int main(int argc, char** argv) {
    if (!quarnel::engine::start()) return 1;
    font::FontManager::load_font_info();  // the installed faces the page fonts are matched with
    // QEL_WORDBAG_DIFF=1 lists, per page, the words found on one side only.
    const bool diff = std::getenv("QEL_WORDBAG_DIFF") != nullptr;
    // QEL_WORDBAG_SPANS=N prints the spans of page N (1-based), with QEL_WORDBAG_CHARS=1 also the
    // chars of its text layer; QEL_WORDBAG_SPANS=all prints the spans of every page with digests
    // of the spans and the page fonts (to compare the extraction of two builds).
    const char* dump_env = std::getenv("QEL_WORDBAG_SPANS");
    const bool dump_all = dump_env && std::string(dump_env) == "all";
    const int dump_page = dump_env && !dump_all ? std::atoi(dump_env) : 0;
    // QEL_WORDBAG_TIME_ONLY=1 times the text work alone (no word bags, no reference tool).
    const bool time_only = std::getenv("QEL_WORDBAG_TIME_ONLY") != nullptr;
    const bool no_stext = std::getenv("QEL_WORDBAG_NO_STEXT") != nullptr;
    qel_test::WordMatch total;
    double total_text_ms = 0.0, total_stext_ms = 0.0, total_text_cpu_ms = 0.0, total_stext_cpu_ms = 0.0;
    double total_phase_ms[4] = {0.0, 0.0, 0.0, 0.0};
    long total_pages = 0;
    for (int a = 1; a < argc; ++a) {
        const std::string path = argv[a];
        if (path.find('\'') != std::string::npos) continue;
        auto doc = quarnel::engine::Document::open(path, "");
        if (!doc) {
            std::printf("%s: cannot open\n", path.c_str());
            continue;
        }
        qel_test::WordMatch match;
        // Scan, snapshot, page fonts and extraction, as page loading does them: processor time of
        // each step, wall time of them all.
        double phase_ms[4] = {0.0, 0.0, 0.0, 0.0};
        double text_wall_ms = 0.0;
        font::FontManager fonts;
        const std::vector<std::string> reference = time_only ? std::vector<std::string>{} : reference_pages(path);
        for (int p = 0; p < doc.page_count(); ++p) {
            auto page = doc.load_page(p);
            Bag ours, ref;
            if (page) {
                using Clock = std::chrono::steady_clock;
                const auto wall0 = Clock::now();
                const auto ms_since = [](double t) { return thread_cpu_ms() - t; };
                auto t = thread_cpu_ms();
                (void)page.text_page();  // the engine's scan of the content and its char model
                phase_ms[0] += ms_since(t);
                t = thread_cpu_ms();
                const auto facts = quarnel::base::build_text_page_facts(page);
                phase_ms[1] += ms_since(t);
                t = thread_cpu_ms();
                fonts.load_page_font(facts);
                phase_ms[2] += ms_since(t);
                t = thread_cpu_ms();
                const auto spans = quarnel::base::extract_page_text(facts, {}, nullptr);
                phase_ms[3] += ms_since(t);
                text_wall_ms += std::chrono::duration<double, std::milli>(Clock::now() - wall0).count();
                if (dump_page == p + 1 && std::getenv("QEL_WORDBAG_CHARS")) {
                    // the text layer itself: char type, code point, code, glyph box and origin
                    for (const auto& c : facts.chars) {
                        std::printf("  %d U+%04X %u [%.2f %.2f %.2f %.2f] (%.2f %.2f)\n", c.type, c.unicode,
                                    c.char_code, c.char_box.left, c.char_box.bottom, c.char_box.right, c.char_box.top,
                                    c.origin_x, c.origin_y);
                    }
                }
                if (dump_all || dump_page == p + 1) {
                    if (dump_all) std::printf("page %d\n", p + 1);
                    for (const auto& s : spans) {
                        std::printf("  [%.2f %.2f %.2f %.2f] a=%.3f %s %.1f end=%.2f #%016llx |%s|\n", s.bbox.left,
                                    s.bbox.top, s.bbox.right, s.bbox.bottom, s.angle, s.style.font_name.c_str(),
                                    s.style.font_size, s.chars.empty() ? 0.0f : s.chars.back().loose_right,
                                    span_digest(s), s.text.c_str());
                    }
                }
                if (dump_all) std::printf("fonts #%016llx\n", fonts_digest(fonts));
                if (!time_only) add_words(ours, join_spans(spans));
            }
            if (!time_only && static_cast<size_t>(p) < reference.size())
                add_words(ref, reference[static_cast<size_t>(p)]);
            match += qel_test::match_words(ref, ours);
            if (diff) {
                // Words that one side has more often than the other.
                for (const auto& [w, c] : ours) {
                    const auto it = ref.find(w);
                    const int r = it == ref.end() ? 0 : it->second;
                    if (c > r) std::printf("  p%d ours+%d %s\n", p + 1, c - r, w.c_str());
                }
                for (const auto& [w, c] : ref) {
                    const auto it = ours.find(w);
                    const int o = it == ours.end() ? 0 : it->second;
                    if (c > o) std::printf("  p%d ref+%d %s\n", p + 1, c - o, w.c_str());
                }
            }
        }
        // Time per page of our text work beside the engine tool's structured-text pass, as wall
        // time and as processor time.
        const double text_cpu_ms = phase_ms[0] + phase_ms[1] + phase_ms[2] + phase_ms[3];
        const int pages = doc.page_count();
        // QEL_WORDBAG_NO_STEXT=1 leaves out the engine tool's timing (word figures only).
        const Times tool = pages > 0 && !no_stext ? stext_times(path) : Times{-1.0, -1.0};
        const auto per_page = [pages](double ms) { return pages > 0 ? ms / pages : 0.0; };
        const auto ratio = [](double ours, double theirs) { return theirs > 0 ? ours / theirs : 0.0; };
        std::printf(
            "%-60s pages=%d words=%ld ref=%ld common=%ld F1=%.4f text=%.0fms fonts=%zu ms/page=%.2f stext=%.2f x%.2f "
            "cpu ms/page=%.2f stext=%.2f x%.2f\n",
            path.c_str(), pages, match.got, match.truth, match.common, match.f1(), text_wall_ms,
            fonts.page_fonts.size(), per_page(text_wall_ms), per_page(tool.wall), ratio(text_wall_ms, tool.wall),
            per_page(text_cpu_ms), per_page(tool.cpu), ratio(text_cpu_ms, tool.cpu));
        if (pages > 0) {
            std::printf("  cpu ms/page: scan=%.2f snapshot=%.2f fonts=%.2f spans=%.2f\n", phase_ms[0] / pages,
                        phase_ms[1] / pages, phase_ms[2] / pages, phase_ms[3] / pages);
        }
        for (int k = 0; k < 4; ++k) total_phase_ms[k] += phase_ms[k];
        if (tool.wall >= 0) {
            total_text_ms += text_wall_ms;
            total_stext_ms += tool.wall;
            total_text_cpu_ms += text_cpu_ms;
            total_stext_cpu_ms += tool.cpu;
            total_pages += pages;
        }
        total += match;
    }
    std::printf("overall words=%ld ref=%ld precision=%.4f recall=%.4f F1=%.4f\n", total.got, total.truth,
                total.precision(), total.recall(), total.f1());
    if (total_pages > 0) {
        std::printf(
            "overall pages=%ld text ms/page=%.2f stext ms/page=%.2f ratio=%.2f cpu text ms/page=%.2f "
            "stext ms/page=%.2f ratio=%.2f\n",
            total_pages, total_text_ms / total_pages, total_stext_ms / total_pages,
            total_stext_ms > 0 ? total_text_ms / total_stext_ms : 0.0, total_text_cpu_ms / total_pages,
            total_stext_cpu_ms / total_pages, total_stext_cpu_ms > 0 ? total_text_cpu_ms / total_stext_cpu_ms : 0.0);
        std::printf("overall cpu ms/page: scan=%.2f snapshot=%.2f fonts=%.2f spans=%.2f\n",
                    total_phase_ms[0] / total_pages, total_phase_ms[1] / total_pages, total_phase_ms[2] / total_pages,
                    total_phase_ms[3] / total_pages);
    }
    return 0;
}
