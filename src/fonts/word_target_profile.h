#pragma once
// The Word layout target of this process, the identity of an installed face and the plan that
// binds a run's code points, face, target and Word metrics together.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/font_info.h"

namespace font {

enum WordTargetKind : int32_t { windows_word = 0, mac_word = 1 };

// "mac_word" for 1, "windows_word" for every other value.
std::string word_target_kind_name(WordTargetKind kind);

struct WordTargetProfile {
    WordTargetKind kind = windows_word;
    std::string host_tag;
    std::string font_fingerprint;  // FNV-1a 64 of the installed-face list
    std::string font_set_tag;
    std::string locale;
    int32_t dpi = 96;

    // kind/font_set_tag/locale/dpi/host_tag; the fingerprint is not part of it.
    std::string id() const;
};

class WordTargetProfileRegistry {
public:
    // Replaces the process profile with the native profile of `faces`.
    static void initialize(const std::vector<olvan::common::FontInfo>& faces);
    static WordTargetProfile current();
    // current().kind and current().id() without copying the profile.
    static WordTargetKind current_kind();
    static std::string current_id();
};

struct ResolvedFaceId {
    std::array<std::string, 3> names;  // family name, PostScript name, file path
    int32_t face_index = 0;

    bool valid() const;
    // family|postscript|index
    std::string id() const;
    // <byte length of path>:<path>|<index>; empty when not valid.
    std::string physical_id() const;
};

struct ResolvedFontPlan {
    std::string source_font_name;
    olvan::common::FontLanguage language = olvan::common::kFontLanguageLatin;
    std::string codepoint_hash;
    ResolvedFaceId face;
    WordTargetProfile profile;
    std::string serialized_family;
    int32_t size_half_points = 0;
    int32_t scale_percent = 100;
    int32_t spacing_twips = 0;
    int32_t line_height_milli = 0;
    float mean_natural_advance = 0.0f;

    std::string normalized_hash() const;
    // The same hash for a profile whose id the caller already holds (`profile.id()`).
    std::string normalized_hash(const std::string& profile_id) const;
    bool measured_face_matches_serialized_face() const;
};

WordTargetProfile make_native_word_target_profile(const std::vector<olvan::common::FontInfo>& faces,
                                                  WordTargetKind kind, const std::string& host_tag,
                                                  const std::string& locale);
ResolvedFaceId make_resolved_face_id(const olvan::common::FontInfo& font);
// make_resolved_face_id(font).physical_id() without the copies.
std::string physical_face_id(const olvan::common::FontInfo& font);
// physical_face_id(font) == id, without building the id (false for a face that is not valid).
bool has_physical_face_id(const olvan::common::FontInfo& font, std::string_view id);
ResolvedFontPlan make_resolved_font_plan(const olvan::common::FontInfo& font, const std::vector<uint32_t>& codepoints,
                                         const WordTargetProfile& profile, const std::string& serialized_family,
                                         int32_t size_half_points, int32_t scale_percent, int32_t spacing_twips,
                                         float line_height);

// Sorted, de-duplicated code points in decimal, each followed by ",", digested with FNV-1a 64.
std::string required_codepoints_hash(std::vector<uint32_t> codepoints);
// Mean 72-pt advance of the code points found in the face's char metrics, scaled to `size`.
float mean_natural_advance_pt(const olvan::common::FontInfo& font, const std::vector<uint32_t>& codepoints, float size);
// The advance when finite and not negative and the size finite and positive; else 0.
float normalize_word_layout_advance(float advance, float size);

}  // namespace font
