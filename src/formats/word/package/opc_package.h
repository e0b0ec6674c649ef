// The in-memory Open Packaging Conventions package of one Word document, and its zip writer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace qeldocx::opc {

struct Part {
    std::string name;  // inside the package, without a leading slash ("word/document.xml")
    std::vector<uint8_t> data;
    std::string contentType;  // empty: no Override is declared for the part
};

enum TargetMode : uint8_t { Internal = 0, External = 1 };

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    TargetMode targetMode = Internal;
};

class Package {
public:
    struct ContentTypeEntry {
        enum Kind : int32_t { Default = 0, Override = 1 };
        Kind kind = Default;
        std::string key;  // extension, or part name with its leading slash
        std::string contentType;
    };

    // Adds a part at the end, declaring its Override when it has a content type. A part whose
    // name (with or without a leading slash) is already in the package is replaced in place, so
    // the package never holds two entries of one name.
    void addPart(Part part);
    // Adds a part without a content type whose bytes are those of the file at `filePath`, read
    // only while the package is written (the file must live until then). Replaces a part of that
    // name as addPart does.
    void addFilePart(const std::string& name, const std::string& filePath);
    void addRootRelationship(Relationship relationship);
    void addPartRelationship(const std::string& partName, Relationship relationship);
    // The part gets a relationships part even when it has no relationship.
    void ensurePartRels(const std::string& partName);
    // "rels" and "xml" are always declared by the content-type table and are ignored here.
    void addDefaultContentType(const std::string& extension, const std::string& contentType);
    void addOverrideContentType(const std::string& partName, const std::string& contentType);

    // "[Content_Types].xml". An Override whose part is not in the package is left out.
    std::string buildContentTypesXml() const;
    // "_rels/.rels".
    std::string buildRootRelsXml() const;
    // The relationships part of a part; no value when it gets none.
    std::optional<std::string> buildPartRelsXml(const std::string& partName) const;

    // Index of the part of that name (leading slash ignored), or -1.
    int findPart(const std::string& name) const;

    std::vector<Part> parts;
    // Parts whose bytes wait in a file: part name (as added) to the file's path.
    std::unordered_map<std::string, std::string> partFiles;
    std::vector<Relationship> rootRelationships;
    std::unordered_map<std::string, std::vector<Relationship>> partRelationships;
    std::set<std::string> ensuredRelsParts;
    std::vector<ContentTypeEntry> contentTypes;
    std::unordered_map<std::string, std::size_t> defaultIndex;
    std::unordered_map<std::string, std::size_t> overrideIndex;

private:
    // Part name without its leading slash to the first part of that name; parts put in `parts`
    // directly are taken in at the next look-up.
    mutable std::unordered_map<std::string, std::size_t> partIndex_;
    mutable std::size_t indexedParts_ = 0;
};

// Entry name of the relationships part of `partName` ("word/document.xml" gives
// "word/_rels/document.xml.rels").
std::string relationships_entry_name(const std::string& partName);

// Writes the package as a zip archive at `path` with the deflate level clamped to 0..9: the
// content types, the package relationships, then every part in order, each followed by its own
// relationships part. The archive appears at `path` only when every entry was written; a failure
// or a `cancelled` answer of true (asked before each entry and while the archive is packed)
// leaves no file behind and keeps any earlier file at `path`. `error`, when given, receives the
// reason of a failure.
bool writeToDocx(const Package& package, const std::string& path, int level,
                 const std::function<bool()>& cancelled = {}, std::string* error = nullptr);

}  // namespace qeldocx::opc
