// Joining list blocks that follow one another in a column. A list whose items reached the parser
// as separate regions (one region per item line) arrives as a run of one-item lists; read alone,
// every one of them sits at the outermost level. Joined, each block takes its level from where
// its marker stands against the markers above it, so dashes under bullets and lettered items
// under numbers nest as they do on the page.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lists/list_parser.h"
#include "lists/list_parser_internal.h"

namespace quarnel::core {

using namespace olvan::common;

namespace {

// Two markers further apart than this never share a level's indent, whatever their size.
constexpr float kMinIndentTolerance = 2.0f;
// A marker further right than this past the innermost open level is no nested item.
constexpr float kMaxNestingStepInEm = 6.0f;
// Blocks further apart than this many of their line heights are separate lists.
constexpr float kMaxJoinGapInLines = 1.5f;

bool is_numbered(LevelNumFmt kind) { return kind != kNumFmtBullet && kind != kNumFmtNone; }

// A level text with every placeholder's level shifted: "%1)" one level down is "%2)".
std::string shift_placeholders(const std::string& text, int32_t shift) {
    if (shift == 0) return text;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] != '%' || i + 1 >= text.size() || text[i + 1] < '1' || text[i + 1] > '9') continue;
        const int32_t level = std::clamp(text[i + 1] - '0' + shift, 1, 9);
        out += static_cast<char>('0' + level);
        ++i;
    }
    return out;
}

// A level text without the levels its placeholders name: the marker's shape at any level.
std::string shape_of(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') ++i;
    }
    return out;
}

bool same_kind(const ListMarkerPlace& a, const ListMarkerPlace& b) {
    return a.kind == b.kind && shape_of(a.level_text) == shape_of(b.level_text);
}

int32_t own_level(const ListItemInfo& info) {
    if (info.level >= 0) return info.level;
    if (!info.numbering_values.empty()) return static_cast<int32_t>(info.numbering_values.size()) - 1;
    return info.marker_kind == kNumFmtNone ? -1 : 0;
}

// The first visible char of item i's marker, with the size of its font.
bool marker_start(const ListObject& list, std::size_t i, float& x, float& size) {
    if (i >= list.marker_texts.size()) return false;
    for (const TextLine& line : list.marker_texts[i].lines)
        for (const TextSpan& s : line.spans)
            for (const Char& c : s.chars) {
                if (IsBulletBlank(c.unicode)) continue;
                x = std::isfinite(c.origin.x) ? c.origin.x : c.box.left;
                size = s.style.font_size > 0.0f ? s.style.font_size : std::max(c.box.height(), 1.0f);
                return std::isfinite(x);
            }
    return false;
}

// The place of item i: marker start, kind and number; false for an item without a marker.
bool place_of(const ListObject& list, std::size_t i, ListMarkerPlace& place, float& size) {
    if (i >= list.item_infos.size()) return false;
    const ListItemInfo& info = list.item_infos[i];
    const int32_t level = own_level(info);
    if (level < 0 || !marker_start(list, i, place.x, size)) return false;
    const std::size_t lv = static_cast<std::size_t>(level);
    place.kind = info.marker_kind != kNumFmtNone ? info.marker_kind
                 : lv < list.level_styles.size() ? list.level_styles[lv].num_fmt
                                                 : kNumFmtNone;
    place.level_text = lv < list.level_styles.size() ? list.level_styles[lv].level_text : std::string();
    place.number = is_numbered(place.kind) ? std::max(info.number, 0) : 0;
    return true;
}

float line_height(const ListObject& list, bool first) {
    if (list.item_texts.empty()) return 0.0f;
    const TextObject& t = first ? list.item_texts.front() : list.item_texts.back();
    if (t.lines.empty()) return std::max(t.rect.height(), 0.0f);
    const TextLine& line = first ? t.lines.front() : t.lines.back();
    return std::max(line.bbox.height(), 0.0f);
}

// How one block joins the run: the level shift of its own levels, or no join.
struct JoinPlan {
    bool joins = false;
    int32_t shift = 0;
    OpenListLevels open;
};

// Plans the join of `next` below the run `run` whose open levels are `open`.
JoinPlan plan_join(const ListObject& run, const OpenListLevels& open, const ListObject& next) {
    JoinPlan plan;
    if (open.empty() || run.type != next.type || next.item_texts.empty() ||
        next.item_infos.size() != next.item_texts.size()) {
        return plan;
    }
    const float h = std::max(line_height(run, false), line_height(next, true));
    const float gap = next.rect.top - run.rect.bottom;
    if (!(h > 0.0f) || gap > kMaxJoinGapInLines * h || gap < -0.5f * h) return plan;

    plan.open = open;
    bool placed = false;
    for (std::size_t i = 0; i < next.item_infos.size(); ++i) {
        ListMarkerPlace place;
        float size = 0.0f;
        if (!place_of(next, i, place, size)) continue;
        const float tolerance = std::max(kMinIndentTolerance, 0.3f * size);
        const int32_t own = own_level(next.item_infos[i]);
        if (!placed) {
            if (!plan.open.empty() && place.x > plan.open.back().x + kMaxNestingStepInEm * std::max(size, 1.0f))
                return plan;
            const int32_t level = DecideJoinedListLevel(plan.open, place, tolerance);
            if (level < 0) return plan;
            plan.shift = level - own;
            placed = true;
        }
        const int32_t level = own + plan.shift;
        if (level < 0) return {};
        // A dotted number says its own depth; it moves with no shift.
        if (plan.shift != 0 && !next.item_infos[i].numbering_values.empty()) return {};
        const std::size_t lv = static_cast<std::size_t>(level);
        if (lv < run.level_styles.size() && run.level_styles[lv].num_fmt != kNumFmtNone &&
            (run.level_styles[lv].num_fmt != place.kind ||
             shape_of(run.level_styles[lv].level_text) != shape_of(place.level_text))) {
            return {};
        }
        OpenJoinedListLevel(plan.open, level, place);
    }
    plan.joins = placed;
    return plan;
}

template <typename T>
void append_per_item(std::vector<T>& to, std::size_t to_items, std::vector<T>& from, std::size_t from_items) {
    if (to.empty() && from.empty()) return;
    to.resize(to_items);
    from.resize(from_items);
    for (T& v : from) to.push_back(std::move(v));
}

void append_list(ListObject& run, ListObject& next, int32_t shift) {
    const std::size_t run_items = run.item_texts.size();
    const std::size_t next_items = next.item_texts.size();
    for (std::size_t j = 0; j < next.level_styles.size(); ++j) {
        const int32_t level = static_cast<int32_t>(j) + shift;
        if (level < 0) continue;
        const std::size_t lv = static_cast<std::size_t>(level);
        if (run.level_styles.size() <= lv) run.level_styles.resize(lv + 1);
        if (run.level_styles[lv].num_fmt == kNumFmtNone) {
            run.level_styles[lv] = next.level_styles[j];
            run.level_styles[lv].level_text = shift_placeholders(next.level_styles[j].level_text, shift);
        }
    }
    for (ListItemInfo info : next.item_infos) {
        const int32_t own = own_level(info);
        if (own >= 0) info.level = own + shift;
        run.item_infos.push_back(std::move(info));
    }
    run.marker_texts.resize(run_items);
    next.marker_texts.resize(next_items);
    for (TextObject& m : next.marker_texts) run.marker_texts.push_back(std::move(m));
    for (TextObject& t : next.item_texts) run.item_texts.push_back(std::move(t));
    append_per_item(run.marker_offsets, run_items, next.marker_offsets, next_items);
    append_per_item(run.trailing_blocks, run_items, next.trailing_blocks, next_items);
    append_per_item(run.item_marker_styles, run_items, next.item_marker_styles, next_items);
    for (TextLine& line : next.list_text.lines) run.list_text.lines.push_back(std::move(line));
    for (ImageObject& image : next.list_text.inline_images) run.list_text.inline_images.push_back(std::move(image));
    if (next.list_text.rect.is_valid()) {
        if (run.list_text.rect.is_valid()) {
            run.list_text.rect.union_rect(next.list_text.rect, false);
        } else {
            run.list_text.rect = next.list_text.rect;
        }
    }
    for (ImageObject& image : next.inline_images) run.inline_images.push_back(std::move(image));
    if (next.rect.is_valid()) run.rect.union_rect(next.rect, false);
}

// The open levels of a block that starts a run: its own marked items at their own levels.
OpenListLevels open_levels_of(const ListObject& list) {
    OpenListLevels open;
    if (list.item_infos.size() != list.item_texts.size()) return open;
    for (std::size_t i = 0; i < list.item_infos.size(); ++i) {
        ListMarkerPlace place;
        float size = 0.0f;
        if (place_of(list, i, place, size)) OpenJoinedListLevel(open, own_level(list.item_infos[i]), place);
    }
    // A block whose first marked item is nested has no outer level to return to.
    return open;
}

}  // namespace

int32_t DecideJoinedListLevel(const OpenListLevels& open, const ListMarkerPlace& place, float tolerance) {
    // The innermost open level whose marker does not stand right of this one.
    std::size_t n = open.size();
    while (n > 0 && open[n - 1].x > place.x + tolerance) --n;
    if (n == 0) return -1;
    const ListMarkerPlace& at = open[n - 1];
    if (std::fabs(at.x - place.x) <= tolerance) {
        if (!same_kind(at, place)) return -1;
        if (is_numbered(place.kind) && at.number > 0 && place.number > 0 &&
            static_cast<int64_t>(place.number) != int64_t{at.number} + 1) {
            return -1;
        }
        return static_cast<int32_t>(n - 1);
    }
    // Further right: the first item of a level below; a number restarts there.
    if (is_numbered(place.kind) && place.number > 1) return -1;
    return static_cast<int32_t>(n);
}

void OpenJoinedListLevel(OpenListLevels& open, int32_t level, const ListMarkerPlace& place) {
    if (level < 0) return;
    const std::size_t lv = static_cast<std::size_t>(level);
    if (open.size() > lv + 1) open.resize(lv + 1);
    if (open.size() < lv + 1) {
        // Levels skipped on the way down stand where this marker stands.
        open.resize(lv + 1, place);
    }
    open[lv] = place;
}

void ListParser::join_adjacent_lists(std::vector<PageObject>& objects) {
    std::size_t run = objects.size();
    OpenListLevels open;
    std::vector<PageObject> kept;
    kept.reserve(objects.size());
    for (PageObject& object : objects) {
        ListObject* next = object.get_list();
        if (next != nullptr && run < kept.size()) {
            ListObject* head = kept[run].get_list();
            JoinPlan plan = plan_join(*head, open, *next);
            if (plan.joins) {
                append_list(*head, *next, plan.shift);
                if (object.rect.is_valid()) kept[run].rect.union_rect(object.rect, false);
                open = std::move(plan.open);
                continue;
            }
        }
        kept.push_back(std::move(object));
        if (next != nullptr) {
            run = kept.size() - 1;
            open = open_levels_of(*kept[run].get_list());
        } else {
            run = objects.size();
            open.clear();
        }
    }
    objects = std::move(kept);
}

}  // namespace quarnel::core
