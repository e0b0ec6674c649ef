/*
 * Partitions the measured evidence of recognised lines into groups that share one size, by
 * splitting the list recursively and voting on what is left undivided. The main entry point splits
 * by text block first, then by source size, and hands a list of one style to a greedy vote over
 * half-point sizes. Each split copies its lines into a shorter list, so the members that come back
 * are positions in that copy and must be mapped back through the index list that made it, one
 * level at a time. Nothing is kept between calls. A line that no vote reaches is in no group, so
 * callers must not expect full coverage.
 */
#include "formats/word/fitting/ocr_font_size_groups.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "fonts/fitting/ocr_body_size.h"

namespace quarnel::utils {

namespace {

// Slack for float comparisons: a bound computed as 10.50003 still counts as touching 10.5.
constexpr float kEps = 0.0001f;

using Evidence = std::vector<OcrFontSizeEvidence>;

float half_point(float x) { return font::half_point(x); }

bool usable(float v) { return std::isfinite(v) && v > 0.0f; }

// Closed at both ends and widened by kEps, so a value that sits on a bound belongs to both
// neighbouring intervals.
bool interval_contains(float low, float high, float v) { return low <= v + kEps && v - kEps <= high; }

float ink_centre(const OcrFontSizeEvidence& e) { return (e.ink_extent_min + e.ink_extent_max) / 2.0f; }

// Touching ranges count as overlapping. Callers test has_ink_extent first, because two lines
// without ink both carry the default range 0 to 0 and would match here.
bool inks_overlap(const OcrFontSizeEvidence& a, const OcrFontSizeEvidence& b) {
    return a.ink_extent_min <= b.ink_extent_max + kEps && b.ink_extent_min <= a.ink_extent_max + kEps;
}

// Position k of the copy is line indices[k] of the source list. append_mapped undoes exactly this,
// so both must be given the same index list.
Evidence subset(const Evidence& evidence, const std::vector<size_t>& indices) {
    Evidence out;
    out.reserve(indices.size());
    for (const size_t i : indices) out.push_back(evidence[i]);
    return out;
}

// Groups of a call on `indices` (positions in their own list) mapped back through `indices`.
void append_mapped(std::vector<OcrFontSizeGroup>& result, std::vector<OcrFontSizeGroup> groups,
                   const std::vector<size_t>& indices) {
    // With indices {2, 5, 7}, a group holding members {0, 2} becomes {2, 7}.
    for (OcrFontSizeGroup& g : groups) {
        for (size_t& m : g.members) m = indices[m];
        // Merged style lists are not ascending, so mapping can disturb the order that
        // OcrFontSizeGroup promises.
        std::sort(g.members.begin(), g.members.end());
        result.push_back(std::move(g));
    }
}

// Greedy vote in rounds: the open lines propose half-point sizes, the size backed by the most
// glyphs wins, and a group grows around it. Those lines are then closed, so the next round votes
// with fewer, until no candidate is left.
std::vector<OcrFontSizeGroup> cluster_by_size(const Evidence& evidence) {
    std::vector<OcrFontSizeGroup> result;
    const size_t n = evidence.size();
    std::vector<bool> assigned(n, false);
    for (;;) {
        // While one open line with a usable interval is sized from its ink, only such lines vote.
        // The others wait for a later round, unless they join a group through the anchor or a
        // neighbour below.
        bool ink_preferred = false;
        for (size_t i = 0; i < n; ++i) {
            const auto& e = evidence[i];
            if (!assigned[i] && e.size_from_ink && e.has_size_interval && e.glyph_weight > 0) ink_preferred = true;
        }
        std::vector<bool> eligible(n, false);
        std::vector<float> candidates;
        for (size_t i = 0; i < n; ++i) {
            const auto& e = evidence[i];
            eligible[i] =
                !assigned[i] && e.has_size_interval && e.glyph_weight > 0 && (!ink_preferred || e.size_from_ink);
            if (!eligible[i]) continue;
            // The half points inside the interval: 10.3 to 11.2 gives k from 21 to 22, so 10.5 and
            // 11. An interval of 10.1 to 10.4 holds none and proposes nothing.
            const auto k0 = static_cast<long>(std::ceil(2.0f * (e.size_min - kEps)));
            const auto k1 = static_cast<long>(std::floor(2.0f * (e.size_max + kEps)));
            // The step limit keeps a very wide interval from flooding the candidate list.
            for (long k = k0; k <= k1 && k - k0 < 4096; ++k) candidates.push_back(static_cast<float>(k) / 2.0f);
        }
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        // Lines still open here stay without a group: they have no interval, no weight or no half
        // point inside their interval.
        if (candidates.empty()) break;

        float best = 0.0f;
        int64_t best_w = 0;
        size_t best_n = 0;
        double best_d = std::numeric_limits<double>::infinity();
        for (const float c : candidates) {
            int64_t w = 0;
            size_t count = 0;
            double d = 0.0;
            for (size_t i = 0; i < n; ++i) {
                const auto& e = evidence[i];
                if (!eligible[i] || !interval_contains(e.size_min, e.size_max, c)) continue;
                w += e.glyph_weight;
                ++count;
                d += std::fabs(static_cast<double>(e.size_estimate) - c) * e.glyph_weight;
            }
            // Glyph weight decides, then the number of lines, then the smaller weighted distance
            // to the lines' estimates. Take 10 to 11 (estimate 10.6, weight 20) and 10.5 to 12
            // (estimate 11.2, weight 30): 10.5 and 11 both weigh 50, but their distances are 23
            // and 14, so 11 wins. Candidates run upwards, so a full tie keeps the smaller size.
            if (w > best_w || (w == best_w && count > best_n) ||
                (w == best_w && count == best_n && best_d > d + kEps)) {
                best = c;
                best_w = w;
                best_n = count;
                best_d = d;
            }
        }

        OcrFontSizeGroup group;
        group.font_size = best;
        std::vector<size_t> core;
        std::vector<int> source_half_points;
        for (size_t i = 0; i < n; ++i) {
            const auto& e = evidence[i];
            if (!eligible[i] || !interval_contains(e.size_min, e.size_max, best)) continue;
            assigned[i] = true;
            core.push_back(i);
            if (usable(e.source_font_size)) {
                // Kept as whole numbers of half points, so the search for equal source sizes
                // further down needs no tolerance.
                source_half_points.push_back(static_cast<int>(std::lround(2.0f * half_point(e.source_font_size))));
            }
        }
        group.members = core;

        // The anchor: the ink height most of the core agrees on.
        bool anchored = false;
        float anchor = 0.0f;
        int64_t anchor_w = 0;
        double anchor_d = std::numeric_limits<double>::infinity();
        // Each core line with ink proposes its own ink centre, which is weighed by the glyphs of
        // the core lines whose ink range holds it. A tie goes to the centre that lies closer to
        // the others.
        for (const size_t ci : core) {
            if (!evidence[ci].has_ink_extent) continue;
            const float m = ink_centre(evidence[ci]);
            int64_t w = 0;
            double d = 0.0;
            for (const size_t j : core) {
                const auto& e = evidence[j];
                if (!e.has_ink_extent || e.glyph_weight <= 0 ||
                    !interval_contains(e.ink_extent_min, e.ink_extent_max, m))
                    continue;
                w += e.glyph_weight;
                d += std::fabs(static_cast<double>(ink_centre(e)) - m) * e.glyph_weight;
            }
            if (!anchored || w > anchor_w || (w == anchor_w && anchor_d > d + kEps)) {
                anchored = true;
                anchor = m;
                anchor_w = w;
                anchor_d = d;
            }
        }
        if (anchored && anchor_w < 1) anchored = false;
        if (anchored) {
            // Agreement in ink height outranks the size interval: an open line at the anchor joins
            // even when its interval excludes the group's size or when it has none.
            for (size_t i = 0; i < n; ++i) {
                const auto& e = evidence[i];
                if (assigned[i] || e.glyph_weight <= 0 || !e.has_ink_extent ||
                    !interval_contains(e.ink_extent_min, e.ink_extent_max, anchor))
                    continue;
                assigned[i] = true;
                group.members.push_back(i);
            }
        }

        // Lines of the same source size, and block neighbours of the members.
        const std::vector<size_t> snapshot = group.members;
        // Neighbours are looked up in the snapshot and not in the growing member list, so a line
        // added by this loop cannot pull in further lines.
        for (size_t i = 0; i < n; ++i) {
            const auto& e = evidence[i];
            const float h = half_point(e.source_font_size);
            if (assigned[i] || !(h > 0.0f)) continue;
            const bool same_size = std::find(source_half_points.begin(), source_half_points.end(),
                                             static_cast<int>(std::lround(2.0f * h))) != source_half_points.end();
            const bool neighbour = e.block_id != 0 && std::any_of(snapshot.begin(), snapshot.end(), [&](size_t m) {
                                       const auto& o = evidence[m];
                                       if (o.block_id != e.block_id) return false;
                                       const float hm = half_point(o.source_font_size);
                                       // One half-point step between source sizes is enough inside
                                       // a block: 10.5 goes with 11, while 10.5 and 11.5 need
                                       // overlapping ink.
                                       if (hm > 0.0f && std::fabs(hm - h) <= 0.5001f) return true;
                                       return o.has_block_id && e.has_block_id && o.has_ink_extent &&
                                              e.has_ink_extent && inks_overlap(o, e);
                                   });
            if (!same_size && !neighbour) continue;
            // These two tests bind only lines that match by source size alone. A line sized from
            // ink must then have no ink extent, and one sized otherwise must have ink that holds
            // the anchor. A block neighbour joins without them.
            const bool ink_fits = e.size_from_ink ? !e.has_ink_extent : (e.has_ink_extent && anchored);
            const bool at_anchor =
                !anchored || !e.has_ink_extent || interval_contains(e.ink_extent_min, e.ink_extent_max, anchor);
            if (!neighbour && !(ink_fits && at_anchor)) continue;
            assigned[i] = true;
            group.members.push_back(i);
        }
        std::sort(group.members.begin(), group.members.end());
        result.push_back(std::move(group));
    }
    return result;
}

}  // namespace

// Each ink-sized line offers the middle of its line extent as a height, and the height held by the
// most lines wins, with glyph weight breaking ties. The size comes from the lines at that height
// only, but the group takes in every eligible line.
std::optional<OcrFontSizeGroup> resolve_docx_ocr_dominant_line_box_group(const Evidence& evidence) {
    std::vector<size_t> eligible;
    for (size_t i = 0; i < evidence.size(); ++i) {
        const auto& e = evidence[i];
        if (e.size_from_ink && e.glyph_weight > 0 && e.has_line_extent && usable(e.size_estimate))
            eligible.push_back(i);
    }
    if (eligible.size() < 2) return std::nullopt;
    const auto holds = [&](size_t i, float c) {
        return evidence[i].line_extent_min <= c && c <= evidence[i].line_extent_max;
    };
    float centre = 0.0f;
    size_t best_count = 0;
    int64_t best_weight = -1;
    for (const size_t p : eligible) {
        const float c = (evidence[p].line_extent_min + evidence[p].line_extent_max) / 2.0f;
        size_t count = 0;
        int64_t weight = 0;
        for (const size_t i : eligible) {
            if (!holds(i, c)) continue;
            ++count;
            weight += evidence[i].glyph_weight;
        }
        if (count > best_count || (count == best_count && weight > best_weight)) {
            centre = c;
            best_count = count;
            best_weight = weight;
        }
    }
    // A strict majority is needed: 3 lines of 5 pass, 2 of 4 do not.
    if (!(2 * best_count > eligible.size())) return std::nullopt;
    std::vector<std::pair<float, int32_t>> samples;
    for (const size_t i : eligible) {
        if (holds(i, centre)) samples.emplace_back(evidence[i].size_estimate, evidence[i].glyph_weight);
    }
    std::stable_sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    int64_t total = 0;
    for (const auto& s : samples) total += s.second;
    std::optional<float> median;
    int64_t running = 0;
    for (const auto& s : samples) {
        running += s.second;
        // Weighted median that takes the lower sample on an even split. Estimates 10.2, 10.4 and
        // 11 with weights 10, 20 and 15 total 45, so the threshold is 23 and the running sum
        // reaches it at 10.4.
        if (running >= (total + 1) / 2) {
            median = s.first;
            break;
        }
    }
    if (!median || !usable(*median)) return std::nullopt;
    OcrFontSizeGroup group;
    group.font_size = half_point(*median);
    // Collected in index order and therefore ascending, which the binary search in the block split
    // depends on.
    group.members = eligible;
    group.from_dominant_line_box = true;
    return group;
}

// Cuts the source sizes into windows greedily, heaviest first, then joins windows that one block
// shows to be the same style.
std::vector<std::vector<size_t>> resolve_docx_ocr_source_style_groups(const Evidence& evidence) {
    const size_t n = evidence.size();
    std::vector<bool> assigned(n, false);
    std::vector<std::vector<size_t>> groups;
    for (;;) {
        std::optional<float> best;
        int64_t best_weight = -1;
        size_t best_count = 0;
        for (size_t i = 0; i < n; ++i) {
            if (assigned[i] || !usable(evidence[i].source_font_size)) continue;
            const float o = half_point(evidence[i].source_font_size);
            int64_t weight = 0;
            size_t count = 0;
            for (size_t j = 0; j < n; ++j) {
                if (assigned[j]) continue;
                const float v = half_point(evidence[j].source_font_size);
                // The window reaches one point up from the proposing line's size. With weights 30
                // at 10, 40 at 10.5, 20 at 11 and 25 at 11.5, the window from 10 gathers 90 and
                // the one from 10.5 gathers 85, so 10 wins and 11.5 is left for the next round.
                if (!(o - kEps <= v && v <= o + 1.0f + kEps)) continue;
                ++count;
                weight += std::max(evidence[j].glyph_weight, 0);
            }
            if (count == 0) continue;
            // Ties go to the window with more lines, then to the one that starts lower.
            if (!best || weight > best_weight || (weight == best_weight && count > best_count) ||
                (weight == best_weight && count == best_count && o < *best)) {
                best = o;
                best_weight = weight;
                best_count = count;
            }
        }
        if (!best) break;
        std::vector<size_t> group;
        for (size_t j = 0; j < n; ++j) {
            if (assigned[j]) continue;
            const float v = half_point(evidence[j].source_font_size);
            if (*best - kEps <= v && v <= *best + 1.0f + kEps) {
                assigned[j] = true;
                group.push_back(j);
            }
        }
        groups.push_back(std::move(group));
    }
    std::vector<size_t> rest;
    for (size_t j = 0; j < n; ++j) {
        if (!assigned[j]) rest.push_back(j);
    }
    if (!rest.empty()) groups.push_back(std::move(rest));
    if (groups.size() < 2) return groups;

    // Groups of one block whose lines show one ink height are one style.
    const auto related = [&](const OcrFontSizeEvidence& a, const OcrFontSizeEvidence& b) {
        const float ha = half_point(a.source_font_size);
        const float hb = half_point(b.source_font_size);
        if (!(ha > 0.0f) || !(hb > 0.0f) || !a.has_ink_extent || !b.has_ink_extent || !inks_overlap(a, b)) return false;
        if (!a.has_block_id || !b.has_block_id || a.block_id == 0 || a.block_id != b.block_id) return false;
        const float d = std::fabs(ha - hb);
        // Up to one point apart, overlapping ink is enough; up to two points, the ink centres must
        // also nearly agree. Sizes 10 and 12 relate with centres 7.0 and 7.2, but not with 7.0 and
        // 7.5.
        return d <= 1.0001f || (d <= 2.0001f && std::fabs(ink_centre(a) - ink_centre(b)) <= 0.2501f);
    };
    // Union-find over the groups: a group whose parent is itself is a root.
    std::vector<size_t> parent(groups.size());
    for (size_t i = 0; i < parent.size(); ++i) parent[i] = i;
    const auto find = [&](size_t x) {
        while (parent[x] != x) {
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    };
    for (size_t i = 0; i < groups.size(); ++i) {
        for (size_t j = i + 1; j < groups.size(); ++j) {
            // A single related pair joins two groups, and joins carry over: if A goes with B and B
            // with C, all three merge even when A and C have no related pair.
            const bool any = std::any_of(groups[i].begin(), groups[i].end(), [&](size_t a) {
                return std::any_of(groups[j].begin(), groups[j].end(),
                                   [&](size_t b) { return related(evidence[a], evidence[b]); });
            });
            // When both already share a root, this writes the root's own index to it and changes
            // nothing.
            if (any) parent[find(j)] = find(i);
        }
    }
    std::vector<std::vector<size_t>> merged;
    std::vector<long> slot(groups.size(), -1);
    for (size_t g = 0; g < groups.size(); ++g) {
        // Merged groups appear in the order of their earliest part. Their index lists are joined
        // end to end, so they need not be ascending.
        const size_t root = find(g);
        if (slot[root] < 0) {
            slot[root] = static_cast<long>(merged.size());
            merged.emplace_back();
        }
        auto& target = merged[static_cast<size_t>(slot[root])];
        target.insert(target.end(), groups[g].begin(), groups[g].end());
    }
    return merged;
}

std::vector<OcrFontSizeGroup> resolve_docx_ocr_font_size_groups_impl(const Evidence& evidence,
                                                                     bool split_by_source_style, bool split_by_block) {
    // The recursion ends because a style split into two or more parts makes shorter lists, and the
    // call for uncovered lines runs only after some block has taken lines out.
    std::vector<OcrFontSizeGroup> result;
    if (evidence.empty()) return result;

    if (split_by_source_style && split_by_block) {
        std::vector<std::pair<uint64_t, std::vector<size_t>>> blocks;
        for (size_t i = 0; i < evidence.size(); ++i) {
            const auto& e = evidence[i];
            if (!e.has_block_id || e.block_id == 0) continue;
            // A linear search keeps the blocks in order of first appearance, which makes the order
            // of the result repeatable.
            auto it = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.first == e.block_id; });
            if (it == blocks.end()) {
                blocks.emplace_back(e.block_id, std::vector<size_t>{});
                it = std::prev(blocks.end());
            }
            it->second.push_back(i);
        }
        // Marks the lines of blocks with two or more lines, even if the block later yields no
        // group for some of them. Such lines are not tried again with the uncovered ones.
        std::vector<bool> covered(evidence.size(), false);
        for (const auto& [id, lines] : blocks) {
            if (lines.size() < 2) continue;
            for (const size_t i : lines) covered[i] = true;
        }
        for (const auto& [id, lines] : blocks) {
            if (lines.size() < 2) continue;
            const Evidence sub = subset(evidence, lines);
            std::vector<OcrFontSizeGroup> block_groups;
            // A dominant height settles the block's ink-sized lines at once; only the remaining
            // lines go on to the style split.
            if (auto dominant = resolve_docx_ocr_dominant_line_box_group(sub)) {
                std::vector<size_t> others;
                for (size_t k = 0; k < sub.size(); ++k) {
                    if (!std::binary_search(dominant->members.begin(), dominant->members.end(), k)) others.push_back(k);
                }
                block_groups.push_back(std::move(*dominant));
                if (!others.empty()) {
                    // Mapped twice: here from the remaining lines to the block's list, and after
                    // the branch from the block's list to the caller's.
                    append_mapped(block_groups,
                                  resolve_docx_ocr_font_size_groups_impl(subset(sub, others), true, false), others);
                }
            } else {
                block_groups = resolve_docx_ocr_font_size_groups_impl(sub, true, false);
            }
            append_mapped(result, std::move(block_groups), lines);
        }
        if (!result.empty()) {
            std::vector<size_t> uncovered;
            for (size_t i = 0; i < evidence.size(); ++i) {
                if (!covered[i]) uncovered.push_back(i);
            }
            if (!uncovered.empty()) {
                // The lines left over have no block or are alone in theirs, so this call finds no
                // block to split and goes straight to source styles.
                append_mapped(result, resolve_docx_ocr_font_size_groups_impl(subset(evidence, uncovered), true, true),
                              uncovered);
            }
            return result;
        }
    }

    if (split_by_source_style) {
        const std::vector<std::vector<size_t>> styles = resolve_docx_ocr_source_style_groups(evidence);
        // A single style is clustered directly; calling again with the same list would never end.
        if (styles.size() >= 2) {
            for (const auto& style : styles) {
                append_mapped(result, resolve_docx_ocr_font_size_groups_impl(subset(evidence, style), true, false),
                              style);
            }
            return result;
        }
    }
    return cluster_by_size(evidence);
}

}  // namespace quarnel::utils
