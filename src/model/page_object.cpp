/*
 * Keeps a page block and the content object it owns consistent through creation, copying, moving
 * and scaling. Creation picks the content class from the block's type, while copying, the typed
 * getters and scaling go by the class the content really has. Floating frames hold such blocks and
 * pass scaling on to each.
 */
#include "model/page_object.h"

namespace olvan::common {

namespace {

// Types without a case of their own become text, so a new type needs a case here if it holds
// anything else. The fat type yields null, which callers must allow for.
std::unique_ptr<Object> make_content(ObjectType type) {
    switch (type) {
        case kFigure:
            return std::make_unique<ImageObject>();
        case kStandardTable:
        case kUnstandardTable:
            return std::make_unique<TableObject>();
        case kCatalogue:
            return std::make_unique<CatalogueObject>();
        case kOrderedList:
        case kUnorderedList:
            return std::make_unique<ListObject>();
        case kFat:
            return nullptr;
        default:
            return std::make_unique<TextObject>();
    }
}

}  // namespace

// The choice rests on the run-time class and not on the type field, so a block whose type was
// changed later still copies what it holds.
std::unique_ptr<Object> clone_page_object(const Object* object) {
    if (object == nullptr) return nullptr;
    if (auto* p = dynamic_cast<const TextObject*>(object)) return std::make_unique<TextObject>(*p);
    if (auto* p = dynamic_cast<const ImageObject*>(object)) return std::make_unique<ImageObject>(*p);
    if (auto* p = dynamic_cast<const TableObject*>(object)) return std::make_unique<TableObject>(*p);
    if (auto* p = dynamic_cast<const ListObject*>(object)) return std::make_unique<ListObject>(*p);
    if (auto* p = dynamic_cast<const CatalogueObject*>(object)) return std::make_unique<CatalogueObject>(*p);
    return std::make_unique<Object>(*object);
}

PageObject::PageObject(ObjectType t, const Rect& r, float conf, int num) : Object(t, r, conf, num) {
    content = make_content(t);
    // The content starts with the same box, type, score and number as its block. These are
    // separate copies: changing one side later does not update the other.
    if (content) {
        content->number = num;
        content->source_paint_order = -1;
        content->confidence = conf;
        content->rect = r;
        content->type = t;
    }
}

PageObject::PageObject(const PageObject& other) : Object(other), content(clone_page_object(other.content.get())) {}

PageObject& PageObject::operator=(const PageObject& other) {
    if (this == &other) return *this;
    // The clone is made before anything is overwritten, so if an allocation throws, this block
    // still has its old content. The self-assignment test above merely saves a needless clone.
    std::unique_ptr<Object> copy = clone_page_object(other.content.get());
    Object::operator=(other);
    content = std::move(copy);
    return *this;
}

PageObject& PageObject::operator=(PageObject&& other) noexcept {
    if (this == &other) return *this;
    // The region fields are copied, so the moved-from block keeps its box and type but has null
    // content.
    Object::operator=(static_cast<const Object&>(other));
    content = std::move(other.content);
    return *this;
}

TextObject* PageObject::get_text() const { return dynamic_cast<TextObject*>(content.get()); }
ImageObject* PageObject::get_image() const { return dynamic_cast<ImageObject*>(content.get()); }
TableObject* PageObject::get_table() const { return dynamic_cast<TableObject*>(content.get()); }
ListObject* PageObject::get_list() const { return dynamic_cast<ListObject*>(content.get()); }
CatalogueObject* PageObject::get_catalogue() const { return dynamic_cast<CatalogueObject*>(content.get()); }

void PageObject::scale(float factor) {
    // The block's box and the content's box are separate, so both need scaling.
    rect.scale(factor);
    if (!content) return;
    if (auto* text = get_text()) {
        text->scale(factor);
    } else if (auto* image = get_image()) {
        // For an image this changes the box and paragraph lengths, not the pixels.
        image->scale_base(factor);
    } else if (auto* table = get_table()) {
        table->scale(factor);
    } else if (auto* list = get_list()) {
        list->scale(factor);
    } else if (auto* catalogue = get_catalogue()) {
        catalogue->scale(factor);
    }
}

void FatObject::scale(float factor) {
    outer_rect.scale(factor);
    if (inner_rect.is_valid()) inner_rect.scale(factor);
    for (auto& object : objects) object.scale(factor);
}

}  // namespace olvan::common
