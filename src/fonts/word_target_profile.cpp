/*
 * Holds one process-wide layout profile and builds the strings and hashes by which faces and
 * measured runs are compared. The registry keeps the profile and its id together under one mutex,
 * and starting it with a face list replaces both. A plan copies the identity of a face, a profile
 * and the run's Word metrics, then digests them into one hash. Advances are averaged under the
 * font scanner's own metrics lock, which is separate from the profile mutex.
 */
#include "fonts/word_target_profile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "fonts/fitting/curated_font_policy.h"
#include "fonts/font_scanner.h"
#include "utils/hash_utils.h"

namespace font {
namespace {

std::mutex& profile_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out a bare reference, so callers hold profile_mutex() for as long as they use it. Before
// initialize() runs, it is the profile of an empty face list, with id
// "windows_word/native-fonts-v2/und/96/native".
WordTargetProfile& stored_profile() {
    static WordTargetProfile profile = make_native_word_target_profile({}, windows_word, "", "");
    return profile;
}

// The id of the stored profile, kept beside it (runs ask for it once each).
std::string& stored_profile_id() {
    static std::string id = stored_profile().id();
    return id;
}

// Takes the metrics lock itself, and a std::mutex is not recursive, so the caller must not already
// hold it. Stored advances are for 72 pt: advances of 36 and 40 at size 12 give 12 * 38 / 72 =
// 6.33 pt.
float mean_advance_locked(const olvan::common::FontInfo& font, const std::vector<uint32_t>& codepoints, float size) {
    if (!(size > 0.0f) || codepoints.empty()) return 0.0f;
    std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
    double sum = 0.0;
    size_t count = 0;
    for (uint32_t cp : codepoints) {
        // A soft hyphen (U+00AD) is measured as the hyphen-minus (U+002D).
        auto it = font.char_metrics.find(cp == 0x00AD ? 0x002D : cp);
        // A code point without metrics is left out of the count as well as the sum, so it does not
        // pull the mean towards 0.
        if (it == font.char_metrics.end()) continue;
        sum += it->second.advance;
        ++count;
    }
    if (count == 0) return 0.0f;
    return static_cast<float>(size * (sum / static_cast<double>(count)) / 72.0);
}

}  // namespace

std::string word_target_kind_name(WordTargetKind kind) { return kind == mac_word ? "mac_word" : "windows_word"; }

std::string WordTargetProfile::id() const {
    return word_target_kind_name(kind) + "/" + font_set_tag + "/" + locale + "/" + std::to_string(dpi) + "/" + host_tag;
}

void WordTargetProfileRegistry::initialize(const std::vector<olvan::common::FontInfo>& faces) {
    WordTargetProfile profile = make_native_word_target_profile(faces, windows_word, "", "");
    // The profile and id are built before locking, so readers don't wait while the face list is
    // sorted and hashed. Both are then replaced under one lock, so no reader sees a new profile
    // with an old id.
    std::string id = profile.id();
    std::lock_guard<std::mutex> lock(profile_mutex());
    stored_profile() = std::move(profile);
    stored_profile_id() = std::move(id);
}

WordTargetProfile WordTargetProfileRegistry::current() {
    std::lock_guard<std::mutex> lock(profile_mutex());
    return stored_profile();
}

WordTargetKind WordTargetProfileRegistry::current_kind() {
    std::lock_guard<std::mutex> lock(profile_mutex());
    return stored_profile().kind;
}

std::string WordTargetProfileRegistry::current_id() {
    std::lock_guard<std::mutex> lock(profile_mutex());
    return stored_profile_id();
}

// The PostScript name may be empty; only the family name, the path and a non-negative index are
// required.
bool ResolvedFaceId::valid() const { return !names[0].empty() && !names[2].empty() && face_index >= 0; }

namespace {

void append_number(std::string& out, long long value) {
    // A 64-bit value takes at most 20 characters including its sign, so the conversion always fits
    // and the error code needs no check.
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), value);
    out.append(digits, end);
}

// family|postscript|index
void append_face_id(std::string& out, const ResolvedFaceId& face) {
    out += face.names[0];
    out += '|';
    out += face.names[1];
    out += '|';
    append_number(out, face.face_index);
}

// The length in front keeps the id unambiguous even when the path itself contains ':' or '|'. Path
// "/f/a.ttc" with index 2 gives "8:/f/a.ttc|2".
std::string physical_id_of(const std::string& path, int32_t face_index) {
    std::string out;
    out.reserve(path.size() + 16);
    append_number(out, static_cast<long long>(path.size()));
    out += ':';
    out += path;
    out += '|';
    append_number(out, face_index);
    return out;
}

}  // namespace

std::string ResolvedFaceId::id() const {
    std::string out;
    append_face_id(out, *this);
    return out;
}

std::string ResolvedFaceId::physical_id() const {
    if (!valid()) return {};
    return physical_id_of(names[2], face_index);
}

std::string physical_face_id(const olvan::common::FontInfo& font) {
    if (font.family_name.empty() || font.file_path.empty() || font.face_index < 0) return {};
    return physical_id_of(font.file_path, font.face_index);
}

bool has_physical_face_id(const olvan::common::FontInfo& font, std::string_view id) {
    if (font.family_name.empty() || font.file_path.empty() || font.face_index < 0) return false;
    // <byte length of path>:<path>|<index>, read part by part.
    char digits[24];
    // Consumes a matching prefix from the local view `id`; the caller's view stays as it was.
    auto take = [&id](std::string_view part) {
        if (id.substr(0, part.size()) != part) return false;
        id.remove_prefix(part.size());
        return true;
    };
    // The returned view points into the shared `digits` buffer, so it must be used before the next
    // call overwrites it.
    auto number = [&digits](long long value) {
        const auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), value);
        return std::string_view(digits, static_cast<std::size_t>(end - digits));
    };
    if (!take(number(static_cast<long long>(font.file_path.size()))) || !take(":") || !take(font.file_path) ||
        !take("|")) {
        return false;
    }
    // Compares the whole remainder, so an id ending in "|21" does not match index 2.
    return id == number(font.face_index);
}

std::string ResolvedFontPlan::normalized_hash() const { return normalized_hash(profile.id()); }

// The file path, the font fingerprint and the mean advance do not enter the hash. Plans that
// differ only in those hash alike.
std::string ResolvedFontPlan::normalized_hash(const std::string& profile_id) const {
    std::string text;
    text.reserve(256);
    text += source_font_name;
    text += '|';
    append_number(text, static_cast<int32_t>(language));
    text += '|';
    text += codepoint_hash;
    text += '|';
    append_face_id(text, face);
    text += '|';
    text += profile_id;
    text += '|';
    text += serialized_family;
    for (int32_t n : {size_half_points, scale_percent, spacing_twips, line_height_milli}) {
        text += '|';
        append_number(text, n);
    }
    return quarnel::utils::HashUtils::fnv1a_64(text);
}

// A face also matches when the curated policy names the serialized family as the one it is a
// metric surrogate for. An empty serialized family never matches.
bool ResolvedFontPlan::measured_face_matches_serialized_face() const {
    if (serialized_family.empty()) return false;
    const std::string& measured = face.names[0];
    if (measured == serialized_family) return true;
    const auto target = CuratedFontPolicy::metric_surrogate_target_for_family(measured);
    return target && *target == serialized_family;
}

WordTargetProfile make_native_word_target_profile(const std::vector<olvan::common::FontInfo>& faces,
                                                  WordTargetKind kind, const std::string& host_tag,
                                                  const std::string& locale) {
    WordTargetProfile profile;
    profile.kind = kind;
    profile.dpi = 96;
    profile.font_set_tag = "native-fonts-v2";
    profile.host_tag = host_tag.empty() ? "native" : host_tag;
    profile.locale = locale.empty() ? "und" : locale;
    std::vector<std::string> lines;
    lines.reserve(faces.size());
    for (const auto& face : faces) {
        lines.push_back(face.family_name + "|" + face.postscript_name + "|" + std::to_string(face.face_index) + "|" +
                        (face.bold ? "1" : "0") + "|" + (face.italic ? "1" : "0"));
    }
    // Sorting and removing duplicates makes the fingerprint independent of the order in which
    // faces are listed and of repeated entries.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    profile.font_fingerprint = quarnel::utils::HashUtils::fnv1a_64(text);
    return profile;
}

// Copies the fields unchecked; whether they identify a face is decided later by valid().
ResolvedFaceId make_resolved_face_id(const olvan::common::FontInfo& font) {
    ResolvedFaceId id;
    id.names = {font.family_name, font.postscript_name, font.file_path};
    id.face_index = font.face_index;
    return id;
}

ResolvedFontPlan make_resolved_font_plan(const olvan::common::FontInfo& font, const std::vector<uint32_t>& codepoints,
                                         const WordTargetProfile& profile, const std::string& serialized_family,
                                         int32_t size_half_points, int32_t scale_percent, int32_t spacing_twips,
                                         float line_height) {
    ResolvedFontPlan plan;
    plan.source_font_name = font.source_font_name;
    plan.language = font.language;
    plan.codepoint_hash = required_codepoints_hash(codepoints);
    plan.face = make_resolved_face_id(font);
    plan.profile = profile;
    plan.serialized_family = serialized_family;
    plan.size_half_points = size_half_points;
    plan.scale_percent = scale_percent;
    plan.spacing_twips = spacing_twips;
    // Rounding matters because 1.15f is slightly below 1.15: truncation would give 1149 instead of
    // 1150. A non-finite or huge height becomes 0, which keeps the cast within int32_t.
    const double milli = std::round(static_cast<double>(line_height) * 1000.0);
    plan.line_height_milli = std::isfinite(milli) && std::fabs(milli) < 2.0e9 ? static_cast<int32_t>(milli) : 0;
    // Half-points become points here, so 21 is measured at 10.5 pt.
    plan.mean_natural_advance = mean_advance_locked(font, codepoints, static_cast<float>(size_half_points) * 0.5f);
    return plan;
}

// Works on its own copy, so the caller's order is kept. Code points {66, 65, 66} are digested as
// "65,66,", so order and repeats don't change the hash.
std::string required_codepoints_hash(std::vector<uint32_t> codepoints) {
    std::sort(codepoints.begin(), codepoints.end());
    codepoints.erase(std::unique(codepoints.begin(), codepoints.end()), codepoints.end());
    std::string text;
    text.reserve(codepoints.size() * 8);
    for (uint32_t cp : codepoints) {
        append_number(text, cp);
        text += ',';
    }
    return quarnel::utils::HashUtils::fnv1a_64(text);
}

float mean_natural_advance_pt(const olvan::common::FontInfo& font, const std::vector<uint32_t>& codepoints,
                              float size) {
    return mean_advance_locked(font, codepoints, size);
}

// An advance of 0 passes through unchanged, while NaN, infinity and negative values become 0.
float normalize_word_layout_advance(float advance, float size) {
    if (std::isfinite(advance) && advance >= 0.0f && std::isfinite(size) && size > 0.0f) return advance;
    return 0.0f;
}

}  // namespace font
