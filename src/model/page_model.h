#pragma once
// The page model every stage reads and writes.

#include "model/catalogue.h"
#include "model/font_language.h"
#include "model/geometry.h"
#include "model/image_object.h"
#include "model/list.h"
#include "model/object.h"
#include "model/page.h"
#include "model/page_object.h"
#include "model/path.h"
#include "model/result_type.h"
#include "model/safe_sort.h"
#include "model/table.h"
#include "model/text_object.h"
#include "model/text_span.h"
#include "model/text_style.h"
