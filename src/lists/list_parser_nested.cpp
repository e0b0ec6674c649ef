// Nested bullets: bullet lines inside a list item become items of their own, one level deeper
// (or on the item's level when the inner bullet stands where the item's marker stands); and the
// acceptance test that every marker of a list stands inside the column and before its text.

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <string>
#include <vector>

#include "lists/list_parser_internal.h"

namespace quarnel::core {

using namespace olvan::common;
using quarnel::utils::MakeListNumberingOptions;

namespace {

// Rounds to steps of a twentieth of a unit, so positions that differ by float noise compare equal:
// 10.01 and 10.02 both give 200, while 10.03 gives 201.
long twentieths(float x) { return std::lround(static_cast<double>(x) * 20.0); }

// A NUL ends the search of its own line, not of the whole text; the following lines are still
// read.
bool text_has_visible(const TextObject& text) {
    for (const TextLine& line : text.lines) {
        bool stop = false;
        for (const TextSpan& s : line.spans) {
            for (const Char& c : s.chars) {
                if (c.unicode == 0) {
                    stop = true;
                    break;
                }
                if (!IsBulletBlank(c.unicode)) return true;
            }
            if (stop) break;
        }
    }
    return false;
}

// Joins the line boxes without letting an invalid one spoil the result. An empty list gives a
// default Rect.
Rect union_from_first(const std::vector<TextLine>& lines) {
    Rect acc;
    bool started = false;
    for (const TextLine& l : lines) {
        if (!started) {
            acc = l.bbox;
            started = true;
            continue;
        }
        // While the collected box is still invalid, it is replaced instead of joined, so the first
        // valid box becomes the base of the union.
        if (!acc.is_valid()) {
            acc = l.bbox;
        } else if (l.bbox.is_valid()) {
            acc.union_rect(l.bbox, false);
        }
    }
    return acc;
}

// kNumFmtNone does not count as numbered, so a level without a format can still become a bullet
// level.
bool numbered_level(const ListLevelStyle& style) {
    return style.num_fmt != kNumFmtBullet && style.num_fmt != kNumFmtNone;
}

}  // namespace

// Spans the boxes of all non-blank characters that have a valid box. The result parameters come
// right edge first, then left, and both are floats, so swapped arguments would compile unnoticed.
// Without a measurable glyph the result is false, with both edges 0.
bool GetListMarkerGeometry(const TextObject& marker, float& right, float& left, bool& trailing_blank) {
    right = 0.0f;
    left = 0.0f;
    trailing_blank = false;
    bool glyph = false;
    for (const TextLine& line : marker.lines) {
        for (const TextSpan& s : line.spans) {
            for (const Char& c : s.chars) {
                if (IsBulletBlank(c.unicode)) {
                    if (glyph && c.box.is_valid()) trailing_blank = true;
                    continue;
                }
                if (!c.box.is_valid()) continue;
                // A further glyph makes the blank before it an inner one. The flag therefore ends
                // up true just when a measurable blank follows the last measured glyph.
                trailing_blank = false;
                if (!glyph) {
                    right = c.box.right;
                    left = c.box.left;
                    glyph = true;
                } else {
                    right = std::max(right, c.box.right);
                    left = std::min(left, c.box.left);
                }
            }
        }
    }
    return glyph;
}

// Takes lines first up to but not including last, with last cut to the line count. All other
// fields are copied from the source, and the rectangle is measured anew from the kept lines. An
// empty range returns false and leaves out untouched. The target must be a different object,
// because vector::assign may not read from the vector it fills.
bool MakeTextObjectSlice(const TextObject& source, std::size_t first, std::size_t last, TextObject& out) {
    if (first >= last || first >= source.lines.size()) return false;
    out = source;
    out.lines.assign(source.lines.begin() + static_cast<std::ptrdiff_t>(first),
                     source.lines.begin() + static_cast<std::ptrdiff_t>(std::min(last, source.lines.size())));
    out.rect = union_from_first(out.lines);
    return true;
}

// The first marker that breaks a rule rejects the whole list. Entries whose marker or body cannot
// be measured are passed over, so a list with nothing measurable is accepted.
bool HasListMarkerBeforeBodyColumn(const ListObject& list, const Rect& column) {
    const std::size_t count = std::min(list.marker_texts.size(), list.item_texts.size());
    for (std::size_t i = 0; i < count; ++i) {
        float mr = 0, ml = 0;
        bool blank = false;
        if (!GetListMarkerGeometry(list.marker_texts[i], mr, ml, blank)) continue;
        if (column.is_valid() && column.left > ml) return false;
        const TextObject& item = list.item_texts[i];
        float body_left = 0;
        bool have = false;
        // The body starts at the first line with a valid box; the item's rectangle is the second
        // choice.
        for (const TextLine& l : item.lines) {
            if (l.bbox.is_valid()) {
                body_left = l.bbox.left;
                have = true;
                break;
            }
        }
        if (!have && item.rect.is_valid()) {
            body_left = item.rect.left;
            have = true;
        }
        if (!have) continue;
        // A marker that ends exactly where the body begins still passes.
        if (mr > body_left) return false;
        if (i < list.item_infos.size()) {
            const LevelNumFmt f = list.item_infos[i].marker_kind;
            // These three formats get a stricter test when no blank separates marker and text,
            // since the distance is then the sole sign of a separate marker column.
            if ((f == kNumFmtDecimalFullWidth || f == kNumFmtDecimalEnclosedFullstop ||
                 f == kNumFmtDecimalEnclosedParen) &&
                !blank) {
                if (body_left - mr < 3.0f) return false;
                // The font size is taken from the first marker span that has characters and a
                // positive size, then from the level style, where half points are halved, and at
                // last set to 12.
                float size = 0.0f;
                for (const TextLine& l : list.marker_texts[i].lines) {
                    for (const TextSpan& s : l.spans) {
                        if (!s.chars.empty() && s.style.font_size > 0.0f) {
                            size = s.style.font_size;
                            break;
                        }
                    }
                    if (size > 0.0f) break;
                }
                if (!(size > 0.0f)) {
                    const int32_t lv = std::max(list.item_infos[i].level, 0);
                    if (static_cast<std::size_t>(lv) < list.level_styles.size() &&
                        list.level_styles[static_cast<std::size_t>(lv)].font_size_half_points > 0.0f)
                        size = list.level_styles[static_cast<std::size_t>(lv)].font_size_half_points * 0.5f;
                    else
                        size = 12.0f;
                }
                const std::string text = list.marker_texts[i].get_text(true);
                float units = 0.0f;
                std::size_t p = 0;
                while (p < text.size()) {
                    const unsigned char lead = static_cast<unsigned char>(text[p]);
                    // The lead byte gives the length of the UTF-8 sequence. Characters of one or
                    // two bytes count as half an em and longer ones as a full em; a sequence cut
                    // off at the end stops the count.
                    const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                    if (p + len > text.size()) break;
                    units += len <= 2 ? 0.5f : 1.0f;
                    p += len;
                }
                const float width = size * units;
                // The distance from marker start to body must reach half the estimated marker
                // width. Two full-width characters at size 12 give a width of 24, so a distance of
                // 12 passes and 11 is rejected.
                const float span = body_left - ml;
                if (width > 0.0f && span > 0.0f && span / width * 100.0f < 50.0f) return false;
            }
        }
    }
    return true;
}

// Returns true when at least one item was split. On false the items, markers, infos and offsets
// are as before. Texts, infos and markers must be equal in number; missing marker offsets are read
// as 0.
bool PromoteEmbeddedNestedBulletItems(ListObject& list) {
    const std::size_t n = list.item_texts.size();
    if (n == 0 || list.item_infos.size() != n || list.marker_texts.size() != n) return false;
    // The result grows in separate lists while the old ones are still read by index, and replaces
    // them at the end. Each entry adds one element to all four, which keeps them parallel.
    std::vector<TextObject> new_texts, new_markers;
    std::vector<ListItemInfo> new_infos;
    std::vector<float> new_gaps;
    bool changed = false;
    auto gap_of = [&](std::size_t i) { return i < list.marker_offsets.size() ? list.marker_offsets[i] : 0.0f; };
    auto carry = [&](std::size_t i) {
        new_texts.push_back(list.item_texts[i]);
        new_markers.push_back(list.marker_texts[i]);
        new_infos.push_back(list.item_infos[i]);
        new_gaps.push_back(gap_of(i));
    };
    for (std::size_t i = 0; i < n; ++i) {
        const TextObject& item = list.item_texts[i];
        // The search for inner bullets begins at the second line, because the first belongs to the
        // item itself. One-line items are therefore carried over unchanged.
        if (item.lines.size() < 2) {
            carry(i);
            continue;
        }
        float mr = 0, ml = 0;
        bool mblank = false;
        const bool marker_found = GetListMarkerGeometry(list.marker_texts[i], mr, ml, mblank);
        const NumberingOptions options = MakeListNumberingOptions();
        const float first_left = item.lines.front().bbox.left;
        std::vector<EmbeddedBulletStart> starts;
        for (std::size_t k = 1; k < item.lines.size(); ++k) {
            BulletBodyGeom g;
            if (!ExtractBulletBodyGeom(item.lines[k], g)) continue;
            EmbeddedBulletStart st;
            if (g.has_body) {
                st = {k, k, false, false, g};
            } else {
                // A bullet without text of its own needs its body in the next entry of lines, and
                // the two boxes must share height. Boxes from 100 to 112 and from 104 to 116 do;
                // 100 to 112 and 115 to 127 do not.
                if (k + 1 >= item.lines.size()) continue;
                const TextLine& a = item.lines[k];
                const TextLine& b = item.lines[k + 1];
                if (std::max(a.bbox.top, b.bbox.top) > std::min(a.bbox.bottom, b.bbox.bottom)) continue;
                const Char* body = nullptr;
                for (const TextSpan& s : b.spans) {
                    for (const Char& c : s.chars) {
                        if (IsBulletBlank(c.unicode) || IsBulletControl(c.unicode)) continue;
                        body = &c;
                        break;
                    }
                    if (body) break;
                }
                // The body must start to the right of the bullet by at least one rounded step,
                // otherwise the next line is not this bullet's text.
                if (!body || !(twentieths(body->origin.x) > twentieths(g.bullet_x))) continue;
                g.has_body = true;
                g.blank_after_bullet = true;
                g.body_x = body->origin.x;
                // Finds the span that holds the body character, by code and box, to fill in the
                // font details. The search goes on past a span whose font name is empty.
                for (const TextSpan& s : b.spans) {
                    bool holds = false;
                    for (const Char& c : s.chars)
                        if (c.unicode == body->unicode && c.box.left == body->box.left && c.box.top == body->box.top &&
                            c.box.right == body->box.right && c.box.bottom == body->box.bottom)
                            holds = true;
                    if (!holds) continue;
                    g.body_font = ListFontName(s.style);
                    g.body_source_font = s.source_font_identity;
                    if (!g.body_font.empty()) break;
                }
                st = {k, k + 1, true, false, g};
            }
            // Equality in rounded steps decides later whether the new item shares the item's level
            // or goes one deeper.
            st.aligned_with_marker = marker_found && twentieths(st.geom.bullet_x) == twentieths(ml);
            // Accepts a bullet standing at or right of the item's marker, or one whose body starts
            // right of the item's first line. If the marker could not be measured, the second test
            // alone decides.
            const bool keep = (marker_found && twentieths(st.geom.bullet_x) >= twentieths(ml)) ||
                              twentieths(st.geom.body_x) > twentieths(first_left);
            if (keep) starts.push_back(std::move(st));
        }
        std::vector<EmbeddedBulletStart> accepted;
        for (std::size_t a = 0; a < starts.size(); ++a) {
            const EmbeddedBulletStart& c = starts[a];
            bool twin = false;
            // A twin is another start in the same item with the same glyph and identity, and with
            // bullet and body at the same places within the larger glyph tolerance.
            for (std::size_t b = 0; b < starts.size() && !twin; ++b) {
                if (a == b) continue;
                const EmbeddedBulletStart& d = starts[b];
                const float t = std::max(BulletGlyphTolerance(c.geom.bullet), BulletGlyphTolerance(d.geom.bullet));
                twin = c.geom.bullet.unicode == d.geom.bullet.unicode && SameBulletIdentity(c.geom, d.geom) &&
                       std::fabs(c.geom.bullet_x - d.geom.bullet_x) <= t &&
                       std::fabs(c.geom.body_x - d.geom.body_x) <= t;
            }
            const int32_t cp = c.geom.bullet.unicode;
            // ASCII punctuation, such as a hyphen, can also open ordinary text, so here it needs a
            // twin as evidence. Paired delimiters such as brackets are excluded from this way in.
            const bool punct = ((cp >= 0x21 && cp <= 0x2F) || (cp >= 0x3A && cp <= 0x40) ||
                                (cp >= 0x5B && cp <= 0x60) || (cp >= 0x7B && cp <= 0x7E)) &&
                               !quarnel::utils::IsPairedDelimiterCodepoint(static_cast<uint32_t>(cp));
            if (IsSafeMultiLineBulletCandidate(c.geom, &options) || (twin && punct)) accepted.push_back(c);
        }
        if (accepted.empty()) {
            carry(i);
            continue;
        }
        // The leftmost accepted bullet sets the column to promote. On equal rounded positions the
        // earlier one is kept.
        std::size_t ref = 0;
        for (std::size_t a = 1; a < accepted.size(); ++a)
            if (twentieths(accepted[a].geom.bullet_x) < twentieths(accepted[ref].geom.bullet_x)) ref = a;
        std::vector<EmbeddedBulletStart> chosen;
        for (const EmbeddedBulletStart& a : accepted) {
            const float t =
                std::max(BulletGlyphTolerance(a.geom.bullet), BulletGlyphTolerance(accepted[ref].geom.bullet));
            // Bullets further right are not chosen. Their lines stay in the text of the chosen
            // bullet before them, or in the head, so one pass opens a single column per item.
            if (std::fabs(a.geom.bullet_x - accepted[ref].geom.bullet_x) <= t) chosen.push_back(a);
        }
        TextObject head;
        // The head is what remains of the item before its first promoted bullet. If it has no
        // visible text, the split would leave an empty item, so the original is kept whole.
        if (!MakeTextObjectSlice(item, 0, chosen.front().bullet_line, head) || !text_has_visible(head)) {
            carry(i);
            continue;
        }
        // Everything this item adds, levels included, is undone when one of its inner bullets
        // cannot be promoted.
        const std::vector<ListLevelStyle> saved_levels = list.level_styles;
        // Marks where this item's output begins. Cutting the four lists back to it removes the
        // head and every inner item already added.
        const std::size_t mark = new_texts.size();
        new_texts.push_back(std::move(head));
        new_markers.push_back(list.marker_texts[i]);
        new_infos.push_back(list.item_infos[i]);
        new_gaps.push_back(gap_of(i));
        const ListItemInfo& own = list.item_infos[i];
        // The same order of sources as for the layout levels, except that an item without level or
        // path counts as level 0 here.
        const int32_t base = own.level >= 0                  ? own.level
                             : !own.numbering_values.empty() ? static_cast<int32_t>(own.numbering_values.size()) - 1
                                                             : 0;
        bool ok = true;
        for (std::size_t c = 0; c < chosen.size() && ok; ++c) {
            const EmbeddedBulletStart& s = chosen[c];
            const std::size_t end = c + 1 < chosen.size() ? chosen[c + 1].bullet_line : item.lines.size();
            TextObject text;
            if (!MakeTextObjectSlice(item, s.body_line, end, text)) {
                ok = false;
                break;
            }
            TextObject marker;
            std::vector<float> gaps;
            float gap = 0.0f;
            // With the bullet on a line of its own, the marker is cut from that line and the text
            // starts on the next one, so the gap has to be measured between the two. Otherwise the
            // removal strips the text itself and reports the gap.
            if (s.body_on_next_line) {
                TextObject bullet_line;
                if (!MakeTextObjectSlice(item, s.bullet_line, s.bullet_line + 1, bullet_line)) {
                    ok = false;
                    break;
                }
                RemoveBulletAndWhitespace(bullet_line, static_cast<wchar_t>(s.geom.bullet.unicode), gaps, marker);
                if (marker.lines.empty()) {
                    ok = false;
                    break;
                }
                gap = text.lines.empty() ? 0.0f : text.lines.front().bbox.left - s.geom.bullet_right;
            } else {
                RemoveBulletAndWhitespace(text, static_cast<wchar_t>(s.geom.bullet.unicode), gaps, marker);
                gap = gaps.empty() ? 0.0f : gaps.front();
            }
            if (text.lines.empty()) {
                ok = false;
                break;
            }
            // The bullet may just have been removed from the first line, so the rectangle copied
            // by the slice no longer fits.
            text.rect = union_from_first(text.lines);
            if (!text_has_visible(text)) {
                ok = false;
                break;
            }
            const int32_t level = s.aligned_with_marker ? base : base + 1;
            const std::size_t lv = static_cast<std::size_t>(std::max(level, 0));
            // The resize comes before the reference is taken, because growing the vector can move
            // its elements.
            if (list.level_styles.size() <= lv) list.level_styles.resize(lv + 1);
            ListLevelStyle& style = list.level_styles[lv];
            // A numbered level stays numbered: its items would be written with numbers.
            if (numbered_level(style)) {
                ok = false;
                break;
            }
            // Every promoted item rewrites the style of its level, so the last one with a marker
            // character decides glyph and font. Without such a character the style is left alone.
            if (!marker.lines.empty() && !marker.lines.front().spans.empty() &&
                !marker.lines.front().spans.front().chars.empty()) {
                const TextSpan& ms = marker.lines.front().spans.front();
                style.num_fmt = kNumFmtBullet;
                style.level_text = unicode_to_utf8(static_cast<uint32_t>(ms.chars.front().unicode));
                style.set_marker_style_from(ms.style);
            }
            ListItemInfo info;
            info.level = level;
            info.marker_kind = kNumFmtBullet;
            new_texts.push_back(std::move(text));
            new_markers.push_back(std::move(marker));
            new_infos.push_back(info);
            new_gaps.push_back(gap);
        }
        if (ok) {
            changed = true;
        } else {
            // Undoes the item as a whole, so no text is lost or doubled: the partial output is
            // dropped, the level styles are put back and the original item is carried over.
            new_texts.resize(mark);
            new_markers.resize(mark);
            new_infos.resize(mark);
            new_gaps.resize(mark);
            list.level_styles = saved_levels;
            carry(i);
        }
    }
    // Every failed item has restored the level styles by now, so leaving here keeps the list as it
    // came in.
    if (!changed) return false;
    list.item_texts = std::move(new_texts);
    list.marker_texts = std::move(new_markers);
    list.item_infos = std::move(new_infos);
    list.marker_offsets = std::move(new_gaps);
    return true;
}

}  // namespace quarnel::core
