// Tables of contents of the Word builder: each entry line with a page reference becomes an entry
// paragraph (an internal link to its heading's bookmark holding the title runs and a leader tab,
// then the page label) in the "TOC<n>" style of its level; the levels' measured look becomes those
// styles; a linked table of contents sits in a table-of-contents content control. Every bookmark
// an entry names is remembered with its level, so the heading written later gets "Heading<n>".

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwctype>
#include <iterator>
#include <string>
#include <vector>

#include "formats/word/builder/docx_maker.h"
#include "graphics/cv_utils.h"
#include "utils/string_utils.h"
#include "utils/units.h"

namespace quarnel::conversion::docx {

using olvan::common::CatalogueObject;
using olvan::common::FatObject;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using qeldocx::model::MenuParagraph;
using qeldocx::model::Paragraph;

namespace {

bool is_ocr(const TextSpan& span) { return span.is_recognised_text(); }

// The catalogue keeps a level's alignment as an int; a value outside AlignmentType is left.
olvan::common::AlignmentType level_alignment(int32_t value) {
    if (value < olvan::common::kAlignLeft || value > olvan::common::kAlignNone) return olvan::common::kAlignLeft;
    return static_cast<olvan::common::AlignmentType>(value);
}

std::size_t catalogue_span_character_count(const TextSpan& span) {
    if (!span.chars.empty()) return span.chars.size();
    return docx_wide_text(span.text).size();
}

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r'; }

// True when the title's last mark is a leader character: the dots were kept in the title.
bool title_ends_in_leader(const std::wstring& title) {
    std::size_t end = title.size();
    while (end > 0 && (is_blank(title[end - 1]) || title[end - 1] == 0x00A0)) --end;
    if (end == 0) return false;
    const wchar_t c = title[end - 1];
    return c == L'.' || c == L'_' || c == 0x00B7 || c == 0x2026 || c == 0x2024 || c == 0x2027;
}

// True for a part of dots and blanks only, with a dot: leader dots the source set as text.
bool is_leader_dots(const std::wstring& part) {
    bool dot = false;
    for (wchar_t c : part) {
        if (c == L'.' || c == 0x00B7) {
            dot = true;
        } else if (!is_blank(c)) {
            return false;
        }
    }
    return dot;
}

// Writes a title part's run style: leader dots at the scale of their source's pitch, with no
// spacing; any other run as the fitting planned it.
void style_title_run(DocxMaker& maker, qeldocx::model::Text& run, const TextSpan& s) {
    if (const int scale = leader_dots_pitch_scale(s, run.text); scale > 0) {
        maker.set_text_style(run, s.style, scale, 0, 0, true, false, !is_ocr(s), s.font_plan.measure_value);
        return;
    }
    maker.set_text_style(run, s.style, s.font_plan.scale_percent, s.font_plan.spacing_twips, 0, true, false, !is_ocr(s),
                         s.font_plan.measure_value);
}

// Where the entry's right tab stands, in points from the column. The last stop is where the page
// label begins (the last span after a tab); a right tab ends the label at its stop, so the stop
// moves on by the label's width ("4, 27" counts whole) to where the label ends in the source.
float right_tab_stop(const TextObject& text) {
    const float stop = *text.tab_stops.rbegin();
    if (text.lines.empty() || text.lines.back().spans.empty()) return stop;
    const auto& spans = text.lines.back().spans;
    std::size_t first = spans.size();
    while (first > 0 && !spans[first - 1].is_tab && spans[first - 1].tab_count <= 0) --first;
    if (first == 0) return stop;
    float left = spans[first - 1].bbox.left, right = left;
    for (std::size_t k = first - 1; k < spans.size(); ++k) right = std::max(right, spans[k].bbox.right);
    const float width = right - left;
    return std::isfinite(width) && width > 0.0f ? stop + width : stop;
}

// A section number as an entry's first run: "2.1.1", "A.3", "IV.", "12", a part's "II", or
// one led by a word ("Appendix A", "Chapter 3").
bool reads_as_section_number(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(' ');
    const std::size_t end = text.find_last_not_of(' ');
    if (begin == std::string::npos) return false;
    std::string token = text.substr(begin, end - begin + 1);
    if (const std::size_t space = token.find(' '); space != std::string::npos) {
        const std::string word = token.substr(0, space);
        if (word.size() < 2 || word.front() < 'A' || word.front() > 'Z' ||
            word.find_first_not_of("abcdefghijklmnopqrstuvwxyz", 1) != std::string::npos) {
            return false;
        }
        token = token.substr(token.find_last_of(' ') + 1);
        if (token.size() == 1 && token[0] >= 'A' && token[0] <= 'Z') return true;
    }
    if (token.size() > 12) return false;
    if (token.size() <= 5 && token.find_first_not_of("IVXLC") == std::string::npos) return true;
    if (token.find_first_not_of("0123456789.ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) return false;
    return token.find_first_of("0123456789") != std::string::npos || (token.size() > 1 && token.back() == '.');
}

std::string page_label(const CatalogueObject::CatalogueBody& entry) {
    if (!entry.page_label.empty()) return docx_utf8_text(entry.page_label);
    return std::to_string(entry.page_number);
}

void apply_docx_menu_paragraph_layout(MenuParagraph& entry, const TextObject& text) {
    auto& s = entry.style;
    s.autoSpaceDE = text.auto_space_de;
    s.autoSpaceDN = text.auto_space_dn;
    // The right tab carries the page label to the edge: an entry measured as set right (its
    // number ends on the edge) keeps its title at its indent instead of being pushed rightwards.
    s.alignment =
        text.horizontal_alignment == olvan::common::kAlignRight ? olvan::common::kAlignLeft : text.horizontal_alignment;
    s.spacingBefore = utils::points_to_twips(text.space_before);
    s.spacingAfter = utils::points_to_twips(text.space_after);
    s.indentLeft = utils::points_to_twips(text.left_indent);
    s.indentRight = utils::points_to_twips(text.right_indent);
    if (text.line_spacing_rule == 1 || text.line_spacing_rule == 2) {
        s.lineRule = qeldocx::model::LineSpacingRule::Auto;
        s.line = static_cast<int32_t>(std::llround(text.line_spacing * 240.0));
    } else if (text.line_spacing_rule == 0 && docx_exact_line_spacing_usable(text)) {
        s.lineRule = qeldocx::model::LineSpacingRule::Exact;
        s.line = utils::points_to_twips(text.line_spacing);
    }
}

// The comparable form of a title: its letters and digits in lower case, a leading section
// number ("1", "2.1", "IV.") left out.
std::wstring title_key(const std::wstring& text) {
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
    std::size_t j = i;
    while (j < text.size() && (std::iswdigit(static_cast<wint_t>(text[j])) || text[j] == L'.')) ++j;
    if (j > i && (j == text.size() || std::iswspace(static_cast<wint_t>(text[j])) || text[j - 1] == L'.')) i = j;
    std::wstring key;
    for (std::size_t k = i; k < text.size(); ++k) {
        if (std::iswalnum(static_cast<wint_t>(text[k])) || text[k] > 0x2E7F) {
            key.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(text[k]))));
        }
    }
    return key;
}

// The heading text of a body block: a paragraph's text, or a list's first item.
std::wstring block_heading_text(const olvan::common::PageObject& block) {
    if (const auto* text = block.get_text()) return text->get_wtext();
    if (const auto* list = block.get_list()) {
        if (!list->item_texts.empty()) return list->item_texts.front().get_wtext();
    }
    return {};
}

// The level style of a contents entry is measured from all entries of its level (or from the
// contents title) and may be bold or italic: a run of an entry says its own weight and slant, so
// that an upright entry under a bold level style is not drawn bold and wider than its source.
void state_plain_weight_and_slant(qeldocx::model::MenuParagraph& entry) {
    for (auto& run : entry.titleRuns) {
        if (run) run->style.statesPlainWeightAndSlant = true;
    }
    for (auto& item : entry.orderedTitle) {
        if (auto* text = dynamic_cast<qeldocx::model::Text*>(item.get())) text->style.statesPlainWeightAndSlant = true;
    }
    entry.pageRun.style.statesPlainWeightAndSlant = true;
}

}  // namespace

// The width scale at which a run of spaced leader dots ('. . . .', one blank between dots) keeps
// the source's dot pitch: the pitch of the source's dots over the advance of a dot and a blank
// in the run's face, told by the mean advance of the span's glyphs (a dot and a word space are
// one advance in the faces contents are set in). The fitted scale and spacing, found for the
// run's whole width, put a rounding error into each of its glyphs: over a line of dots that
// adds up to several points. Zero when the run is no such leader or its measure is unknown.
int leader_dots_pitch_scale(const TextSpan& span, const std::string& text) {
    // The tab or blank the run opens with stays out of the pattern.
    const std::size_t begin = text.find_first_not_of(" \t");
    const std::size_t end = text.find_last_not_of(' ');
    if (begin == std::string::npos) return 0;
    std::size_t dots = 0;
    for (std::size_t k = begin; k <= end; ++k) {
        if (text[k] != ((k - begin) % 2 == 0 ? '.' : ' ')) return 0;
        if (text[k] == '.') ++dots;
    }
    constexpr std::size_t kLeaderDots = 3;
    if (dots < kLeaderDots) return 0;
    const olvan::common::Char* first = nullptr;
    const olvan::common::Char* last = nullptr;
    std::size_t seen = 0;
    for (const auto& c : span.chars) {
        if (c.unicode == ' ' || c.unicode == 0x00A0) continue;
        if (c.unicode != '.') return 0;
        if (first == nullptr) first = &c;
        last = &c;
        ++seen;
    }
    const float advance = span.font_plan.measure_value;
    if (seen != dots || first == nullptr || !(advance > 0.0f) || !std::isfinite(advance)) return 0;
    const float pitch = (last->origin.x - first->origin.x) / static_cast<float>(dots - 1);
    const double scale = 100.0 * pitch / (2.0 * advance);
    // Past these the measure is not to be trusted: the fitted scale stands.
    if (!std::isfinite(scale) || scale < 33.0 || scale > 300.0) return 0;
    return static_cast<int>(std::lround(scale));
}

int DocxMaker::link_catalogue_entries_to_headings(CatalogueObject& catalogue) {
    int linked = 0;
    const std::size_t from = current_page >= 0 ? static_cast<std::size_t>(current_page) : 0;
    for (auto& entry : catalogue.entries) {
        if (!entry.entry_aux_text.empty() || (entry.page_number < 0 && entry.page_label.empty())) continue;
        const std::wstring key = title_key(entry.title);
        if (key.empty()) continue;
        // Pages to search: the page the entry names first, then every page after the contents.
        std::vector<std::size_t> order;
        for (std::size_t k = from; k < pages.size(); ++k) {
            if (pages[k].page_index == entry.page_number) order.push_back(k);
        }
        for (std::size_t k = from; k < pages.size(); ++k) order.push_back(k);
        bool done = false;
        for (std::size_t k : order) {
            if (!open_page(k)) break;
            olvan::common::Page& page = pages[k];
            auto try_blocks = [&](std::vector<olvan::common::PageObject>& blocks) {
                for (auto& block : blocks) {
                    if (done || block.get_catalogue() != nullptr) continue;
                    if (title_key(block_heading_text(block)) != key) continue;
                    olvan::common::Object* content = block.content.get();
                    if (content == nullptr) continue;
                    if (!content->is_bookmark_target) {
                        content->is_bookmark_target = true;
                        content->bookmark_x = block.rect.left;
                        content->bookmark_y = page.height - block.rect.top;
                        block.is_bookmark_target = true;
                        block.bookmark_x = content->bookmark_x;
                        block.bookmark_y = content->bookmark_y;
                    }
                    entry.entry_aux_text =
                        docx_bookmark_name(page.page_index, content->bookmark_x, content->bookmark_y);
                    done = true;
                }
            };
            for (auto& section : page.sections) {
                try_blocks(section.flow_objects);
                for (auto& column : section.columns) try_blocks(column.objects);
            }
            for (auto& fat : page.fat_objects) try_blocks(fat.objects);
            if (done) break;
        }
        if (done) ++linked;
    }
    if (linked > 0) {
        bool two_unlinked = false;
        for (std::size_t i = 1; i < catalogue.entries.size(); ++i) {
            two_unlinked = two_unlinked || (catalogue.entries[i - 1].entry_aux_text.empty() &&
                                            catalogue.entries[i].entry_aux_text.empty());
        }
        if (!two_unlinked) catalogue.entries_linked = true;
    }
    return linked;
}

std::vector<CatalogueTitleStylePart> map_catalogue_title_style_parts(const std::vector<std::wstring>& parts,
                                                                     const std::vector<TextSpan>& spans) {
    std::vector<CatalogueTitleStylePart> out;
    if (parts.empty() || spans.size() < 2) return out;
    const std::size_t considered = spans.size() - 1;
    std::size_t span = 0;
    std::size_t used = 0;  // characters of `span` already consumed
    auto skip_empty = [&]() {
        while (span < considered && used >= catalogue_span_character_count(spans[span])) {
            ++span;
            used = 0;
        }
    };
    for (std::size_t p = 0; p < parts.size(); ++p) {
        skip_empty();
        const std::size_t start_span = std::min(span, considered - 1);
        std::size_t chosen = start_span;
        bool found = false;
        for (wchar_t c : parts[p]) {
            skip_empty();
            if (!found && !is_blank(c)) {
                chosen = std::min(span, considered - 1);
                found = true;
            }
            if (span < considered) ++used;
        }
        out.push_back({p, chosen});
    }
    return out;
}

void DocxMaker::apply_catalogue_level_styles(const CatalogueObject& catalogue) {
    for (const auto& level : catalogue.level_styles_docx) {
        if (!level.enabled || level.level < 1 || level.level > 9) continue;
        if (!toc_levels_seen.insert(level.level).second) continue;
        qeldocx::model::ParagraphStyle ps;
        ps.spacingBefore = level.space_before_twips;
        ps.spacingAfter = level.space_after_twips;
        ps.line = level.line_value;
        ps.indentLeft = level.left_indent_twips;
        ps.alignment = level_alignment(level.alignment);
        ps.lineRule =
            level.line_rule_auto == 0 ? qeldocx::model::LineSpacingRule::Exact : qeldocx::model::LineSpacingRule::Auto;
        if (level.line_rule_auto == 0 && level.line_value < 0.6 * level.style.font_size * utils::kTwipsPerPoint) {
            // An unmeasured pitch would stack the entry lines: single spacing instead.
            ps.lineRule = qeldocx::model::LineSpacingRule::Auto;
            ps.line = 240;
        }
        qeldocx::model::RunStyle rs;
        const auto& st = level.style;
        if (!st.font_name.empty()) {
            rs.asciiFont = st.font_name;
            rs.hAnsiFont = st.font_name;
            rs.eastAsiaFont = st.east_asian_font.empty() ? st.font_name : st.east_asian_font;
            rs.csFont = st.complex_script_font.empty() ? st.font_name : st.complex_script_font;
        }
        rs.sizePt = st.font_size;
        rs.bold = st.bold;
        rs.italic = st.italic;
        rs.underline = st.underline;
        const std::string n = std::to_string(level.level);
        document.upsertParagraphStyle("TOC" + n, "TOC " + n, "Normal", std::move(ps), std::move(rs));
    }
}

bool DocxMaker::write_title_at_its_stops(MenuParagraph& entry, const TextObject& text) {
    // A title set off from its number by a tab ("1", a gap, "Package options") keeps its spans
    // apart: each run is fitted to its own glyphs and the title starts at its own left stop.
    // Written as one run styled from the number, the title would take the number's scale.
    if (text.lines.size() != 1 || text.tab_stops.empty()) return false;
    const auto& spans = text.lines.front().spans;
    if (spans.size() < 3) return false;
    const std::size_t considered = spans.size() - 1;
    bool inner_tab = false;
    for (std::size_t k = 1; k < considered; ++k) inner_tab = inner_tab || spans[k].is_tab || spans[k].tab_count > 0;
    if (!inner_tab || spans.front().is_tab || spans.front().tab_count > 0) return false;
    // The stops in order. A page label that follows a tab of its own owns the last stop (the
    // right tab); one that follows its dots directly leaves every stop to a title that opens
    // with its section number. A line of an index that runs across its columns (a name, a gap,
    // a term of the next column) keeps its runs as the parts give them.
    const bool label_tabbed = spans.back().is_tab || spans.back().tab_count > 0;
    if (label_tabbed ? text.tab_stops.size() < 2 : !reads_as_section_number(spans.front().text)) return false;
    std::vector<int32_t> stops;
    for (auto it = text.tab_stops.begin(); it != text.tab_stops.end(); ++it) {
        if (label_tabbed && std::next(it) == text.tab_stops.end()) break;
        if (!std::isfinite(*it) || *it <= 0.0f) return false;
        stops.push_back(utils::points_to_twips(*it));
    }
    std::vector<std::string> texts(considered);
    std::size_t tabs = 0;
    for (std::size_t k = 0; k < considered; ++k) {
        const TextSpan& span = spans[k];
        std::string run_text;
        if (k > 0 && (span.is_tab || span.tab_count > 0)) {
            const int count = std::max(1, span.tab_count);
            run_text.append(static_cast<std::size_t>(count), '\t');
            tabs += static_cast<std::size_t>(count);
        }
        run_text += get_span_text_for_docx_export(span, false);
        // A word gap before the next span (the dots after the title) stays a space.
        if (k + 1 < considered && !spans[k + 1].is_tab && spans[k + 1].tab_count <= 0 &&
            spans[k + 1].bbox.left > span.bbox.right + 1.0f && !run_text.empty() && run_text.back() != ' ') {
            run_text.push_back(' ');
        }
        texts[k] = std::move(run_text);
    }
    if (tabs != stops.size()) return false;
    for (std::size_t k = considered; k-- > 0;) {
        auto& run = entry.appendTitlePartRun();
        run.text = std::move(texts[k]);
        style_title_run(*this, run, spans[k]);
    }
    entry.titleTabStops = std::move(stops);
    return true;
}

bool DocxMaker::append_catalogue_ordered_title(MenuParagraph& entry, const CatalogueObject::CatalogueBody& line, int) {
    const TextObject& text = line.text;
    if (text.inline_images.empty() || text.lines.size() != 1 || text.lines.front().spans.size() < 2) return false;
    const auto& spans = text.lines.front().spans;
    const std::size_t considered = spans.size() - 1;
    auto is_picture = [&](const TextSpan& s) {
        // Its one glyph, kept through the clean-ups, writes nothing.
        return !s.style.hyperlink && !s.style.internal_link && s.first_source_index >= 0 && s.text.empty() &&
               std::all_of(s.chars.begin(), s.chars.end(),
                           [](const olvan::common::Char& c) { return c.unicode == 0; }) &&
               static_cast<std::size_t>(s.first_source_index) < text.inline_images.size();
    };
    std::vector<int> named(text.inline_images.size(), 0);
    for (std::size_t k = 0; k < considered; ++k) {
        if (is_picture(spans[k])) ++named[static_cast<std::size_t>(spans[k].first_source_index)];
    }
    if (std::any_of(named.begin(), named.end(), [](int c) { return c != 1; })) return false;
    std::vector<std::vector<uint8_t>> encoded(text.inline_images.size());
    std::vector<std::string> extensions(text.inline_images.size());
    for (std::size_t m = 0; m < text.inline_images.size(); ++m) {
        extensions[m] = text.inline_images[m].channels < 4 ? "jpg" : "png";
        if (!utils::QelCVUtils::encode_image_by_object(text.inline_images[m], extensions[m], encoded[m])) return false;
    }
    for (std::size_t k = 0; k < considered; ++k) {
        const TextSpan& span = spans[k];
        if (!is_picture(span)) {
            auto& run = entry.appendOrderedTitleText(get_span_text_for_docx_export(span, false));
            set_text_style(run, span.style, span.font_plan.scale_percent, span.font_plan.spacing_twips, 0, true, false,
                           !is_ocr(span), span.font_plan.measure_value);
            continue;
        }
        const std::size_t m = static_cast<std::size_t>(span.first_source_index);
        const auto& image = text.inline_images[m];
        if (is_output_suppressed(image.output_token)) continue;
        auto& node = entry.appendOrderedTitleImage(encoded[m], extensions[m],
                                                   static_cast<long long>(utils::points_to_emu(image.rect.width())),
                                                   static_cast<long long>(utils::points_to_emu(image.rect.height())));
        node.wrap = qeldocx::model::ImageWrap::Embedded;
        if (std::isfinite(span.style.baseline_shift) && std::fabs(span.style.baseline_shift) > 0.01f) {
            node.position = static_cast<int32_t>(std::lround(span.style.baseline_shift * 2.0));
        }
        output_tokens[&node] = image.output_token;
        output_containers[&node] = kContainerInlineSpanImage;
    }
    return true;
}

void DocxMaker::write_catalogue_entries(CatalogueObject& catalogue, qeldocx::model::TableOfContentSDT* sdt,
                                        qeldocx::model::TextFrame* frame) {
    auto plain = [&]() -> Paragraph& {
        if (sdt != nullptr) return sdt->appendParagraph();
        if (frame != nullptr) return frame->appendParagraph();
        return document.appendParagraph();
    };
    auto menu = [&](const std::string& anchor) -> MenuParagraph& {
        if (sdt != nullptr) return sdt->appendMenuParagraph(anchor);
        if (frame != nullptr) return frame->appendMenuParagraph(anchor);
        return document.appendMenuParagraph(anchor);
    };
    for (const auto& line : catalogue.entries) {
        if (line.page_number < 0 && line.page_label.empty()) {
            Paragraph& p = plain();
            set_paragraph_style(p, line.text);
            set_paragraph_text(p, line.text, true);
            if (frame != nullptr) {
                keep_paragraph_within_frame(p.style);
                fit_frame_to_paragraph(*frame, p.style, line.text);
            }
            continue;
        }
        MenuParagraph& entry = menu(line.entry_aux_text);
        const int n = line.entry_level;
        if (n < 1 || n > 9) continue;
        if (toc_levels_seen.insert(n).second) document.ensureTocStyle(n);
        entry.style.styleId = "TOC" + std::to_string(n);
        if (!line.entry_aux_text.empty()) bookmark_heading_levels[line.entry_aux_text] = n;
        apply_docx_menu_paragraph_layout(entry, line.text);
        if (frame != nullptr) {
            keep_paragraph_within_frame(entry.style);
            fit_frame_to_paragraph(*frame, entry.style, line.text);
        }
        // The tab draws a leader only where the source line has one that is not kept as text:
        // an entry set without leaders, or whose title still ends in its dots, gets a bare tab,
        // so the page label keeps its own place instead of being glued to a second leader.
        entry.tabLeader = title_ends_in_leader(line.title) ? olvan::common::kLeaderNone : line.leader;
        entry.tabRunStyle = qeldocx::model::RunStyle{};
        entry.tabRunStyle.asciiFont = "Arial";
        entry.tabRunStyle.eastAsiaFont = "Arial";
        entry.tabRunStyle.hAnsiFont = "Arial";
        entry.tabRunStyle.csFont = "Arial";
        entry.tabRunStyle.hint = "default";
        if (!line.text.tab_stops.empty()) {
            entry.tabPosition = utils::points_to_twips(right_tab_stop(line.text));
        }
        if (frame != nullptr && frame->rect.width() > 0) {
            // In a frame, a right tab past its edge would carry the page label out of sight: an
            // entry without a stop of its own ends its label at the frame's edge, as the widest do.
            const auto inner = static_cast<int32_t>(std::min<int64_t>(frame->rect.width() / utils::kEmuPerTwip, 31680));
            if (line.text.tab_stops.empty() || entry.tabPosition > inner) entry.tabPosition = inner;
        } else if (frame == nullptr && column_width_twips > 0) {
            // In a column of a multi-column section a right tab past the column's edge (the
            // page-wide default, or a stop measured on another page) leaves the page label out
            // of sight: the label ends at the column's edge, or where the entry itself reaches.
            const int32_t overhang =
                entry.style.indentRight && *entry.style.indentRight < 0 ? -*entry.style.indentRight : 0;
            const int32_t edge = column_width_twips + overhang;
            if (line.text.tab_stops.empty() || entry.tabPosition > edge) entry.tabPosition = column_width_twips;
        }
        if (line.text.lines.empty()) {
            entry.appendRun(page_label(line));
            state_plain_weight_and_slant(entry);
            continue;
        }
        const auto& spans = line.text.lines.front().spans;
        if (!append_catalogue_ordered_title(entry, line, static_cast<int>(line.text.lines.size()))) {
            if (write_title_at_its_stops(entry, line.text)) {
                // Each span written on its own, at its own stop.
            } else if (line.title_parts.empty() || spans.size() < 2) {
                auto& run = entry.appendTitlePartRun();
                run.text = docx_utf8_text(line.title);
                if (!spans.empty()) {
                    const TextSpan& s = spans.front();
                    set_text_style(run, s.style, s.font_plan.scale_percent, s.font_plan.spacing_twips, 0, true, false,
                                   !is_ocr(s), s.font_plan.measure_value);
                }
            } else {
                const auto mapped = map_catalogue_title_style_parts(line.title_parts, spans);
                for (auto it = mapped.rbegin(); it != mapped.rend(); ++it) {
                    auto& run = entry.appendTitlePartRun();
                    run.text = docx_utf8_text(line.title_parts[it->part]);
                    const TextSpan& s = spans[it->span];
                    // Leader dots set at a stop of their own follow their title closely here, where
                    // the runs stand at no stops: a word space keeps them apart from it.
                    if (it->part > 0 && (s.is_tab || s.tab_count > 0) && is_leader_dots(line.title_parts[it->part])) {
                        const std::wstring& before = line.title_parts[it->part - 1];
                        if (!before.empty() && !is_blank(before.back())) run.text.insert(0, " ");
                    }
                    style_title_run(*this, run, s);
                }
            }
        }
        auto& page_run = entry.appendRun(page_label(line));
        if (!spans.empty()) {
            const TextSpan& s = spans.back();
            set_text_style(page_run, s.style, s.font_plan.scale_percent, s.font_plan.spacing_twips, 0, false, false,
                           !is_ocr(s), s.font_plan.measure_value);
        }
        state_plain_weight_and_slant(entry);
    }
}

void DocxMaker::make_catalogue(CatalogueObject* catalogue) {
    if (catalogue == nullptr || catalogue->entries.empty()) return;
    link_catalogue_entries_to_headings(*catalogue);
    qeldocx::model::TableOfContentSDT* sdt = nullptr;
    if (catalogue->starts_toc_run || catalogue->entries_linked) sdt = &document.appendTableOfContentSDT();
    apply_catalogue_level_styles(*catalogue);
    write_catalogue_entries(*catalogue, sdt, nullptr);
    current_paragraph = nullptr;
}

void DocxMaker::make_catalogue(const FatObject& fat, CatalogueObject* catalogue) {
    if (catalogue == nullptr || catalogue->entries.empty()) return;
    link_catalogue_entries_to_headings(*catalogue);
    if (!fat.is_single_column && anchor_paragraph != nullptr) {
        current_text_frame = append_text_frame(*anchor_paragraph, docx_rect_emu(catalogue->rect), false, "", "", false);
    }
    apply_catalogue_level_styles(*catalogue);
    write_catalogue_entries(*catalogue, nullptr, current_text_frame);
}

}  // namespace quarnel::conversion::docx
