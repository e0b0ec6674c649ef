// Word-bag agreement of the page text with `pdftotext -raw` of the same page.
//   bench_text_wordbag file.pdf...   (prints F1 per file and overall)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf/engine/engine.h"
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
        if (i + 2 < in.size() && static_cast<unsigned char>(in[i]) == 0xEF &&
            static_cast<unsigned char>(in[i + 1]) == 0xAC) {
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
        if (c <= 0x20) flush();
        else word.push_back(static_cast<char>(c));
    }
    flush();
}

std::string reference_text(const std::string& path, int page) {
    const std::string cmd = "pdftotext -q -raw -enc UTF-8 -f " + std::to_string(page) + " -l " +
                            std::to_string(page) + " '" + path + "' - 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    if (!pipe) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (!quarnel::engine::start()) return 1;
    // QEL_WORDBAG_DIFF=1 lists, per page, the words found on one side only.
    const bool diff = std::getenv("QEL_WORDBAG_DIFF") != nullptr;
    // QEL_WORDBAG_SPANS=N prints the spans of page N (1-based).
    const int dump_page = std::getenv("QEL_WORDBAG_SPANS") ? std::atoi(std::getenv("QEL_WORDBAG_SPANS")) : 0;
    long total_common = 0, total_ours = 0, total_ref = 0;
    for (int a = 1; a < argc; ++a) {
        const std::string path = argv[a];
        if (path.find('\'') != std::string::npos) continue;
        auto doc = quarnel::engine::Document::open(path, "");
        if (!doc) {
            std::printf("%s: cannot open\n", path.c_str());
            continue;
        }
        long common = 0, ours_n = 0, ref_n = 0;
        for (int p = 0; p < doc.page_count(); ++p) {
            auto page = doc.load_page(p);
            Bag ours, ref;
            if (page) {
                const auto facts = quarnel::base::build_text_page_facts(page);
                // Spans are joined the way the text lines downstream join them: spans of one row
                // are written one after the other, so two spans continue the same word unless a
                // visible gap separates them. The gap is measured from the advance of the left
                // span's last glyph (its loose box) and counts as a word break beyond a tenth of
                // the font size, the usual word-break rule of text extractors.
                const auto spans = quarnel::base::extract_page_text(facts, {}, nullptr);
                std::string text;
                if (dump_page == p + 1) {
                    for (const auto& s : spans) {
                        std::printf("  [%.2f %.2f %.2f %.2f] a=%.3f %s |%s|\n", s.bbox.left, s.bbox.top, s.bbox.right,
                                    s.bbox.bottom, s.angle, s.style.font_name.c_str(), s.text.c_str());
                    }
                }
                for (size_t i = 0; i < spans.size(); ++i) {
                    if (i > 0) {
                        const auto& prev = spans[i - 1];
                        const auto& a = prev.bbox;
                        const auto& b = spans[i].bbox;
                        const float h = std::max(a.bottom - a.top, b.bottom - b.top);
                        const bool same_row = std::fabs((a.top + a.bottom) - (b.top + b.bottom)) * 0.5f < 0.3f * h;
                        float end = a.right;
                        if (!prev.chars.empty() && std::isfinite(prev.chars.back().loose_right) &&
                            prev.chars.back().loose_right > prev.chars.back().box.left) {
                            end = prev.chars.back().loose_right;
                        }
                        const float size = prev.style.font_size > 0.0f ? prev.style.font_size : h;
                        const float gap = b.left - end;
                        const bool touching = same_row && gap < 0.1f * size && b.left - a.right > -0.5f * h;
                        if (!touching) text += ' ';
                    }
                    text += spans[i].text;
                }
                add_words(ours, text);
            }
            add_words(ref, reference_text(path, p + 1));
            for (const auto& [w, c] : ours) {
                ours_n += c;
                const auto it = ref.find(w);
                if (it != ref.end()) common += std::min(c, it->second);
            }
            for (const auto& [w, c] : ref) ref_n += c;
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
        const double precision = ours_n ? double(common) / ours_n : 1.0;
        const double recall = ref_n ? double(common) / ref_n : 1.0;
        const double f1 = precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0.0;
        std::printf("%-60s pages=%d words=%ld ref=%ld F1=%.4f\n", path.c_str(), doc.page_count(), ours_n, ref_n, f1);
        total_common += common;
        total_ours += ours_n;
        total_ref += ref_n;
    }
    const double precision = total_ours ? double(total_common) / total_ours : 1.0;
    const double recall = total_ref ? double(total_common) / total_ref : 1.0;
    const double f1 = precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0.0;
    std::printf("overall words=%ld ref=%ld precision=%.4f recall=%.4f F1=%.4f\n", total_ours, total_ref, precision,
                recall, f1);
    return 0;
}
