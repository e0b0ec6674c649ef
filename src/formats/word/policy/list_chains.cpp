#include "formats/word/policy/list_chains.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "lists/list_utils.h"

namespace quarnel::common {

using olvan::common::Document;
using olvan::common::ListItemInfo;
using olvan::common::ListLevelStyle;
using olvan::common::ListObject;
using olvan::common::PageObject;

namespace {

constexpr std::size_t kOpenChainsPerLevel = 8;

// The first or last numbered item of a block.
struct DocxListBoundaryInfo {
    bool found = false;
    int32_t level = 0;
    int32_t value = 0;
    olvan::common::LevelNumFmt num_fmt = olvan::common::kNumFmtNone;
    std::vector<int32_t> path;
};

struct PendingDocxList {
    ListObject* list = nullptr;
    DocxListBoundaryInfo first;
    DocxListBoundaryInfo last;
};

struct DocxListChainState {
    int32_t chain_id = -1;
    olvan::common::ObjectType object_type = olvan::common::kUnknow;
    int32_t list_code = 0;
    std::string bullet_font_name;
    std::string numbering_type;
    std::vector<ListLevelStyle> levels;
    DocxListBoundaryInfo last;
};

DocxListBoundaryInfo get_docx_list_boundary_info(const ListObject& list, bool from_first) {
    DocxListBoundaryInfo out;
    const std::size_t n = list.item_infos.size();
    for (std::size_t k = 0; k < n; ++k) {
        const ListItemInfo& item = list.item_infos[from_first ? k : n - 1 - k];
        if (item.level < 0 && item.numbering_values.empty() && item.marker_kind == olvan::common::kNumFmtNone) continue;
        out.found = true;
        out.level = item.level >= 0
                        ? item.level
                        : (item.numbering_values.empty() ? 0 : static_cast<int32_t>(item.numbering_values.size()) - 1);
        out.value = item.number > 0 ? item.number : item.sequence;
        out.num_fmt = item.marker_kind;
        out.path = item.numbering_values;
        if (out.value > 0 && out.level == 0 && out.path.empty()) out.path.push_back(out.value);
        return out;
    }
    return out;
}

bool font_names_compatible(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return true;
    return utils::NormalizeFontNameForList(a) == utils::NormalizeFontNameForList(b);
}

bool same_prefix(const std::vector<int32_t>& a, const std::vector<int32_t>& b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Whether F (a block's first item) continues L (a chain's last item).
bool numbering_continues(const DocxListBoundaryInfo& L, const DocxListBoundaryInfo& F) {
    if (!L.path.empty() && !F.path.empty() && L.level >= 0 && F.level >= 0 &&
        L.path.size() == static_cast<std::size_t>(L.level) + 1 &&
        F.path.size() == static_cast<std::size_t>(F.level) + 1) {
        const std::size_t l = static_cast<std::size_t>(L.level);
        const std::size_t f = static_cast<std::size_t>(F.level);
        if (f == l) return same_prefix(L.path, F.path, l) && static_cast<int64_t>(F.path[l]) == int64_t{L.path[l]} + 1;
        if (f > l) {
            if (!same_prefix(L.path, F.path, l + 1)) return false;
            for (std::size_t i = l + 1; i <= f; ++i) {
                if (F.path[i] != 1) return false;
            }
            return true;
        }
        return same_prefix(L.path, F.path, f) && static_cast<int64_t>(F.path[f]) == int64_t{L.path[f]} + 1;
    }
    if (L.num_fmt == olvan::common::kNumFmtBullet || F.num_fmt == olvan::common::kNumFmtBullet) return false;
    if (L.value <= 0 || F.value <= 0) return false;
    return (F.level == L.level && static_cast<int64_t>(F.value) == int64_t{L.value} + 1) ||
           (F.value == 1 && F.level > L.level);
}

bool accepts(const DocxListChainState& c, const ListObject& b, const DocxListBoundaryInfo& first) {
    if (!c.last.found || !first.found) return false;
    if (c.object_type != b.type) return false;
    if (c.list_code != b.list_param) return false;
    if (c.numbering_type != b.numbering_key) return false;
    if (b.type == olvan::common::kUnorderedList && c.bullet_font_name != b.marker_font_name) return false;
    const std::size_t shared = std::min(c.levels.size(), b.level_styles.size());
    for (std::size_t i = 0; i < shared; ++i) {
        if (!are_docx_list_levels_compatible(c.levels[i], b.level_styles[i])) return false;
    }
    return numbering_continues(c.last, first);
}

// A length of the chain is unset when it is exactly 0; NaN counts as set on either side.
bool length_unset(float v) { return v == 0.0f; }

void fill_chain_level(ListLevelStyle& c, const ListLevelStyle& b) {
    if (c.start_value < 1 && b.start_value > 0) c.start_value = b.start_value;
    if (c.num_fmt == olvan::common::kNumFmtNone && b.num_fmt != olvan::common::kNumFmtNone) c.num_fmt = b.num_fmt;
    if (c.level_text.empty() && !b.level_text.empty()) c.level_text = b.level_text;
    if (c.marker_alignment == olvan::common::kAlignNone && b.marker_alignment != olvan::common::kAlignNone) {
        c.marker_alignment = b.marker_alignment;
        c.marker_gap = b.marker_gap;
    }
    if (length_unset(c.text_indent) && !length_unset(b.text_indent)) c.text_indent = b.text_indent;
    if (length_unset(c.marker_gap) && !length_unset(b.marker_gap)) c.marker_gap = b.marker_gap;
    if (length_unset(c.tab_width) && !length_unset(b.tab_width)) c.tab_width = b.tab_width;
    if (length_unset(c.tab_position) && !length_unset(b.tab_position)) c.tab_position = b.tab_position;
    if (c.marker_run_value == 0 && b.marker_run_value != 0) c.marker_run_value = b.marker_run_value;
    if (c.marker_scale == 0 && b.marker_scale != 0) c.marker_scale = b.marker_scale;
    if (c.font_size_half_points <= 0.0f && b.font_size_half_points > 0.0f)
        c.font_size_half_points = b.font_size_half_points;
    for (auto field : {&ListLevelStyle::font_hint, &ListLevelStyle::font_ascii, &ListLevelStyle::font_east_asia,
                       &ListLevelStyle::font_h_ansi, &ListLevelStyle::font_cs}) {
        if ((c.*field).empty() && !(b.*field).empty()) c.*field = b.*field;
    }
}

// Chain `id` becomes the most recent open chain at levels from..to.
void register_open(std::vector<std::vector<int32_t>>& open, int32_t id, int32_t from, int32_t to) {
    if (to < from || from < 0) return;
    if (open.size() < static_cast<std::size_t>(to) + 1) open.resize(static_cast<std::size_t>(to) + 1);
    for (int32_t level = from; level <= to; ++level) {
        std::vector<int32_t>& entry = open[static_cast<std::size_t>(level)];
        entry.erase(std::remove(entry.begin(), entry.end(), id), entry.end());
        entry.insert(entry.begin(), id);
        if (entry.size() > kOpenChainsPerLevel) entry.resize(kOpenChainsPerLevel);
    }
}

}  // namespace

bool are_docx_list_levels_compatible(const ListLevelStyle& a, const ListLevelStyle& b) {
    if (a.num_fmt != b.num_fmt || a.level_text != b.level_text) return false;
    if (a.marker_alignment != b.marker_alignment && a.marker_alignment != olvan::common::kAlignNone &&
        b.marker_alignment != olvan::common::kAlignNone) {
        return false;
    }
    if (!font_names_compatible(a.font_ascii, b.font_ascii) || !font_names_compatible(a.font_h_ansi, b.font_h_ansi) ||
        !font_names_compatible(a.font_east_asia, b.font_east_asia) || !font_names_compatible(a.font_cs, b.font_cs)) {
        return false;
    }
    if (a.font_size_half_points > 0.0f && b.font_size_half_points > 0.0f &&
        std::fabs(a.font_size_half_points - b.font_size_half_points) > 0.01f) {
        return false;
    }
    return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline && a.strike_out == b.strike_out;
}

void assign_docx_list_chain_ids(Document& document, bool invoke_levels,
                                const DocxListChainLevelCallback& on_chain_level) {
    std::unordered_map<int32_t, DocxListChainState> states;
    std::vector<std::vector<int32_t>> open;  // per level, most recent first
    std::vector<PendingDocxList> pending;
    int32_t counter = 0;

    const auto visit = [&](PageObject& object) {
        ListObject* list = object.get_list();
        if (list == nullptr) return;
        ListObject& B = *list;
        const DocxListBoundaryInfo first = get_docx_list_boundary_info(B, true);
        const DocxListBoundaryInfo last = get_docx_list_boundary_info(B, false);
        B.chain_id = -1;
        const int32_t S = first.found ? first.level : 0;
        const int32_t U = last.found ? last.level : S;

        int32_t chosen = -1;
        int32_t found_level = -1;
        if (!open.empty() && S >= 0) {
            for (int32_t level = std::min(static_cast<int32_t>(open.size()) - 1, S); level >= 0 && chosen < 0;
                 --level) {
                for (int32_t id : open[static_cast<std::size_t>(level)]) {
                    if (id < 0) continue;
                    const auto it = states.find(id);
                    if (it == states.end()) continue;
                    if (accepts(it->second, B, first)) {
                        chosen = id;
                        found_level = level;
                        break;
                    }
                }
            }
        }
        if (chosen < 0) {
            chosen = counter++;
            DocxListChainState& state = states[chosen];
            state.chain_id = chosen;
            state.object_type = B.type;
            state.list_code = B.list_param;
            state.bullet_font_name = B.marker_font_name;
            state.numbering_type = B.numbering_key;
            state.levels = B.level_styles;
            state.last = last;
            found_level = S;
        } else {
            DocxListChainState& C = states[chosen];
            const std::size_t shared = std::min(C.levels.size(), B.level_styles.size());
            for (std::size_t i = 0; i < shared; ++i) fill_chain_level(C.levels[i], B.level_styles[i]);
            for (std::size_t i = C.levels.size(); i < B.level_styles.size(); ++i) C.levels.push_back(B.level_styles[i]);
            C.last = last;
        }
        B.chain_id = chosen;
        pending.push_back({&B, first, last});
        register_open(open, chosen, found_level, U);
    };

    for (olvan::common::Page& page : document.pages) {
        for (auto& section : page.sections) {
            for (auto& column : section.columns) {
                for (PageObject& object : column.objects) visit(object);
            }
        }
        for (auto& frame : page.fat_objects) {
            for (PageObject& object : frame.objects) visit(object);
        }
    }

    if (!invoke_levels || !on_chain_level || counter == 0) return;
    std::vector<std::vector<ListObject*>> chains(static_cast<std::size_t>(counter));
    for (const PendingDocxList& p : pending) {
        if (p.list->chain_id >= 0 && p.list->chain_id < counter)
            chains[static_cast<std::size_t>(p.list->chain_id)].push_back(p.list);
    }
    for (int32_t id = 0; id < counter; ++id) {
        const auto it = states.find(id);
        if (it == states.end()) continue;
        for (std::size_t level = 0; level < it->second.levels.size(); ++level) {
            on_chain_level(chains[static_cast<std::size_t>(id)], level, it->second.levels[level]);
        }
    }
}

}  // namespace quarnel::common
