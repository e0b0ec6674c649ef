#pragma once
// Page-level blocks that own one content object, and floating frames.

#include <cstdint>
#include <memory>
#include <vector>

#include "model/catalogue.h"
#include "model/image_object.h"
#include "model/list.h"
#include "model/object.h"
#include "model/table.h"
#include "model/text_object.h"

namespace olvan::common {

// One detected region of a page with its content object, chosen by type: figure an
// ImageObject, the table types a TableObject, catalogue a CatalogueObject, the list types a
// ListObject, fat none, every other type a TextObject. Copies are deep.
class PageObject : public Object {
public:
    std::unique_ptr<Object> content;

    PageObject() = default;
    PageObject(ObjectType type, const Rect& rect, float confidence = 0.0f, int number = -1);
    PageObject(const PageObject& other);
    PageObject(PageObject&& other) noexcept = default;
    PageObject& operator=(const PageObject& other);
    PageObject& operator=(PageObject&& other) noexcept;
    ~PageObject() override = default;

    // The content as that class; null when there is none or it is of another class.
    TextObject* get_text() const;
    ImageObject* get_image() const;
    TableObject* get_table() const;
    ListObject* get_list() const;
    CatalogueObject* get_catalogue() const;

    // Scales the block's rect and its content by one factor.
    void scale(float factor);
};

// A new object of the same class as `object`, copy-constructed from it (a plain Object for
// classes other than the five content classes); null for null.
std::unique_ptr<Object> clone_page_object(const Object* object);

// A group of page objects placed as one block that does not flow with the text. Some
// stages call `is_single_column` `single_column`/`text_frame`.
struct FatObject {
    bool is_single_column = true;
    Rect outer_rect;
    Rect inner_rect;  // picture or drawing the frame was built around; zero when none
    std::vector<PageObject> objects;

    void scale(float factor);
};

}  // namespace olvan::common
