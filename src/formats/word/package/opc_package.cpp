/*
 * Collects the parts, relationships and content types of a package in memory and writes them out
 * as the entries of a zip archive. Parts are found by name through an index that catches up with
 * the part list at each look-up, so adding a name again replaces the earlier part. Content types
 * have their own indexes into one shared list. The writer takes the content-type table and root
 * relationships first, then walks the parts, so everything has to be registered before it starts.
 * Relationships and file paths are matched by the part name exactly as stored, slash included.
 */
#include "formats/word/package/opc_package.h"

#include <pugixml.hpp>

#include "formats/word/package/docx_uris.h"
#include "utils/ooxml_xml_output.h"
#include "utils/zip_writer.h"

namespace qeldocx::opc {
namespace {

// Removes one leading slash at most, so "/word/a.xml" and "word/a.xml" become the same index key
// and zip entry name.
std::string without_slash(const std::string& name) { return (!name.empty() && name[0] == '/') ? name.substr(1) : name; }

// The last type given for a key wins, and the entry keeps its place in the table. The index stores
// positions in contentTypes, so entries must not be removed or reordered.
void set_override(Package& p, const std::string& key, const std::string& type) {
    auto it = p.overrideIndex.find(key);
    if (it != p.overrideIndex.end()) {
        p.contentTypes[it->second].contentType = type;
        return;
    }
    // The size before the append is the position the new entry will have.
    p.overrideIndex.emplace(key, p.contentTypes.size());
    p.contentTypes.push_back({Package::ContentTypeEntry::Override, key, type});
}

std::string save_raw(pugi::xml_document& doc) { return quarnel::utils::ooxml::save_xml_with_declaration(doc); }

}  // namespace

int Package::findPart(const std::string& name) const {
    // Only parts added since the last look-up are indexed. emplace keeps the first of two equal
    // names. Removing, reordering or renaming parts that are already indexed would leave wrong
    // positions behind. The index changes even in this const method, so look-ups must not run on
    // two threads at once.
    for (; indexedParts_ < parts.size(); ++indexedParts_) {
        partIndex_.emplace(without_slash(parts[indexedParts_].name), indexedParts_);
    }
    const auto it = partIndex_.find(without_slash(name));
    return it == partIndex_.end() ? -1 : static_cast<int>(it->second);
}

void Package::addPart(Part part) {
    if (!part.contentType.empty()) {
        std::string key = part.name;
        // Override keys carry a leading slash, as PartName requires. addOverrideContentType stores
        // its key unchanged, so direct callers have to supply the slash themselves.
        if (!key.empty() && key[0] != '/') key.insert(key.begin(), '/');
        addOverrideContentType(key, part.contentType);
    }
    const int existing = findPart(part.name);
    if (existing >= 0) {
        Part& old = parts[static_cast<std::size_t>(existing)];
        old.data = std::move(part.data);
        // The part now takes its bytes from memory. A leftover file entry would win over them in
        // writeToDocx. The stored name is the key, since the new one may differ by a slash.
        partFiles.erase(old.name);
        // A replacement without a type keeps the earlier type, and its Override stays declared.
        if (!part.contentType.empty()) old.contentType = std::move(part.contentType);
        return;
    }
    parts.push_back(std::move(part));
}

void Package::addFilePart(const std::string& name, const std::string& filePath) {
    // This has to run first, because on a replacement it erases the file entry of that part.
    addPart(Part{name, {}, std::string()});
    // The path is filed under the name the stored part has, which may be spelt with a slash where
    // the given name has none. writeToDocx looks it up by that spelling.
    partFiles[parts[static_cast<std::size_t>(findPart(name))].name] = filePath;
}

void Package::addRootRelationship(Relationship relationship) { rootRelationships.push_back(std::move(relationship)); }

void Package::addPartRelationship(const std::string& partName, Relationship relationship) {
    // The name is used as given. A relationship filed under "/word/a.xml" is not found for a part
    // stored as "word/a.xml".
    partRelationships[partName].push_back(std::move(relationship));
}

void Package::ensurePartRels(const std::string& partName) { ensuredRelsParts.insert(partName); }

void Package::addDefaultContentType(const std::string& extension, const std::string& contentType) {
    if (extension == "rels" || extension == "xml") return;
    auto it = defaultIndex.find(extension);
    if (it != defaultIndex.end()) {
        contentTypes[it->second].contentType = contentType;
        return;
    }
    defaultIndex.emplace(extension, contentTypes.size());
    contentTypes.push_back({ContentTypeEntry::Default, extension, contentType});
}

void Package::addOverrideContentType(const std::string& partName, const std::string& contentType) {
    set_override(*this, partName, contentType);
}

std::string Package::buildContentTypesXml() const {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Types");
    root.append_attribute("xmlns") = uri::kContentTypes;
    // The two fixed defaults are written here, and addDefaultContentType refuses both extensions,
    // so neither is declared twice through it.
    pugi::xml_node rels = root.append_child("Default");
    rels.append_attribute("Extension") = "rels";
    rels.append_attribute("ContentType") = "application/vnd.openxmlformats-package.relationships+xml";
    pugi::xml_node xml = root.append_child("Default");
    xml.append_attribute("Extension") = "xml";
    xml.append_attribute("ContentType") = "application/xml";
    for (const auto& e : contentTypes) {
        if (e.kind == ContentTypeEntry::Default) {
            pugi::xml_node n = root.append_child("Default");
            n.append_attribute("Extension") = e.key.c_str();
            n.append_attribute("ContentType") = e.contentType.c_str();
        } else {
            // A declared part that never came: no Override, or readers look for a missing part.
            if (findPart(e.key) < 0) continue;
            pugi::xml_node n = root.append_child("Override");
            n.append_attribute("PartName") = e.key.c_str();
            n.append_attribute("ContentType") = e.contentType.c_str();
        }
    }
    return save_raw(doc);
}

std::string Package::buildRootRelsXml() const {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Relationships");
    root.append_attribute("xmlns") = uri::kPackageRelationships;
    for (const auto& r : rootRelationships) {
        pugi::xml_node n = root.append_child("Relationship");
        n.append_attribute("Id") = r.id.c_str();
        n.append_attribute("Type") = r.type.c_str();
        n.append_attribute("Target") = r.target.c_str();
        if (r.targetMode == External) n.append_attribute("TargetMode") = "External";
    }
    return save_raw(doc);
}

std::optional<std::string> Package::buildPartRelsXml(const std::string& partName) const {
    auto it = partRelationships.find(partName);
    const bool hasList = it != partRelationships.end() && !it->second.empty();
    // Three outcomes: nothing for a part without relationships, an empty list when the part was
    // registered through ensurePartRels, and otherwise the full list.
    if (!hasList && ensuredRelsParts.count(partName) == 0) return std::nullopt;

    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    pugi::xml_node root = doc.append_child("Relationships");
    root.append_attribute("xmlns") = uri::kPackageRelationships;
    const bool isDocument = partName == "word/document.xml";
    if (hasList) {
        for (const auto& r : it->second) {
            pugi::xml_node n = root.append_child("Relationship");
            n.append_attribute("Id") = r.id.c_str();
            n.append_attribute("Type") = r.type.c_str();
            // Only the order of the attributes differs between the main document and other parts.
            // XML gives that order no meaning, so it matters for the exact bytes alone.
            if (isDocument) {
                n.append_attribute("Target") = r.target.c_str();
                if (r.targetMode == External) n.append_attribute("TargetMode") = "External";
            } else {
                if (r.targetMode == External) n.append_attribute("TargetMode") = "External";
                n.append_attribute("Target") = r.target.c_str();
            }
        }
    }
    std::string text = save_raw(doc);

    // An empty list gets its own layout: a space before the closing "/>" of the root, a line break
    // after the declaration and one at the end. Each is added only when it is not there yet.
    if (!hasList) {
        const std::size_t open = text.find("<Relationships");
        if (open != std::string::npos) {
            const std::size_t close = text.find("/>", open);
            if (close != std::string::npos && (close == 0 || text[close - 1] != ' ')) {
                text.insert(close, " ");
            }
        }
        const std::size_t declEnd = text.find("?>");
        if (declEnd != std::string::npos && (declEnd + 2 >= text.size() || text[declEnd + 2] != '\n')) {
            text.insert(declEnd + 2, "\n");
        }
        if (text.empty() || text.back() != '\n') text.push_back('\n');
        return text;
    }

    const std::size_t declLf = text.find("?>\n");
    // The offset of 2 skips "?>", so just the line break after the declaration is removed.
    if (declLf != std::string::npos) text.erase(declLf + 2, 1);
    if (isDocument) {
        std::size_t scan = 0;
        for (const auto& r : it->second) {
            // Walks the text in step with the list. The first search stops at the root tag, which
            // begins with the same characters, but the next "/>" after it still belongs to the
            // first relationship, so text and list stay paired.
            const std::size_t open = text.find("<Relationship", scan);
            if (open == std::string::npos) break;
            const std::size_t close = text.find("/>", open);
            if (close == std::string::npos) break;
            const bool spaced =
                r.targetMode == Internal &&
                ((r.type == uri::rel::kSettings && r.target == "settings.xml") || r.type == uri::rel::kImage);
            if (spaced && close > 0 && text[close - 1] != ' ') text.insert(close, " ");
            // If a space was inserted, this lands on the ">" instead of after it. Both positions
            // are before the next element.
            scan = close + 2;
        }
    }
    return text;
}

// Puts "_rels/" in front of the file name: "a.xml" and "/a.xml" both give "_rels/a.xml.rels". A
// leading slash before a folder would be kept, so writeToDocx strips it first.
std::string relationships_entry_name(const std::string& partName) {
    const std::size_t slash = partName.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        const std::string file = slash == std::string::npos ? partName : partName.substr(1);
        return "_rels/" + file + ".rels";
    }
    return partName.substr(0, slash) + "/_rels/" + partName.substr(slash + 1) + ".rels";
}

bool writeToDocx(const Package& package, const std::string& path, int level, const std::function<bool()>& cancelled,
                 std::string* error) {
    quarnel::utils::ZipWriter zip;
    // Every failure goes through here. The reason is copied before the archive is discarded.
    auto failed = [&](const std::string& why) {
        if (error != nullptr) *error = why;
        zip.discard();
        return false;
    };
    if (!zip.open(path, level)) return failed(zip.last_error());
    // The cancel holds while the package is packed, up to its move into place.
    zip.set_cancel(cancelled);

    // Generated XML is a temporary and has to be copied into the archive. Part data stays in the
    // package and is passed unowned, so the package must not change until the commit is done.
    auto add = [&](const std::string& name, const void* data, std::size_t size, bool copy) {
        if (cancelled && cancelled()) return false;
        return copy ? zip.add_entry(name, data, size) : zip.add_entry_unowned(name, data, size);
    };
    auto add_file = [&](const std::string& name, const std::string& file) {
        if (cancelled && cancelled()) return false;
        return zip.add_entry_file(name, file);
    };
    auto add_text = [&](const std::string& name, const std::string& text) {
        return add(name, text.data(), text.size(), true);
    };

    if (!add_text("[Content_Types].xml", package.buildContentTypesXml()) ||
        !add_text("_rels/.rels", package.buildRootRelsXml())) {
        // An add returns false both on a cancel and on an error. A cancel leaves the archive open,
        // and that is how the two are told apart.
        return failed(zip.is_open() ? "cancelled" : zip.last_error());
    }
    for (const Part& part : package.parts) {
        const auto file = package.partFiles.find(part.name);
        // A part with a file entry is read from that file, and its data member is ignored.
        const bool added = file != package.partFiles.end()
                               ? add_file(without_slash(part.name), file->second)
                               : add(without_slash(part.name), part.data.data(), part.data.size(), false);
        if (!added) {
            return failed(zip.is_open() ? "cancelled" : zip.last_error());
        }
        if (auto rels = package.buildPartRelsXml(part.name)) {
            if (!add_text(relationships_entry_name(without_slash(part.name)), *rels)) {
                return failed(zip.is_open() ? "cancelled" : zip.last_error());
            }
        }
    }
    if (cancelled && cancelled()) return failed("cancelled");
    // The cancel callback can also stop the packing inside the commit, so the archive is asked
    // which of the two reasons applies.
    if (!zip.commit()) return failed(zip.cancelled() ? "cancelled" : zip.last_error());
    return true;
}

}  // namespace qeldocx::opc
