// Bulleted lists: the bullet and body columns of a block, the symbol-font and detector routes
// that build the list, the cut at a foreign marker, and the items with their marker texts.

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "fonts/fitting/font_adjuster.h"
#include "fonts/font_data_base.h"
#include "fonts/font_scanner.h"
#include "layout/algorithm.h"
#include "lists/list_parser_internal.h"

namespace quarnel::core {

using namespace olvan::common;
using quarnel::utils::IsPairedDelimiterCodepoint;
using quarnel::utils::IsSafeSingleLineUnorderedBullet;
using quarnel::utils::IsSymbolFontForList;
using quarnel::utils::IsTallDelimiterPieceCodepoint;
using quarnel::utils::IsTextualScriptCodepoint;
using quarnel::utils::MakeListNumberingOptions;
using quarnel::utils::NormalizeFontNameForList;
using quarnel::utils::NormalizeListBulletCodepoint;

// A tab is both a blank and a control, so the order of the two tests matters:
// ExtractBulletBodyGeom asks for blanks first, and a bullet followed by a tab gets
// blank_after_bullet.
bool IsBulletBlank(int32_t cp) { return cp == 0x09 || cp == 0x20 || cp == 0x3000; }
bool IsBulletControl(int32_t cp) { return (cp >= 0 && cp < 0x20) || (cp >= 0x7F && cp <= 0x9F); }

namespace {

bool is_visible(int32_t cp) { return !IsBulletBlank(cp) && !IsBulletControl(cp); }

// The first visible glyph of a line (span order).
const Char* first_visible_glyph(const TextLine& line) {
    // Points into the line, so use it before the line is changed or moved; null when the line
    // shows nothing.
    for (const TextSpan& s : line.spans)
        for (const Char& c : s.chars)
            if (is_visible(c.unicode)) return &c;
    return nullptr;
}

bool at_column(const Char* glyph, float column, float tolerance) {
    return glyph && std::fabs(glyph->origin.x - column) <= tolerance;
}

}  // namespace

// 12% of the glyph's height, kept between 0.75 and 1.5: a height of 10 gives 1.2, 5 gives 0.6 and
// so 0.75, 20 gives 2.4 and so 1.5. An invalid box gives 0.75.
float BulletGlyphTolerance(const Char& bullet) {
    const float t = bullet.box.is_valid() ? 0.12f * bullet.box.height() : 0.0f;
    return std::clamp(t, 0.75f, 1.5f);
}

// Takes the first visible glyph as the bullet, whatever it is, and the next one as the body;
// judging them is left to the callers. The result is true as soon as there is a bullet, so a
// caller that needs body_x has to check has_body. geom is reset first, so nothing of an earlier
// line remains.
bool ExtractBulletBodyGeom(const TextLine& line, BulletBodyGeom& geom) {
    geom = BulletBodyGeom();
    if (line.spans.empty()) return false;
    bool found = false;
    for (const TextSpan& s : line.spans) {
        for (const Char& c : s.chars) {
            if (!found) {
                if (!is_visible(c.unicode)) continue;
                found = true;
                geom.bullet = c;
                geom.bullet_x = c.origin.x;
                geom.bullet_right = c.box.right;
                geom.bullet_font = ListFontName(s.style);
                geom.bullet_source_font = s.source_font_identity;
                continue;
            }
            if (IsBulletBlank(c.unicode)) {
                geom.blank_after_bullet = true;
            } else if (IsBulletControl(c.unicode)) {
                continue;
            } else {
                geom.has_body = true;
                geom.body_x = c.origin.x;
                geom.body_font = ListFontName(s.style);
                geom.body_source_font = s.source_font_identity;
                return true;
            }
        }
    }
    return found;
}

// Source fonts decide when both sides have one; otherwise the normalised names do, and an empty
// name matches any. Sameness therefore does not carry over: a bullet without a font can match two
// that differ from each other. InferBulletColumnEvidence compares the members of a cluster with
// one centre for that reason.
bool SameBulletIdentity(const BulletBodyGeom& a, const BulletBodyGeom& b) {
    if (a.bullet.unicode != b.bullet.unicode || a.blank_after_bullet != b.blank_after_bullet) return false;
    if (!a.bullet_source_font.empty() && !b.bullet_source_font.empty())
        return a.bullet_source_font == b.bullet_source_font;
    const std::string ka = NormalizeFontNameForList(a.bullet_font);
    const std::string kb = NormalizeFontNameForList(b.bullet_font);
    if (ka.empty() || kb.empty()) return true;
    return ka == kb;
}

// Answers from a cache shared by all threads. The lock is let go during the catalogue search, so
// two threads may work out one key at the same time, and the later store replaces the earlier.
// Unresolved, for no face or one without a file path, is cached too and stays for the life of the
// process. font_key has to be normalised like the family names it is compared with.
GlyphPresence get_replacement_font_glyph_presence(const std::string& font_key, uint32_t code_point) {
    static std::mutex cache_mutex;
    static std::unordered_map<std::string, GlyphPresence> cache;
    const std::string key = font_key + ":" + std::to_string(code_point);
    {
        std::lock_guard<std::mutex> lock(cache_mutex);
        auto it = cache.find(key);
        if (it != cache.end()) return it->second;
    }
    // Only the installed catalogue answers: the regular face of the family, else its first face.
    const FontInfo* any = nullptr;
    const FontInfo* regular = nullptr;
    for (const FontInfo& f : olvan::font::FontDataBase::get_font_info()) {
        if (f.normalized_family_name != font_key) continue;
        if (!f.bold && !f.italic) {
            regular = &f;
            break;
        }
        if (!any) any = &f;
    }
    const FontInfo* face = regular ? regular : any;
    GlyphPresence result = GlyphPresence::Unresolved;
    if (face && !face->file_path.empty()) {
        quarnel::base::FontScanner::CodePointSet points;
        points[code_point] = 1.0f;
        result = quarnel::base::FontScanner::compute_glyph_coverage(*face, points) >= 1.0f ? GlyphPresence::Present
                                                                                           : GlyphPresence::Absent;
    }
    std::lock_guard<std::mutex> lock(cache_mutex);
    cache[key] = result;
    return result;
}

// Firm rejections come first, then the single-line test, then the fonts: a glyph that is still
// undecided counts as a bullet if its font is a symbol font or differs from the body's. ASCII
// marks need a blank behind them. Body fonts are read, so geom should hold a body, which
// InferBulletColumnEvidence checks beforehand.
bool IsSafeMultiLineBulletCandidate(const BulletBodyGeom& geom, const NumberingOptions* options) {
    const int32_t cp = geom.bullet.unicode;
    if (cp == 0 || IsTallDelimiterPieceCodepoint(static_cast<uint32_t>(cp))) return false;
    const bool symbol = IsSymbolFontForList(geom.bullet_font);
    if (cp >= 0x01 && cp <= 0x7F) {
        if (!geom.blank_after_bullet) return false;
        const bool alnum = (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
        // A letter or digit in a symbol font goes on to the tests below unless the body has the
        // same font. In other fonts o and O alone can be bullets; they fail if the catalogue's
        // face of that font lacks the glyph, while Unresolved passes.
        if (alnum) {
            if (symbol) {
                const std::string body_key = NormalizeFontNameForList(geom.body_font);
                if (!body_key.empty() && body_key == NormalizeFontNameForList(geom.bullet_font)) return false;
            } else {
                if (cp != 'O' && cp != 'o') return false;
                if (geom.bullet_font.empty()) return true;
                const std::string key = font::FontAdjuster::normalize_font_name(geom.bullet_font);
                if (key.empty()) return true;
                return get_replacement_font_glyph_presence(key, static_cast<uint32_t>(cp)) != GlyphPresence::Absent;
            }
        }
    }
    if (IsSafeSingleLineUnorderedBullet(static_cast<uint32_t>(cp), geom.bullet_font, options)) return true;
    if (IsPairedDelimiterCodepoint(static_cast<uint32_t>(cp)) || IsTextualScriptCodepoint(static_cast<uint32_t>(cp)))
        return false;
    bool differ = !geom.bullet_source_font.empty() && !geom.body_source_font.empty() &&
                  geom.bullet_source_font != geom.body_source_font;
    // A bullet with no font at all beside a body that has one counts as set apart.
    if (geom.bullet_source_font.empty() && geom.bullet_font.empty()) {
        if (!geom.body_font.empty()) return true;
        if (!geom.body_source_font.empty()) differ = true;
    }
    if (symbol || differ) return true;
    const std::string kb = NormalizeFontNameForList(geom.bullet_font);
    const std::string kd = NormalizeFontNameForList(geom.body_font);
    if (kb.empty() || kd.empty() || kb == kd) return false;
    return true;
}

// Takes its values by copy, since nth_element reorders them. For an even count everything before
// the middle is no larger than it, so the largest of these is the lower middle: 1, 2, 4, 10 give
// (2 + 4) / 2 = 3. Empty gives 0.
float MedianPosition(std::vector<float> values) {
    if (values.empty()) return 0.0f;
    const std::size_t n = values.size();
    auto mid = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(values.begin(), mid, values.end());
    const float upper = *mid;
    if (n % 2 == 1) return upper;
    const float lower = *std::max_element(values.begin(), mid);
    return (lower + upper) * 0.5f;
}

// Takes at most one candidate per line, builds around each the cluster of those that share its
// identity and both columns, and keeps the largest; a tie goes to the earlier. Two lines at least
// have to agree, so one bullet is no column. The columns are medians, which a stray member hardly
// moves.
std::optional<BulletColumnEvidence> InferBulletColumnEvidence(const std::vector<TextLine>& lines,
                                                              const NumberingOptions* options) {
    std::vector<BulletBodyGeom> cands;
    for (const TextLine& line : lines) {
        BulletBodyGeom g;
        if (!ExtractBulletBodyGeom(line, g) || !g.has_body) continue;
        if (!(g.bullet_right < g.body_x)) continue;
        if (!IsSafeMultiLineBulletCandidate(g, options)) continue;
        cands.push_back(std::move(g));
    }
    if (cands.empty()) return std::nullopt;
    std::vector<float> tol(cands.size());
    for (std::size_t i = 0; i < cands.size(); ++i) tol[i] = BulletGlyphTolerance(cands[i].bullet);
    std::vector<std::size_t> best;
    for (std::size_t i = 0; i < cands.size(); ++i) {
        std::vector<std::size_t> cluster;
        for (std::size_t j = 0; j < cands.size(); ++j) {
            // The larger tolerance of the two makes the comparison the same from either side.
            const float t = std::max(tol[i], tol[j]);
            if (SameBulletIdentity(cands[i], cands[j]) && std::fabs(cands[i].bullet_x - cands[j].bullet_x) <= t &&
                std::fabs(cands[i].body_x - cands[j].body_x) <= t)
                cluster.push_back(j);
        }
        if (cluster.size() > best.size()) best = std::move(cluster);
    }
    if (best.size() < 2) return std::nullopt;
    const BulletBodyGeom& rep = cands[best.front()];
    // Lines of prose can open with a lone O too. One member whose bullet shares the body's font,
    // or whose fonts are not known, discards the whole column.
    if (rep.bullet.unicode == 'O' || rep.bullet.unicode == 'o') {
        for (std::size_t k : best) {
            const BulletBodyGeom& g = cands[k];
            bool same = false;
            if (!g.bullet_source_font.empty() && !g.body_source_font.empty()) {
                same = g.bullet_source_font == g.body_source_font;
            } else {
                const std::string a = NormalizeFontNameForList(g.bullet_font);
                const std::string b = NormalizeFontNameForList(g.body_font);
                same = a.empty() || b.empty() || a == b;
            }
            if (same) return std::nullopt;
        }
    }
    float v = 0.0f;
    std::vector<float> bx, dx;
    for (std::size_t k : best) {
        v = std::max(v, tol[k]);
        bx.push_back(cands[k].bullet_x);
        dx.push_back(cands[k].body_x);
    }
    const float mb = MedianPosition(bx);
    const float md = MedianPosition(dx);
    float sb = 0.0f, sd = 0.0f;
    for (std::size_t k = 0; k < bx.size(); ++k) {
        sb = std::max(sb, std::fabs(bx[k] - mb));
        sd = std::max(sd, std::fabs(dx[k] - md));
    }
    BulletColumnEvidence ev;
    // The marker carries the median column as its origin but keeps the box of the cluster's first
    // member.
    ev.marker = rep.bullet;
    ev.marker.origin.x = mb;
    ev.geom = rep;
    ev.columns.bullet_x = mb;
    ev.columns.body_x = md;
    // The spread plus 0.15 can widen the tolerance beyond that of the glyphs: a spread of 1.0 with
    // a glyph tolerance of 0.9 gives 1.15, a spread of 0.3 stays at 0.9. The result does not pass
    // 1.5.
    ev.columns.bullet_tolerance = std::clamp(std::max(sb + 0.15f, v), 0.75f, 1.5f);
    ev.columns.body_tolerance = std::clamp(std::max(sd + 0.15f, v), 0.75f, 1.5f);
    return ev;
}

// ---- Bullet lists --------------------------------------------------------------------------

namespace {

BulletLineTest column_bullet_test(const BulletColumnEvidence& ev) {
    // Captures the evidence by value, as the returned test may outlive the argument. Identity and
    // both columns have to fit, so the same glyph in another place fails.
    return [ev](const TextLine& line, std::size_t) {
        if (line.empty()) return false;
        BulletBodyGeom g;
        if (!ExtractBulletBodyGeom(line, g) || !g.has_body) return false;
        if (!SameBulletIdentity(g, ev.geom)) return false;
        if (!(g.body_x > g.bullet_right)) return false;
        return std::fabs(g.bullet_x - ev.columns.bullet_x) <= ev.columns.bullet_tolerance &&
               std::fabs(g.body_x - ev.columns.body_x) <= ev.columns.body_tolerance;
    };
}

}  // namespace

std::string unicode_to_utf8(uint32_t code_point) {
    std::string out;
    if (code_point <= 0x10FFFF) quarnel::utils::appendUtf8(static_cast<char32_t>(code_point), out);
    return out;
}

// The family is what follows the last "|name:" in the identity, and 6 is the length of that tag.
// style and encoded are changed on success alone; a code point that comes back from the encoding
// unchanged gives false.
bool apply_source_charset_bullet(Style& style, const TextSpan& span, uint32_t code_point, uint32_t* encoded) {
    const std::string& identity = span.source_font_identity;
    if (identity.size() < 6) return false;
    const std::size_t at = identity.rfind("|name:");
    if (at == std::string::npos) return false;
    const std::string name = identity.substr(at + 6);
    if (name.empty()) return false;
    if (!font::FontAdjuster::is_symbol_charset_family(name) ||
        font::FontAdjuster::symbol_family_key(name) != "wingdings")
        return false;
    const uint32_t e = quarnel::utils::EncodeWingdingsListBulletCodepoint(code_point);
    if (e == code_point) return false;
    if (encoded) *encoded = e;
    style.font_name = "Wingdings";
    style.installed_family = "Wingdings";
    return true;
}

// level_text keeps what the caller set unless the bullet is normalised or re-encoded for
// Wingdings, and the font follows the code that was chosen. The changes go to a copy of the span,
// so the source text keeps its font.
void ApplyBulletLevelStyle(ListLevelStyle& level, const TextSpan& first_span, uint32_t bullet) {
    TextSpan s = first_span;
    const std::string font = ListFontName(s.style);
    const uint32_t n = NormalizeListBulletCodepoint(bullet, font);
    if (n != bullet) {
        level.level_text = unicode_to_utf8(n);
    } else {
        uint32_t e = 0;
        if (apply_source_charset_bullet(s.style, first_span, bullet, &e)) level.level_text = unicode_to_utf8(e);
    }
    if (s.style.font_name == "Symbol" || font == "Symbol") {
        s.style.font_name = "Arial";
        s.style.installed_family = "Arial";
    } else if (n != bullet) {
        const char* f = n == 0x27A7 ? "Wingdings" : "Arial";
        s.style.font_name = f;
        s.style.installed_family = f;
    }
    level.set_marker_style_from(s.style);
}

// Adds one entry to marker_gaps on every path, 0 when no bullet is found, so the gaps stay in step
// with the items. The first line is searched from its start for the first char equal to `bullet`.
// The copy put in `marker` may get another code and font.
void RemoveBulletAndWhitespace(TextObject& body, wchar_t bullet, std::vector<float>& marker_gaps, TextObject& marker) {
    if (body.lines.empty()) {
        marker_gaps.push_back(0.0f);
        return;
    }
    TextLine& line = body.lines.front();
    std::size_t si = 0, ci = 0;
    bool found = false;
    for (si = 0; si < line.spans.size() && !found; ++si) {
        for (ci = 0; ci < line.spans[si].chars.size(); ++ci) {
            if (line.spans[si].chars[ci].unicode == static_cast<int32_t>(bullet)) {
                found = true;
                break;
            }
        }
        // Leaves before ++si runs, so that si still names the span that holds the bullet.
        if (found) break;
    }
    if (!found) {
        marker_gaps.push_back(0.0f);
        return;
    }
    TextSpan& span = line.spans[si];
    // A copy, as the erase below removes the original and its box is needed after it.
    const Char bullet_char = span.chars[ci];
    Rect mrect = span.bbox;
    mrect.right = bullet_char.box.right;
    marker.rect = mrect;
    TextLine mline;
    mline.bbox = mrect;
    TextSpan mspan;
    mspan.style = span.style;
    Char copy = bullet_char;
    const uint32_t n = NormalizeListBulletCodepoint(static_cast<uint32_t>(bullet), ListFontName(span.style));
    if (n != static_cast<uint32_t>(bullet)) {
        copy.unicode = static_cast<int32_t>(n);
        const char* f = n == 0x27A7 ? "Wingdings" : "Arial";
        mspan.style.font_name = f;
        mspan.style.installed_family = f;
    } else {
        uint32_t e = 0;
        if (apply_source_charset_bullet(mspan.style, span, static_cast<uint32_t>(bullet), &e))
            copy.unicode = static_cast<int32_t>(e);
    }
    mspan.bbox = mrect;
    mspan.chars.push_back(copy);
    mspan.rebuild_text();
    mline.spans.push_back(std::move(mspan));
    marker.lines.push_back(std::move(mline));

    std::size_t end = ci + 1;
    while (end < span.chars.size() && IsBulletBlank(span.chars[end].unicode)) ++end;
    span.chars.erase(span.chars.begin() + static_cast<std::ptrdiff_t>(ci),
                     span.chars.begin() + static_cast<std::ptrdiff_t>(end));
    span.rebuild_text();
    // The gap is read after cleanup has seen the shortened span: if the line then starts at 90 and
    // the bullet ended at 76, it is 14.
    line.cleanup(false);
    marker_gaps.push_back(line.bbox.left - bullet_char.box.right);
}

// Ends one item. A call with lines adds one entry each to item_texts, marker_texts, item_infos and
// marker_offsets, which keeps the four in step. If the first line holds nothing but the bullet,
// the item is stored as it came, with level -1 and an empty marker.
void FlushBulletItem(ListObject& list, std::vector<TextLine>& item_lines, wchar_t bullet) {
    if (item_lines.empty()) return;
    TextObject body;
    body.lines = std::move(item_lines);
    item_lines.clear();
    body.rect = UnionOfLineBoxes(body.lines);
    // Kept because the removal changes body, and an item without content has to go in whole,
    // bullet included.
    const TextObject kept = body;
    TextObject marker;
    const std::size_t gaps = list.marker_offsets.size();
    RemoveBulletAndWhitespace(body, bullet, list.marker_offsets, marker);
    bool content = false;
    if (!body.lines.empty()) {
        for (const TextSpan& s : body.lines.front().spans) {
            bool decided = false;
            for (const Char& c : s.chars) {
                if (IsBulletBlank(c.unicode)) continue;
                // The first char that is no blank decides, and a code of 0 counts as no content.
                // Later lines are not consulted.
                content = c.unicode != 0;
                decided = true;
                break;
            }
            if (decided) break;
        }
    }
    if (content) {
        ListItemInfo info;
        info.level = 0;
        info.marker_kind = kNumFmtBullet;
        list.item_infos.push_back(info);
        list.marker_texts.push_back(std::move(marker));
        list.item_texts.push_back(std::move(body));
    } else {
        list.marker_offsets.resize(gaps);
        list.marker_offsets.push_back(0.0f);
        list.item_texts.push_back(kept);
        ListItemInfo info;
        info.level = -1;
        info.marker_kind = kNumFmtNone;
        list.item_infos.push_back(info);
        list.marker_texts.emplace_back();
    }
}

// Cuts the block where a line starts in the bullet column without being a bullet line. With
// bullets at 72 and text at 90, "• a", "more" at 90, "1) x" at 72, "y" at 90 and "2) z" at 72 keep
// the first two lines; "1) x" with "y" becomes one trailing block and "2) z" the next. Without
// trailing_blocks nothing is cut, as the lines would have nowhere to go.
void CutBulletBlockAtForeignMarker(std::vector<TextLine>& lines, const BulletColumns& columns,
                                   const BulletLineTest& is_bullet_line,
                                   std::vector<std::vector<TextLine>>* trailing_blocks) {
    if (!trailing_blocks || lines.size() < 2) return;
    auto at_bullet = [&](const TextLine& l) {
        return at_column(first_visible_glyph(l), columns.bullet_x, columns.bullet_tolerance);
    };
    auto at_body = [&](const TextLine& l) {
        return at_column(first_visible_glyph(l), columns.body_x, columns.body_tolerance);
    };
    // A wrapped line in the body column has to confirm that column first; without one the lines
    // stay together.
    bool continuation = false;
    for (std::size_t i = 1; i < lines.size() && !continuation; ++i)
        if (!is_bullet_line(lines[i], i) && at_body(lines[i])) continuation = true;
    if (!continuation) return;
    std::size_t cut = lines.size();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!is_bullet_line(lines[i], i) && at_bullet(lines[i]) && !at_body(lines[i])) {
            cut = i;
            break;
        }
    }
    if (cut == lines.size()) return;
    bool opened = false;
    for (std::size_t i = cut; i < lines.size(); ++i) {
        // After the cut a real bullet line opens a block too, as it also stands in the bullet
        // column.
        const bool starts = at_bullet(lines[i]) && !at_body(lines[i]);
        if (!opened || starts) {
            trailing_blocks->emplace_back();
            opened = true;
        }
        trailing_blocks->back().push_back(std::move(lines[i]));
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(cut), lines.end());
}

namespace {

// The one bullet level (its style from the block's first span) and the items: a bullet line
// starts an item; every line is moved into the current one.
void FillBulletLevelAndItems(ListObject& list, std::vector<TextLine>& lines, wchar_t bullet,
                             const std::string& level_text, const BulletLineTest& is_bullet_line) {
    const TextSpan first = lines.front().spans.front();
    list.level_styles.clear();
    list.level_styles.emplace_back();
    ListLevelStyle& level = list.level_styles.front();
    level.num_fmt = kNumFmtBullet;
    level.level_text = level_text;
    ApplyBulletLevelStyle(level, first, static_cast<uint32_t>(bullet));
    list.item_texts.clear();
    list.marker_texts.clear();
    list.item_infos.clear();
    list.marker_offsets.clear();
    std::vector<TextLine> item;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Closes the current item before the line is added. Lines ahead of the first bullet line
        // become an item of their own, and the last item is closed after the loop.
        if (is_bullet_line(lines[i], i) && !item.empty()) FlushBulletItem(list, item, bullet);
        item.push_back(std::move(lines[i]));
    }
    FlushBulletItem(list, item, bullet);
}

}  // namespace

bool BuildBulletListCommon(ListObject& list, std::vector<TextLine>& lines, wchar_t bullet,
                           const std::string& bullet_text, const BulletLineTest& is_bullet_line) {
    // Checked before anything is moved, so false leaves `lines` as they were;
    // BuildSymbolBulletList relies on that when it puts the cut lines back.
    if (lines.empty() || lines.front().spans.empty()) return false;
    const TextSpan& first = lines.front().spans.front();
    list.bullet_code_point = static_cast<int32_t>(bullet);
    list.marker_color = first.style.text_color;
    list.marker_font_name = first.style.font_name;
    FillBulletLevelAndItems(list, lines, bullet, bullet_text, is_bullet_line);
    return true;
}

// Asks for two bullet lines with nothing but empty lines and body-column lines between them.
// Bullet, wrapped text, bullet returns the marker; bullet, a line in another place, bullet resets
// the run and returns an empty Char.
Char GetUnorderListFeatureStrImpl(const std::vector<TextLine>& lines, const NumberingOptions* options) {
    if (lines.empty()) return Char();
    const std::optional<BulletColumnEvidence> ev = InferBulletColumnEvidence(lines, options);
    if (!ev) return Char();
    const BulletLineTest is_bullet = column_bullet_test(*ev);
    bool run = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TextLine& line = lines[i];
        if (line.empty()) continue;
        if (is_bullet(line, i)) {
            if (run) return ev->marker;
            run = true;
            continue;
        }
        const Char* g = first_visible_glyph(line);
        const bool body = at_column(g, ev->columns.body_x, ev->columns.body_tolerance);
        const bool bul = at_column(g, ev->columns.bullet_x, ev->columns.bullet_tolerance);
        if (!(body && !bul)) run = false;
    }
    return Char();
}

bool BuildSymbolBulletList(ListObject& list, const Char& marker, std::vector<TextLine>& lines,
                           std::vector<std::vector<TextLine>>* trailing_blocks) {
    if (!marker.box.is_valid() || lines.empty() || marker.unicode == 0 || IsBulletBlank(marker.unicode) ||
        IsBulletControl(marker.unicode))
        return false;
    // The columns are inferred again from the lines, and the code point has to agree with the
    // marker the caller found.
    const NumberingOptions options = MakeListNumberingOptions();
    const std::optional<BulletColumnEvidence> ev = InferBulletColumnEvidence(lines, &options);
    if (!ev || ev->marker.unicode != marker.unicode) return false;
    const BulletLineTest is_bullet = column_bullet_test(*ev);
    // The caller's vector may hold blocks already; on failure those stay and the ones added here
    // are undone.
    const std::size_t blocks_before = trailing_blocks ? trailing_blocks->size() : 0;
    CutBulletBlockAtForeignMarker(lines, ev->columns, is_bullet, trailing_blocks);
    if (BuildBulletListCommon(list, lines, static_cast<wchar_t>(marker.unicode),
                              unicode_to_utf8(static_cast<uint32_t>(marker.unicode)), is_bullet))
        return true;
    // No list after all: the lines cut off behind it go back to the block, in order.
    if (trailing_blocks) {
        for (std::size_t b = blocks_before; b < trailing_blocks->size(); ++b)
            for (TextLine& l : (*trailing_blocks)[b]) lines.push_back(std::move(l));
        trailing_blocks->resize(blocks_before);
    }
    return false;
}

// Tells bullet lines by the detector's matches instead of measured columns. Needs two matches or
// more, the first a bullet. A bullet with another level_text starts no item here and stays inside
// the current one, where parse looks for inner bullets afterwards.
bool BuildMatchedBulletList(ListObject& list, const std::vector<MatchResult>& matches, std::vector<TextLine>& lines,
                            std::vector<std::vector<TextLine>>* trailing_blocks) {
    if (matches.size() < 2 || !matches.front().matched || matches.front().format != kNumFmtBullet || lines.empty())
        return false;
    const std::string& first_text = matches.front().level_text;
    wchar_t b = 0;
    for (const TextSpan& s : lines.front().spans) {
        for (const Char& c : s.chars) {
            if (!IsBulletBlank(c.unicode)) {
                b = static_cast<wchar_t>(c.unicode);
                break;
            }
        }
        if (b) break;
    }
    // Compares by index: the cut removes lines from the end alone, so matches[i] still belongs to
    // lines[i].
    const BulletLineTest is_bullet = [&matches, &first_text](const TextLine&, std::size_t i) {
        return i < matches.size() && matches[i].matched && matches[i].format == kNumFmtBullet &&
               matches[i].level_text == first_text;
    };
    BulletBodyGeom g;
    if (ExtractBulletBodyGeom(lines.front(), g) && g.has_body && g.bullet_right < g.body_x) {
        // One line is measured here, so its glyph tolerance serves both columns; without a body or
        // a gap the cut is skipped.
        const float t = BulletGlyphTolerance(g.bullet);
        CutBulletBlockAtForeignMarker(lines, BulletColumns{g.bullet_x, g.body_x, t, t}, is_bullet, trailing_blocks);
    }
    if (lines.front().spans.empty()) return false;
    FillBulletLevelAndItems(list, lines, b, first_text, is_bullet);
    return true;
}

}  // namespace quarnel::core
