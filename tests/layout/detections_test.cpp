// Layout detections: de-duplication by type and confidence, scaling and reading order.

#include <gtest/gtest.h>

#include "layout/algorithm.h"
#include "model/page_model.h"

namespace {

using namespace olvan::common;
using quarnel::utils::QELAlgorithm;

// Checks the in-place clean-up of detected page regions with hand-made boxes: overlap removal,
// scaling and the sorting of page objects, plus the disjoint sets that sit beside them. The helper
// below builds a detection whose number stays -1 unless a case gives one. Overlap cases run on a
// fresh copy, because the removal edits the vector it is handed, and then compare the surviving
// types.
Object det(ObjectType type, float confidence, Rect r, int32_t number = -1) {
    Object o;
    o.type = type;
    o.confidence = confidence;
    o.rect = r;
    o.number = number;
    return o;
}

TEST(Detections, OverlapsResolvedByTypeAndConfidence) {
    struct Case {
        std::vector<Object> in;
        bool preserve;
        std::vector<ObjectType> kept;
        const char* what;
    };
    // The two boxes share 90 x 40 = 3600 of their 5000 each, so 72% of either one is covered by
    // the other.
    const Rect a(0, 0, 100, 50), b(10, 10, 110, 60);
    // The figure cases use the same input twice: only the preserve flag, which picks the function
    // called, decides whether the text at b survives.
    const Case cases[] = {
        {{det(ObjectType(3), 0.59f, a)}, false, {}, "weak unruled table"},
        {{det(ObjectType(3), 0.6f, a)}, false, {ObjectType(3)}, "unruled table at 0.6"},
        {{det(ObjectType(0), 0.5f, a), det(ObjectType(6), 0.9f, b)}, false, {ObjectType(6)}, "title absorbs paragraph"},
        {{det(ObjectType(0), 0.5f, a, 3), det(ObjectType(0), 0.5f, b, 4)},
         false,
         {ObjectType(0), ObjectType(0)},
         "numbered paragraphs stay"},
        {{det(ObjectType(1), 0.9f, Rect(0, 0, 200, 200)), det(ObjectType(0), 0.9f, b)},
         false,
         {ObjectType(1)},
         "text inside a figure"},
        {{det(ObjectType(1), 0.9f, Rect(0, 0, 200, 200)), det(ObjectType(0), 0.9f, b)},
         true,
         {ObjectType(1), ObjectType(0)},
         "text layer over a figure kept"},
        {{det(ObjectType(2), 0.9f, a), det(ObjectType(15), 0.5f, b)},
         false,
         {ObjectType(2), ObjectType(15)},
         "table and caption"},
        {{det(ObjectType(8), 0.1f, a), det(ObjectType(0), 0.9f, b)}, false, {ObjectType(8), ObjectType(0)}, "formula"},
    };
    for (const Case& c : cases) {
        std::vector<Object> d = c.in;
        if (c.preserve) {
            QELAlgorithm::object_unique_preserving_image_text_layers(d);
        } else {
            QELAlgorithm::object_unique(d);
        }
        // Comparing whole vectors pins the order of the survivors as well as their number.
        std::vector<ObjectType> kept;
        for (const auto& o : d) kept.push_back(o.type);
        EXPECT_EQ(kept, c.kept) << c.what;
    }
    // The winner's rect grows to the union.
    std::vector<Object> d{det(ObjectType(0), 0.5f, a), det(ObjectType(6), 0.9f, b)};
    // Left and top come from the absorbed detection, right and bottom from the winner.
    QELAlgorithm::object_unique(d);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].rect, Rect(0, 0, 110, 60));
}

TEST(Detections, TableAndFigureCoverage) {
    // A figure covering most of a table that covers most of the figure: the weaker goes.
    std::vector<Object> heavy{det(ObjectType(2), 0.9f, Rect(0, 0, 100, 100)),
                              det(ObjectType(1), 0.5f, Rect(5, 5, 100, 100))};
    // The figure lies wholly inside the table and covers 95 x 95 = 9025 of its 10000.
    QELAlgorithm::object_unique(heavy);
    EXPECT_EQ(heavy.size(), 1u);
    std::vector<Object> light{det(ObjectType(2), 0.9f, Rect(0, 0, 100, 100)),
                              det(ObjectType(1), 0.5f, Rect(50, 0, 150, 100))};
    // Here the shared part is 50 x 100, half of each box, which is not enough to drop either.
    QELAlgorithm::object_unique(light);
    EXPECT_EQ(light.size(), 2u);
    QELAlgorithm::object_scale(light, 2.0f);
    EXPECT_EQ(light[1].rect, Rect(100, 0, 300, 200));
}

TEST(Detections, ReadingOrderAndUnionFind) {
    auto obj = [](Rect r) {
        PageObject p;
        p.rect = r;
        return p;
    };
    // Tops 100 and 101 count as one row, so the left edge decides between them; ordering by top
    // alone would put the box at 200 first.
    std::vector<PageObject> rows{obj(Rect(200, 100, 300, 110)), obj(Rect(0, 130, 100, 140)),
                                 obj(Rect(0, 101, 100, 111))};
    QELAlgorithm::sort_pageobject(rows, true);
    EXPECT_EQ(rows[0].rect.left, 0.0f);
    EXPECT_EQ(rows[1].rect.left, 200.0f);
    EXPECT_EQ(rows[2].rect.top, 130.0f);
    // With the flag false the boxes are taken as columns from right to left: both boxes at x 50
    // come first, the upper one leading, although the box at x 0 also starts at top 0.
    std::vector<PageObject> columns{obj(Rect(0, 0, 10, 100)), obj(Rect(50, 120, 60, 200)), obj(Rect(50, 0, 60, 100))};
    QELAlgorithm::sort_pageobject(columns, false);
    EXPECT_EQ(columns[0].rect, Rect(50, 0, 60, 100));
    EXPECT_EQ(columns[1].rect, Rect(50, 120, 60, 200));

    QELAlgorithm::DisjointSet sets(4);
    sets.join(0, 2);
    // 0 and 3 are never joined directly, only through 2. The checks compare representatives with
    // each other, so they don't depend on which member stands for a set.
    sets.join(2, 3);
    EXPECT_EQ(sets.find(0), sets.find(3));
    EXPECT_NE(sets.find(1), sets.find(0));
}

}  // namespace
